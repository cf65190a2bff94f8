#include "gamefiles/choose_game_folder.h"

#include "core/native_string.h"
#include "gamefiles/game_folder.h"
#include "gamefiles/gamefiles_messages.h"
#include "log/log.h"
#include "platform/folder_picker.h"
#include "settings/settings_file.h"
#include "settings/settings_messages.h"

namespace orvale {

void choose_game_folder(void* native_window, SettingsFile& settings, std::filesystem::path& game_root,
                        GameFolderCheck& game_check, std::string& status_line, bool& warning,
                        std::string& folder_note) {
  const platform::FolderChoice picked = platform::pick_folder(native_window, gamefiles_messages::picker_title);
  if (picked.outcome == platform::FolderChoice::Outcome::Unavailable) {
    log_line("no folder chooser could be shown: " + picked.detail);
    folder_note = gamefiles_messages::no_folder_chooser(path_to_utf8(settings.path()));
    return;
  }
  folder_note.clear();
  if (picked.outcome != platform::FolderChoice::Outcome::Chosen) return;

  // The settings file holds UTF-8: a name that has no exact UTF-8 form cannot be remembered.
  std::string stored;
  if (!path_to_utf8_exact(picked.folder, stored)) {
    status_line = gamefiles_messages::name_not_storable;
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
    status_line = problem == settings_messages::write_failed ? gamefiles_messages::choice_not_saved : problem;
    warning = true;
  }
}

}  // namespace orvale
