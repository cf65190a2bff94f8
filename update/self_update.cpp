#include "update/self_update.h"

#include "platform/names.h"
#include "platform/process.h"

namespace orvale {

bool start_new_launcher(const std::filesystem::path& launcher_folder,
                        const std::vector<NativeString>& arguments, std::string& message) {
  // Always the fixed name, whatever this copy was started as: that is what the archive installs.
  if (platform::spawn_detached(launcher_folder / launcher_exe_name, arguments, launcher_folder) != 0) {
    message = "The launcher was updated. Please open it again.";
    return false;
  }
  return true;
}

}  // namespace orvale
