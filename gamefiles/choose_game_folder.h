#pragma once
#include <filesystem>
#include <string>

namespace orvale {

class SettingsFile;
struct GameFolderCheck;

// Shown when the system has no folder chooser (no desktop portal, no zenity or kdialog).
inline constexpr const char* no_folder_chooser_message =
    "No folder chooser could be opened. Set title.game_root in orvale.toml to your game folder instead.";

// The Play tab's folder button: a modal picker, then the new folder is checked and remembered.
void choose_game_folder(void* native_window, SettingsFile& settings, std::filesystem::path& game_root,
                        GameFolderCheck& game_check, std::string& status_line, bool& warning);

}  // namespace orvale
