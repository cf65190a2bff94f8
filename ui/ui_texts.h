/*
 * Holds the wording the Play, What's new and Settings tabs show, so a sentence can change without
 * touching drawing code. Fixed sentences are constants; those that carry a version, size or count
 * are built by small functions returning a new string. Sizes arrive as finished text, which the
 * Play tab makes with megabytes_text, so nothing here converts units.
 */
#pragma once
#include <string>

namespace orvale::ui_texts {

// The sentences the tabs show of their own (buttons and labels stay beside the widgets they name).
// Play tab:
inline constexpr const char* installing = "Installing...";
inline constexpr const char* checking_download = "Checking the download...";
inline constexpr const char* cleaning_up = "Cleaning up...";
inline constexpr const char* no_game_download = "There's no game download yet. Check back soon.";
inline constexpr const char* looking_for_game_download = "Checking for the game download...";
inline std::string downloads_the_game(const std::string& size) { return "Downloads the game (" + size + ")."; }
inline std::string version_is_out(const std::string& version, const std::string& size) {
  return "Version " + version + " is out (" + size + "). See What's new.";
}
inline std::string launcher_is_out(const std::string& version, const std::string& size) {
  return "Launcher " + version + " is out (" + size + "). It updates itself, then opens again.";
}
// The Play tab shows this in place of version_is_out when the update is required, and then offers
// no link to play without updating.
inline std::string update_required(const std::string& version, const std::string& size) {
  return "Version " + version + " (" + size + ") is required to play. It installs now.";
}
inline constexpr const char* choose_game_files_first = "Choose your game files first.";
inline constexpr const char* no_controller = "No controller connected. Keyboard works too.";
// What's new tab:
inline constexpr const char* loading = "Loading...";
inline constexpr const char* nothing_yet = "Nothing here yet.";
// Keeps its trailing space because the error is appended directly after it.
inline constexpr const char* changelog_failed = "Couldn't load the changelog. ";  // followed by the check's sentence
// Settings tab:
inline constexpr const char* update_offered = "There's an update. See the Play tab.";
inline constexpr const char* everything_up_to_date = "Everything is up to date.";
inline constexpr const char* settings_note = "Changes save straight away. More options are in the game: press F1.";
// The Settings tab cuts the share to a whole number before calling, so 0.996 reads as 99% and 100%
// appears only when all bytes are done.
inline std::string verifying(int percent) { return "Checking the game files... " + std::to_string(percent) + "%"; }
inline std::string all_files_intact(size_t files) {
  return files == 1 ? "The game file is intact." : "All " + std::to_string(files) + " game files are intact.";
}
// The caller passes missing and damaged files added together: 2 missing and 1 damaged read as "3
// game files".
inline std::string files_to_repair(size_t files) {
  return files == 1 ? "1 game file is missing or damaged."
                    : std::to_string(files) + " game files are missing or damaged.";
}
inline constexpr const char* no_file_list =
    "These game files cannot be checked: no list of them was kept. Repair installs the game again.";

}  // namespace orvale::ui_texts
