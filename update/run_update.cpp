#include "update/run_update.h"

#include <fstream>

#include "archive/zip_reader.h"
#include "core/log.h"
#include "core/native_string.h"
#include "core/text.h"
#include "gamefiles/installed_version.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "platform/process.h"
#include "update/download.h"
#include "update/file_swap.h"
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

void write_installed_game_version(const fs::path& launcher_folder, const std::string& version) {
  std::ofstream out(game_version_path(launcher_folder), std::ios::binary | std::ios::trunc);
  out << version << '\n';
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
  log_line("installing " + kind + " " + entry->version);

  const fs::path& launcher_folder = updater.launcher_folder();
  const fs::path updates = launcher_folder / "updates";
  const fs::path archive = updates / archive_name;
  const fs::path staging = updates / ("staging-" + kind);
  std::error_code ec;
  fs::create_directories(updates, ec);  // the log makes it; a failure shows in the download

  remove_other_archives(updates, kind, archive);
  updater.bytes_total = entry->bytes;
  if (!download_verified_archive(updater, *entry, archive, message)) return false;

  fs::remove_all(staging, ec);
  std::vector<fs::path> written;
  if (!extract_archive(archive, staging, written, message)) {
    log_line("extract failed: " + message);
    return false;
  }
  if (!install_files(launcher_folder, staging, written, message)) return false;
  fs::remove_all(staging, ec);
  remove_archive(archive);

  if (mode == UpdateMode::Game) write_installed_game_version(launcher_folder, entry->version);
  log_line("installed " + kind + " " + entry->version + " (" + std::to_string(written.size()) + " files)");
  return true;
}

}  // namespace orvale
