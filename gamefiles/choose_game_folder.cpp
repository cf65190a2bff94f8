#include "gamefiles/choose_game_folder.h"

#include "core/native_string.h"
#include "gamefiles/game_folder.h"
#include "log/log.h"
#include "platform/folder_picker.h"
#include "settings/settings_file.h"

namespace orvale {

std::string no_folder_chooser_message(const std::filesystem::path& settings_file) {
  return "No folder chooser could be opened. Set title.game_root in " + path_to_utf8(settings_file) +
         " to your game folder instead.";
}

void choose_game_folder(void* native_window, SettingsFile& settings, std::filesystem::path& game_root,
                        GameFolderCheck& game_check, std::string& status_line, bool& warning,
                        std::string& folder_note) {
  const platform::FolderChoice picked =
      platform::pick_folder(native_window,
                            "Choose the folder with your Orvale game files (the one with default.xex in it)");
  if (picked.outcome == platform::FolderChoice::Outcome::Unavailable) {
    log_line("no folder chooser could be shown: " + picked.detail);
    folder_note = no_folder_chooser_message(settings.path());
    return;
  }
  folder_note.clear();
  if (picked.outcome != platform::FolderChoice::Outcome::Chosen) return;

  // The settings file holds UTF-8: a name that has no exact UTF-8 form cannot be remembered.
  std::string stored;
  if (!path_to_utf8_exact(picked.folder, stored)) {
    status_line = "Couldn't use that folder: its name cannot be saved. Rename it, then choose it again.";
    warning = true;
    return;
  }
  game_root = picked.folder;
  game_check = check_game_folder(game_root);
  // Re-read first: the game may have rewritten its settings since the launcher started.
  settings.load();
  settings.set_string("title.game_root", stored);
  std::string problem;
  if (!settings.save(problem)) {
    // A failed write is about the folder the player can fix; any other reason is the document's own.
    status_line = problem == settings_write_failed ? "Couldn't save your choice. Check the folder is not read-only."
                                                   : problem;
    warning = true;
  }
}

}  // namespace orvale
