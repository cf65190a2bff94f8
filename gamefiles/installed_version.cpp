#include "gamefiles/installed_version.h"

#include <fstream>

namespace orvale {

std::filesystem::path game_version_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / "updates" / "game-version.txt";
}

std::filesystem::path staged_game_version_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / "updates" / "game-version.txt.new";
}

std::string read_installed_game_version(const std::filesystem::path& launcher_folder) {
  std::ifstream in(game_version_path(launcher_folder));
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  size_t end = line.find_last_not_of(" \t\r\n\v\f");
  line.erase(end == std::string::npos ? 0 : end + 1);
  return line;
}

}  // namespace orvale
