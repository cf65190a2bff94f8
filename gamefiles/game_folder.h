/*
 * Finds the console game folder from the settings, then judges it by its files, giving a verdict
 * and a player-facing message.
 */
#pragma once
#include <filesystem>
#include <string>

namespace orvale {

class SettingsFile;

struct GameFolderCheck {
  bool ok = false;
  std::string message;
};

std::filesystem::path resolve_game_folder(const SettingsFile& settings,
                                          const std::filesystem::path& launcher_folder);
GameFolderCheck check_game_folder(const std::filesystem::path& folder);

}  // namespace orvale
