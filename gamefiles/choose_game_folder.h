#pragma once
#include <filesystem>
#include <string>

namespace orvale {

class SettingsFile;
struct GameFolderCheck;

// The Play tab's folder button: a modal picker, then the new folder is checked and remembered.
// Without a chooser, `folder_note` says what to do instead; it is cleared by every other outcome.
void choose_game_folder(void* native_window, SettingsFile& settings, std::filesystem::path& game_root,
                        GameFolderCheck& game_check, std::string& status_line, bool& warning, std::string& folder_note);

}  // namespace orvale
