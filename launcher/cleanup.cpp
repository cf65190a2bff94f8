#include "launcher/cleanup.h"

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "update/install_journal.h"
#include "update/installed_files.h"
#include "update/types.h"
#include "update/update_lock.h"

namespace orvale {

void clean_leftover_backups(const std::filesystem::path& launcher_folder) {
  // Never while an update run (in any process) holds the folder: its undo still needs the backups
  // it has just made. The next pass gets them.
  platform::FileLock lock;
  if (take_update_lock(launcher_folder, lock) != platform::FileLock::Result::Acquired) return;
  // A killed install's backups are what its undo puts back: they may only go once it is settled.
  if (!recover_interrupted_install(launcher_folder)) return;
  std::error_code ec;
  // No run is under way: a staging folder is what a killed run left, and no later run reads it.
  for (UpdateMode mode : {UpdateMode::Game, UpdateMode::Launcher})
    std::filesystem::remove_all(staging_folder_path(launcher_folder, kind_name(mode)), ec);
  for (const std::filesystem::path& staged :
       {staged_game_version_path(launcher_folder), staged_installed_files_path(launcher_folder)})
    if (platform::query_kind(staged) == platform::PathKind::File) platform::delete_file(staged);

  std::filesystem::directory_iterator it(launcher_folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::filesystem::path& path = it->path();
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(path, status_ec)) continue;  // follows links
    // extension() gives nothing for a name whose only dot is its first character.
    if (path.filename().extension() == ".old") platform::delete_file(path);
  }
}

}  // namespace orvale
