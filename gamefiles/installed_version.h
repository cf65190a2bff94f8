#pragma once
#include <filesystem>
#include <string>

namespace orvale {

std::filesystem::path game_version_path(const std::filesystem::path& launcher_folder);

// First line of updates/game-version.txt without trailing white space; empty when unknown.
std::string read_installed_game_version(const std::filesystem::path& launcher_folder);

}  // namespace orvale
