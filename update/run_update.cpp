#include "update/run_update.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/zip_reader.h"
#include "core/native_string.h"
#include "core/text.h"
#include "gamefiles/installed_version.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "platform/process.h"
#include "update/download.h"
#include "update/file_swap.h"
#include "update/update_lock.h"
#include "update/updater.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

// An unreadable process list skips the check rather than blocking every update.
bool game_is_running() {
  auto names = platform::running_process_names();
  if (!names) return false;
  for (const std::string& name : *names)
    if (equals_ignoring_ascii_case(name, game_exe_name)) return true;
  return false;
}

// The version text comes from the server and becomes part of a file name in the updates folder:
// nothing in it may lead out of that folder or name a device, and it must be printable.
bool usable_in_file_name(std::string_view version) {
  if (version.empty() || version.find("..") != std::string_view::npos) return false;
  for (unsigned char c : version) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("/\\:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// The longest file name the file systems allow: 255 bytes on Linux, 255 UTF-16 units on Windows.
constexpr size_t longest_file_name = 255;

// Flushes the staging folder's volume again and again while the archive is unpacked, so that
// by the time the install has to wait for the staged bytes to be on the disk most of them are.
// Nothing on disk differs at any moment: the bytes only leave the cache sooner.
class WriteBehind {
 public:
  explicit WriteBehind(const fs::path& folder) {
    try {
      thread_ = std::thread([this, folder] { run(folder); });
    } catch (const std::system_error&) {
      // No thread to spare: the install's own flush does all the work.
    }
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

// The installed-version file's next content, beside it, for the install to move in.
bool write_staged_game_version(const fs::path& staged, const std::string& version) {
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  out << version << '\n';
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool run_update(Updater& updater, UpdateMode mode, std::string& message) {
  std::optional<ManifestEntry> entry;
  {
    std::lock_guard lock(updater.lock_);
    if (updater.manifest_) entry = mode == UpdateMode::Launcher ? updater.manifest_->launcher : updater.manifest_->game;
  }
  if (!entry) {
    message = "There is nothing to download right now.";
    return false;
  }
  if (mode == UpdateMode::Game && game_is_running()) {
    message = "Close the game before updating it.";
    return false;
  }
  const std::string kind = mode == UpdateMode::Launcher ? "launcher" : "game";
  // The name is converted strictly, so text that is not UTF-8 is refused rather than garbled.
  fs::path archive_name;
  if (!usable_in_file_name(entry->version) || !utf8_to_path(kind + "-" + entry->version + ".zip", archive_name)) {
    log_line("refusing " + kind + " update: its version text cannot be used in a file name");
    message = "The update on the server is not usable. Try again later.";
    return false;
  }
  if (archive_name.native().size() > longest_file_name) {
    log_line("refusing " + kind + " update: its version text is longer than a file name allows (" +
             std::to_string(entry->version.size()) + " bytes)");
    message = "The version of the update on the server is too long to be used. Try again later.";
    return false;
  }

  const fs::path& launcher_folder = updater.launcher_folder();
  // One update run per launcher folder, whichever process runs it: two would write the same
  // archive and staging folder, and one's clean-up would take the other's backups.
  updater.settle_hand_over(true);
  platform::FileLock folder_lock;
  switch (take_update_lock(launcher_folder, folder_lock, updater.lock_patience)) {
    case platform::FileLock::Result::Acquired:
      break;
    case platform::FileLock::Result::Held:
      log_line(kind + " update refused: another launcher is updating this folder");
      message = another_launcher_is_updating;
      return false;
    case platform::FileLock::Result::Failed:
      log_line(kind + " update refused: the update lock cannot be opened");
      message = "Could not write update files. Check the folder is not read-only.";
      return false;
  }
  log_line("installing " + kind + " " + entry->version);

  const fs::path updates = launcher_folder / "updates";
  const fs::path archive = updates / archive_name;
  const fs::path staging = updates / ("staging-" + kind);
  std::error_code ec;
  fs::create_directories(updates, ec);  // the log makes it; a failure shows in the download

  remove_other_archives(updates, kind, archive);
  updater.bytes_total = entry->bytes;
  if (!download_verified_archive(updater, *entry, archive, message)) return false;

  fs::remove_all(staging, ec);
  WrittenList written;
  bool extracted;
  {
    WriteBehind write_behind(updates);
    extracted = extract_archive(archive, staging, written, message);
  }
  if (!extracted) {
    log_line("extract failed: " + message);
    fs::remove_all(staging, ec);
    return false;
  }

  InstallOptions options;
  options.game_update = mode == UpdateMode::Game;
  // The new version is recorded in the same all-or-nothing step as the files: an install undone
  // after a kill leaves the old version recorded, a finished one the new.
  const fs::path version_staged = updates / "game-version.txt.new";
  if (mode == UpdateMode::Game && write_staged_game_version(version_staged, entry->version))
    options.own_files.push_back({version_staged, fs::path("updates") / "game-version.txt"});
  fs::path kept_backup;
  if (mode == UpdateMode::Launcher) {
    options.keep_backup_of = launcher_exe_name;
    options.kept_backup = &kept_backup;
  }
  // Once the files are in, neither the staging folder (empty folders by then) nor the archive is
  // needed by anything; a kill before they are gone leaves them for the next run to clear.
  auto clear_up = [&staging, &version_staged] {
    std::error_code error;
    fs::remove_all(staging, error);
    platform::delete_file(version_staged);
  };
  options.once_final = [&] {
    clear_up();
    remove_archive(archive);
  };
  if (!install_files(launcher_folder, staging, written, message, options)) {
    clear_up();
    return false;
  }

  log_line("installed " + kind + " " + entry->version + " (" + std::to_string(written.size()) + " files)");
  if (mode == UpdateMode::Launcher) {
    // Until the new copy has started, the old one's backup is what keeps this folder runnable.
    updater.kept_launcher_backup_ = kept_backup;
    updater.hand_over_lock_ = std::move(folder_lock);
  }
  return true;
}

}  // namespace orvale
