#include "update/run_update.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "archive/archive_messages.h"
#include "archive/zip_reader.h"
#include "core/beside.h"
#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "core/text.h"
#include "gamefiles/installed_version.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "platform/own_file.h"
#include "platform/process.h"
#include "update/delta_update.h"
#include "update/download.h"
#include "update/file_swap.h"
#include "update/installed_files.h"
#include "update/policy.h"
#include "update/update_lock.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

// Only this folder's game holds the files its update replaces: a process counts when its executable
// is this folder's game, or, where its path cannot be read (another user's), when its name is the
// game's. An unreadable process list skips the check rather than blocking every update.
bool game_is_running(const fs::path& launcher_folder) {
  auto processes = platform::running_processes();
  if (!processes) return false;
  const fs::path game = launcher_folder / game_exe_name;
  for (const platform::RunningProcess& process : *processes) {
    if (process.executable.empty() ? equals_ignoring_ascii_case(process.name, game_exe_name)
                                   : platform::is_same_executable(process.executable, game))
      return true;
  }
  return false;
}

const ManifestEntry* entry_for(const UpdaterSnapshot& manifest, UpdateMode mode) {
  if (!manifest) return nullptr;
  const std::optional<ManifestEntry>& entry = mode == UpdateMode::Launcher ? manifest->launcher : manifest->game;
  return entry ? &*entry : nullptr;
}

// The version text comes from the server and becomes part of a file name in the updates folder:
// nothing in it may lead out of that folder or name a device, and it must read as it is stored
// (UTF-8 without hidden controls, which could make a listing of the folder lie).
bool usable_in_file_name(std::string_view version) {
  if (version.empty() || version.find("..") != std::string_view::npos || holds_hidden_text(version)) return false;
  return version.find_first_of("/\\:<>\"|?*") == std::string_view::npos;
}

// The archive's name in the updates folder, made of the server's version text. False with the
// sentence.
bool name_archive(const UpdateRunContext& run, const std::string& kind, const std::string& version, fs::path& name,
                  std::string& message) {
  // The name is converted strictly, so text that is not UTF-8 is refused rather than garbled.
  if (!usable_in_file_name(version) || !utf8_to_path(archive_file_name(kind, version), name)) {
    run.log("refusing " + kind + " update: its version text cannot be used in a file name");
    message = update_messages::not_usable;
    return false;
  }
  if (name.native().size() > longest_file_name) {
    run.log("refusing " + kind + " update: its version text is longer than a file name allows (" +
            std::to_string(version.size()) + " bytes)");
    message = update_messages::version_too_long;
    return false;
  }
  return true;
}

// One update run per launcher folder, whichever process runs it: two would write the same
// archive and staging folder, and one's clean-up would take the other's backups.
bool lock_folder(const UpdateRunContext& run, const std::string& kind, platform::FileLock& lock, std::string& message) {
  switch (take_update_lock(run.launcher_folder, lock, run.lock_patience)) {
    case platform::FileLock::Result::Acquired: return true;
    case platform::FileLock::Result::Held:
      run.log(kind + " update refused: another launcher is updating this folder");
      message = update_messages::another_launcher_is_updating;
      return false;
    case platform::FileLock::Result::Failed:
      run.log(kind + " update refused: the update lock cannot be opened");
      message = archive_messages::cannot_create;
      return false;
  }
  return false;
}

// Where a run keeps its work in the updates folder.
struct RunFiles {
  fs::path updates;
  fs::path archive;
  fs::path staging;
};

// Flushes the staging folder's volume again and again while the archive is unpacked, so that
// by the time the install has to wait for the staged bytes to be on the disk most of them are.
// Nothing on disk differs at any moment: the bytes only leave the cache sooner.
class WriteBehind {
 public:
  explicit WriteBehind(const fs::path& folder) {
    // No thread to spare: the install's own flush does all the work.
    start_thread(thread_, [this, folder] { run(folder); });
  }
  ~WriteBehind() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

