/*
 * Reads the installed game's version from the first line of a file under the launcher folder, and
 * derives the staged path from the final one.
 */
#include "gamefiles/installed_version.h"

#include <fstream>

#include "core/launcher_paths.h"
#include "core/text.h"

namespace orvale {

std::filesystem::path game_version_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(game_version_file_name);
}

std::filesystem::path staged_game_version_path(const std::filesystem::path& launcher_folder) {
  return staged_file_path(game_version_path(launcher_folder));
}

std::string read_installed_game_version(const std::filesystem::path& launcher_folder) {
  std::ifstream in(game_version_path(launcher_folder));
  // A file that can't be opened reads the same as a blank first line: empty text.
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  // Only the trimmed length is used, cutting the tail in place.
  line.erase(trim_end(line).size());
  return line;
}

}  // namespace orvale
