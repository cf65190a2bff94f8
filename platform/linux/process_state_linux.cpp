/*
 * Reads this process's umask from procfs and sets the folder and open descriptors a spawned child
 * starts with.
 */
#include <cstdio>

#include "platform/posix/unix_specific.h"

namespace orvale::platform {

// umask() can only report the mask by replacing it, which other threads would notice; -1 means it
// was not found.
int current_umask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int mask = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<int>(value);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

void start_in_folder_with_standard_streams(posix_spawn_file_actions_t& actions,
                                           const std::filesystem::path& working_folder) {
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  // The child keeps descriptors 0, 1 and 2; everything from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

}  // namespace orvale::platform