 private:
  void run(const fs::path& folder) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      const bool again = platform::write_back_volume(folder);
      lock.lock();
      if (!again) return;
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// The archive into a fresh staging folder; a failed extraction leaves none.
bool unpack(const UpdateRunContext& run, const RunFiles& files, WrittenList& written, std::string& message) {
  std::error_code ec;
  fs::remove_all(files.staging, ec);
  bool extracted;
  {
    WriteBehind write_behind(files.updates);
    extracted = extract_archive(files.archive, files.staging, written, message);
  }
  if (extracted) return true;
  run.log("extract failed: " + message);
  fs::remove_all(files.staging, ec);
  return false;
}

// A launcher archive without this system's launcher would hand over to this same copy, which would
// find the update again at every start: refused, and its staging folder goes.
bool holds_this_systems_launcher(const UpdateRunContext& run, const RunFiles& files, const WrittenList& written,
                                 std::string& message) {
  if (lists_top_level_file(written, launcher_exe_name)) return true;
  run.log(std::string("refusing launcher update: its archive has no ") + launcher_exe_name + " at its top");
  message = update_messages::no_launcher_in_archive;
  std::error_code ec;
  fs::remove_all(files.staging, ec);
  return false;
}

// The next content of a file of the launcher's own (the installed version, the installed list),
// beside it, for the install to move in. One that cannot be written stops the install: a version
// not recorded would install it all again at the next start. Written as the launcher's own file,
// never through a link planted under its name.
bool write_staged_file(const UpdateRunContext& run, const fs::path& staged, std::string_view bytes,
                       std::string& message) {
  const int error = platform::write_file_durably(staged, bytes);
  if (error == 0) return true;
  run.log("could not write " + path_to_utf8(staged.filename()) + " (" + std::string(platform::error_number_label) +
          " " + std::to_string(error) + ")");
  platform::delete_file(staged);
  message = cannot_write_update_files(error);
  return false;
}

// The unpacked files moved in as one all-or-nothing step, with the game's new version in it; a
// launcher run learns where the running launcher's backup was kept.
bool install_unpacked(const UpdateRunContext& run, UpdateMode mode, const ManifestEntry& entry, const RunFiles& files,
                      const WrittenList& written, const std::optional<ReleaseFileList>& file_list,
                      bool keep_game_written, fs::path& kept_backup, std::string& message,
                      std::vector<fs::path> remove = {}) {
  InstallOptions options;
  options.game_update = mode == UpdateMode::Game;
  options.remove = std::move(remove);
  if (keep_game_written && file_list)
    options.leave_alone = game_written_files_present(run.launcher_folder, file_list->list);
  // The new version is recorded in the same all-or-nothing step as the files: an install undone
  // after a kill leaves the old version recorded, a finished one the new. So is the list of the
  // files, or its empty stand-in.
  const fs::path version_staged = staged_game_version_path(run.launcher_folder);
  const fs::path list_staged = staged_installed_files_path(run.launcher_folder);
  if (mode == UpdateMode::Game) {
    if (!write_staged_file(run, version_staged, entry.version + "\n", message)) return false;
    if (!write_staged_file(run, list_staged, file_list ? file_list->bytes : std::string(), message)) {
      platform::delete_file(version_staged);
      return false;
    }
    options.own_files.push_back({version_staged, in_updates_folder(game_version_file_name)});
    options.own_files.push_back({list_staged, in_updates_folder(installed_files_name)});
  }
  if (mode == UpdateMode::Launcher) {
    options.keep_backup_of = launcher_exe_name;
    options.kept_backup = &kept_backup;
  }
  // Once the files are in, neither the staging folder (empty folders by then) nor the archive is
  // needed by anything; a kill before they are gone leaves them for the next run to clear.
  auto clear_up = [&files, &version_staged, &list_staged] {
    std::error_code error;
    fs::remove_all(files.staging, error);
    platform::delete_file(version_staged);
    platform::delete_file(list_staged);
  };
  options.once_final = [&] {
    run.progress.stage = RunStage::CleaningUp;
    clear_up();
    remove_archive(files.archive);
  };
  if (install_files(run.launcher_folder, files.staging, written, message, options)) return true;
  clear_up();
  return false;
}

// A game update of only what changed, when both file lists are at hand; NotPossible leaves the
// whole archive to the caller.
DeltaRun delta_update(const UpdateRunContext& run, const ManifestEntry& entry, const RunFiles& files,
                      const RunUpdateOptions& options, DeltaStaged& staged, std::string& message) {
  const DeltaRun staging = stage_delta_update(run, entry, files.staging, options.refetch, staged, message);
  if (staging != DeltaRun::Staged) return staging;
  run.progress.state = UpdaterState::Installing;
  run.progress.stage = RunStage::Installing;
  fs::path no_backup;
  const std::optional<ReleaseFileList> installed_list = ReleaseFileList{std::move(staged.list_bytes), staged.next};
  if (!install_unpacked(run, UpdateMode::Game, entry, files, staged.written, installed_list, options.keep_game_written,
                        no_backup, message, std::move(staged.remove)))
    return DeltaRun::Failed;
  run.log("installed game " + entry.version + " (" + std::to_string(staged.written.size()) + " files changed)");
  return DeltaRun::Staged;
}

}  // namespace

