#pragma once
#include <filesystem>
#include <string>

namespace orvale {

class SettingsFile;
struct GameFolderCheck;

// The Play tab's folder button: a modal picker, then the new folder is checked and remembered.
void choose_game_folder(void* native_window, SettingsFile& settings, std::filesystem::path& game_root,
                        GameFolderCheck& game_check, std::string& status_line, bool& warning);

}  // namespace orvale
