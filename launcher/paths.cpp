/*
 * Fills LauncherPaths from the folder that holds the executable; the working directory plays no
 * part unless the given path is relative.
 */
#include "launcher/paths.h"

#include "platform/names.h"

namespace orvale {

LauncherPaths derive_paths(const std::filesystem::path& executable) {
  LauncherPaths paths;
  paths.launcher_folder = executable.parent_path();
  paths.settings_file = paths.launcher_folder / settings_file_name;
  paths.game_exe = paths.launcher_folder / game_exe_name;
  paths.log_file = log_file_path(paths.launcher_folder);
  return paths;
}

}  // namespace orvale