UpdateRunResult run_update(const UpdateRunContext& run, const UpdaterSnapshot& manifest, UpdateMode mode,
                           std::string& message, const RunUpdateOptions& run_options) {
  const ManifestEntry* entry = entry_for(manifest, mode);
  if (!entry) {
    message = update_messages::nothing_to_download;
    return {};
  }
  if (mode == UpdateMode::Game && game_is_running(run.launcher_folder)) {
    message = update_messages::close_the_game;
    return {};
  }
  if (mode == UpdateMode::Game) {
    const std::string installed = read_installed_game_version(run.launcher_folder);
    if (game_downgrade_refused(*entry, installed)) {
      run.log("refusing game update: " + entry->version + " is older than the installed " + installed);
      message = update_messages::game_older_than_installed;
      return {};
    }
  }
  const std::string kind = kind_name(mode);
  fs::path archive_name;
  if (!name_archive(run, kind, entry->version, archive_name, message)) return {};
  platform::FileLock folder_lock;
  if (!lock_folder(run, kind, folder_lock, message)) return {};
  run.log("installing " + kind + " " + entry->version);

  const fs::path updates = updates_folder_path(run.launcher_folder);
  const RunFiles files{updates, updates / archive_name, staging_folder_path(run.launcher_folder, kind)};
  std::error_code ec;
  fs::create_directories(updates, ec);  // the log makes it; a failure shows in the download
  remove_other_archives(updates, kind, files.archive);
  DeltaStaged delta;
  if (mode == UpdateMode::Game) {
    switch (delta_update(run, *entry, files, run_options, delta, message)) {
      case DeltaRun::Staged: return {true, {}};
      case DeltaRun::Failed: return {};
      case DeltaRun::NotPossible: break;
    }
  }
  run.progress.bytes_total = entry->bytes;
  if (!download_verified_archive(run, *entry, files.archive, message)) return {};
  WrittenList written;
  if (!unpack(run, files, written, message)) return {};
  if (mode == UpdateMode::Launcher && !holds_this_systems_launcher(run, files, written, message)) return {};
  std::optional<ReleaseFileList> file_list;
  if (mode == UpdateMode::Game) {
    std::error_code size_error;
    file_list = fetch_release_file_list(run, *entry, fs::file_size(files.archive, size_error), written);
  }
  fs::path kept_backup;
  run.progress.stage = RunStage::Installing;
  if (!install_unpacked(run, mode, *entry, files, written, file_list, run_options.keep_game_written, kept_backup,
                        message))
    return {};

  run.log("installed " + kind + " " + entry->version + " (" + std::to_string(written.size()) + " files)");
  if (mode == UpdateMode::Game) return {true, {}};
  // Until the new copy has started, the old one's backup is what keeps this folder runnable.
  return {true, LauncherHandOver(std::move(folder_lock), run.launcher_folder / launcher_exe_name, kept_backup)};
}

}  // namespace orvale
