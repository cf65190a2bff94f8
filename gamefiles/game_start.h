#pragma once
#include <filesystem>
#include <string>

namespace orvale {

// Starts the game beside the launcher with its settings file and the console game folder; the
// launcher keeps no handle on it.
bool start_game(const std::filesystem::path& game_exe, const std::filesystem::path& settings_file,
                const std::filesystem::path& game_root, std::string& error);

}  // namespace orvale
