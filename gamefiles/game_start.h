#pragma once
#include <filesystem>
#include <string>

namespace orvale {

// The game is installed when its executable is a file that can be started: links are followed,
// so a dangling link or a folder in its place counts as missing and gets reinstalled.
bool game_executable_present(const std::filesystem::path& game_exe);

// Starts the game beside the launcher with its settings file and the console game folder; the
// launcher keeps no handle on it.
bool start_game(const std::filesystem::path& game_exe, const std::filesystem::path& settings_file,
                const std::filesystem::path& game_root, std::string& error);

}  // namespace orvale
