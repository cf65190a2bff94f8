#include "update/self_update.h"

#include "log/log.h"
#include "platform/names.h"
#include "platform/process.h"
#include "update/updater.h"

namespace orvale {

namespace {

constexpr const char* cannot_start = "The launcher was updated. Please open it again.";

}  // namespace

bool start_new_launcher(const std::filesystem::path& launcher_folder,
                        const std::vector<NativeString>& arguments, std::string& message) {
  // Always the fixed name, whatever this copy was started as: that is what the archive installs.
  if (platform::spawn_detached(launcher_folder / launcher_exe_name, arguments, launcher_folder) != 0) {
    message = cannot_start;
    return false;
  }
  return true;
}

bool hand_over_to_new_launcher(Updater& updater, const std::vector<NativeString>& arguments, std::string& message,
                               platform::StartedProcess* started) {
  const std::filesystem::path& folder = updater.launcher_folder();
  bool ok;
  if (started) {
    ok = platform::spawn_waitable(folder / launcher_exe_name, arguments, folder, *started) == 0;
    if (!ok) message = cannot_start;
  } else {
    ok = start_new_launcher(folder, arguments, message);
  }
  if (!ok && !updater.kept_launcher_backup_.empty()) log_line("the new launcher did not start: putting the previous one back");
  updater.settle_hand_over(ok);
  return ok;
}

}  // namespace orvale
