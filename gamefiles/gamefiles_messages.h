#pragma once
#include <string>

namespace orvale::gamefiles_messages {

// The verdicts of check_game_folder, from the first test that fails to the good one.
inline constexpr const char* no_folder = "Choose the folder with your Orvale Xbox 360 game files.";
inline constexpr const char* folder_gone = "That folder doesn't exist any more. Choose it again.";
inline constexpr const char* no_xex = "This folder doesn't have default.xex in it. Pick the folder that does.";
inline constexpr const char* xex_damaged = "default.xex in this folder looks damaged. Copy it from your disc again.";
inline constexpr const char* data_missing = "Some game files are missing (data0.big). Copy the whole disc again.";
inline constexpr const char* found = "Game files found.";

// The folder picker: its title, and what the status line says when a choice cannot be used.
inline constexpr const char* picker_title =
    "Choose the folder with your Orvale game files (the one with default.xex in it)";
// Shown when the system has no folder chooser (no desktop portal, no zenity or kdialog), naming
// the settings file where the folder can be written by hand.
inline std::string no_folder_chooser(const std::string& settings_file) {
  return "No folder chooser could be opened. Set title.game_root in " + settings_file + " to your game folder instead.";
}
inline constexpr const char* name_not_storable =
    "Couldn't use that folder: its name cannot be saved. Rename it, then choose it again.";
inline constexpr const char* choice_not_saved = "Couldn't save your choice. Check the folder is not read-only.";

// The player sees only the system's error number and the fix; the log says which file and why.
inline std::string game_did_not_start(unsigned long code, const std::string& game_exe_name) {
  return "The game didn't start (error " + std::to_string(code) + "). Delete " + game_exe_name +
         " beside the launcher, then press Install to get a fresh copy.";
}

}  // namespace orvale::gamefiles_messages
