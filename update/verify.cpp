#include "update/verify.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "archive/archive_messages.h"
#include "archive/member_names.h"
#include "core/beside.h"
#include "core/native_string.h"
#include "platform/archive_input.h"
#include "platform/file_lock.h"
#include "platform/sha256.h"
#include "update/file_swap.h"
#include "update/installed_files.h"
#include "update/update_lock.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

// Each thread's read size: large reads keep the system calls few; a thread's buffer is all the
// memory a file costs, however large it is.
constexpr size_t read_size = 1 << 20;
constexpr unsigned most_threads = 8;

enum class Found { intact, missing, damaged };

Found check_file(const fs::path& path, const FileListEntry& entry, uint8_t* buffer,
                 std::atomic<uint64_t>& bytes_done) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fs::exists(path, ec) ? Found::damaged : Found::missing;
  platform::ArchiveInput input(path);
  uint64_t size = 0;
  if (!input.is_open() || !input.size(size) || size != entry.size) {
    bytes_done += entry.size;
    return Found::damaged;
  }
  platform::Sha256 hash;
  uint64_t at = 0;
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(read_size, size - at));
    const size_t got = input.read_at(at, buffer, want);
    if (got != want) {
      bytes_done += entry.size - at;
      return Found::damaged;
    }
    hash.add(buffer, got);
    at += got;
    bytes_done += got;
  }
  return hash.finish() == entry.sha256 ? Found::intact : Found::damaged;
}

// The files a verify looks at: every listed file an install puts in place, except the game's own.
std::vector<const FileListEntry*> files_to_check(const FileList& list) {
  std::vector<const FileListEntry*> files;
  for (const FileListEntry& entry : list.files) {
    if (entry.game_writes) continue;
    fs::path relative;
    clean_name(entry.path, relative);
    if (reason_not_installed(relative.native(), true)) continue;
    files.push_back(&entry);
  }
  return files;
}

void hash_all(const UpdateRunContext& run, const std::vector<const FileListEntry*>& files, std::vector<Found>& found) {
  // The largest first, so no thread is left with one large file at the end.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a]->size > files[b]->size; });
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[read_size]);
    fs::path relative;
    for (size_t i; (i = next.fetch_add(1)) < order.size();) {
      const FileListEntry& entry = *files[order[i]];
      clean_name(entry.path, relative);
      found[order[i]] = check_file(run.launcher_folder / relative, entry, buffer.get(), run.progress.bytes_done);
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, most_threads);
  std::vector<std::thread> helpers(threads - 1);
  for (std::thread& helper : helpers) start_thread(helper, work);
  work();
  for (std::thread& helper : helpers)
    if (helper.joinable()) helper.join();
}

}  // namespace

bool verify_game_files(const UpdateRunContext& run, VerifyReport& report, std::string& message) {
  report = {};
  platform::FileLock lock;
  switch (take_update_lock(run.launcher_folder, lock, run.lock_patience)) {
    case platform::FileLock::Result::Acquired: break;
    case platform::FileLock::Result::Held:
      run.log("verify refused: another launcher is updating this folder");
      message = update_messages::another_launcher_is_updating;
      return false;
    case platform::FileLock::Result::Failed:
      run.log("verify refused: the update lock cannot be opened");
      message = archive_messages::cannot_create;
      return false;
  }
  FileList list;
  std::string problem;
  if (!read_installed_file_list(run.launcher_folder, list, problem)) {
    run.log("verify: " + problem);
    return true;
  }
  report.has_list = true;
  const std::vector<const FileListEntry*> files = files_to_check(list);
  uint64_t total = 0;
  for (const FileListEntry* entry : files) total += entry->size;
  run.progress.bytes_done = 0;
  run.progress.bytes_total = total;
  run.log("verifying game " + list.version + ": " + std::to_string(files.size()) + " files, " +
          std::to_string(total) + " bytes");
  std::vector<Found> found(files.size(), Found::intact);
  hash_all(run, files, found);
  report.files_checked = files.size();
  report.bytes_checked = total;
  for (size_t i = 0; i < files.size(); ++i) {
    if (found[i] == Found::missing) report.missing.push_back(files[i]->path);
    if (found[i] == Found::damaged) report.damaged.push_back(files[i]->path);
  }
  return true;
}

std::vector<std::string> verify_report_lines(const VerifyReport& report) {
  std::vector<std::string> lines;
  if (!report.has_list) {
    lines.push_back("not verified: the installed game has no list of its files; --repair installs it again");
    return lines;
  }
  for (const std::string& path : report.missing) lines.push_back("missing: " + path);
  for (const std::string& path : report.damaged) lines.push_back("damaged: " + path);
  lines.push_back("verified " + std::to_string(report.files_checked) + " files: " +
                  (report.all_intact() ? std::string("all intact")
                                       : std::to_string(report.missing.size()) + " missing, " +
                                             std::to_string(report.damaged.size()) + " damaged"));
  return lines;
}

}  // namespace orvale
