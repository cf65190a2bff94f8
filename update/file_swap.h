#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/written_list.h"
#include "core/native_string.h"

namespace orvale {

// What an install does beyond the archive's own files.
struct InstallOptions {
  // A game update: the launcher's own executable is never taken from its archive.
  bool game_update = false;
  // Files the launcher itself writes along with the archive's, installed last in the same
  // all-or-nothing step: {staged file (full path), relative target}.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> own_files;
  // A relative path whose backup stays after success (the running launcher's executable, until
  // the new copy has started); its full path lands in `kept_backup`, empty when it had none.
  std::filesystem::path keep_backup_of;
  std::filesystem::path* kept_backup = nullptr;
  // Run once the install is final, beside the deletion of the backups (on a thread of its own
  // where one can be had): the caller's own clearing up, which no undo depends on.
  std::function<void()> once_final;
  // Files of the build before that the new one no longer has (relative paths): renamed to backups
  // in the same all-or-nothing step and deleted with the other backups once it is final. The
  // settings file, the launcher and the updates folder are never removed; a name the install also
  // writes, or where no file is, is passed over.
  std::vector<std::filesystem::path> remove;
  // Files of the archive left as they are on disk (a repair keeps what the game itself wrote).
  std::unordered_set<NativeString> leave_alone;
};

// What the player is told when a file of the install's own cannot be written or flushed: the full
// disk, or else a folder that cannot be written, has the remedy.
std::string cannot_write_update_files(int error);

// Moves the staged files over the live ones as one all-or-nothing step that survives the process
// being killed at any point (see install_journal.h): on Linux, and on Windows wherever the target
// is not a running program, every live path holds either its old or its new bytes at every moment.
// On any failure everything is put back as it was. The settings file at the top and anything in
// the updates folder are never installed. The caller holds the folder's update lock.
bool install_files(const std::filesystem::path& target_folder, const std::filesystem::path& staging_folder,
                   const WrittenList& written, std::string& message, const InstallOptions& options = {});
bool install_files(const std::filesystem::path& target_folder, const std::filesystem::path& staging_folder,
                   const std::vector<std::filesystem::path>& written, std::string& message,
                   const InstallOptions& options = {});

// Why an install never puts the archive's `relative` in place: the log line's reason, empty for the
// settings file at the top (the player's, never mentioned), or nullptr when it is installed.
const char* reason_not_installed(NativeView relative, bool game_update);

// Whether `written` holds `name` at its top, as the file system compares names.
bool lists_top_level_file(const WrittenList& written, std::string_view name);

}  // namespace orvale
