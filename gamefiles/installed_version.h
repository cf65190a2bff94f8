#pragma once
#include <filesystem>
#include <string>

namespace orvale {

std::filesystem::path game_version_path(const std::filesystem::path& launcher_folder);

// The next content of that file, written beside it by a game update run and moved over it by the
// install; a kill before that leaves it for the start-up clean-up.
std::filesystem::path staged_game_version_path(const std::filesystem::path& launcher_folder);

// First line of the game version file without trailing white space; empty when unknown.
std::string read_installed_game_version(const std::filesystem::path& launcher_folder);

}  // namespace orvale
