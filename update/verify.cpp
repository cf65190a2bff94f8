#include "update/verify.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/archive_messages.h"
#include "archive/member_names.h"
#include "core/beside.h"
#include "core/native_string.h"
#include "platform/archive_input.h"
#include "platform/file_lock.h"
#include "platform/processors.h"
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

// One listed file to hash, with what the hashing found.
struct FileToCheck {
  size_t index;  // in the list
  uint64_t size;
  std::string sha256;
  fs::path path;
  Found found = Found::intact;
};

// Opened before anything else is asked of the file system: for the files that are there, which is
// nearly all of them, the path is looked up once.
Found check_file(const FileToCheck& entry, uint8_t* buffer, std::atomic<uint64_t>& bytes_done) {
  const fs::path& path = entry.path;
  platform::ArchiveInput input(path);
  std::error_code ec;
  if (!input.is_open() && !fs::exists(path, ec)) {
    bytes_done += entry.size;
    return Found::missing;
  }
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

// The files a verify looks at, handed to the hashing threads as the list is read: every listed file
// an install puts in place, except the game's own. The threads start on the first while the reader
// is still on the later ones.
class HashQueue {
 public:
  explicit HashQueue(const UpdateRunContext& run) : run_(run) {
    // One processor stays with the thread that reads the list, which the hashing waits on, until
    // it joins them.
    const unsigned threads = std::clamp(platform::usable_processors(), 1u, most_threads);
    helpers_.resize(std::max(threads - 1, 1u));
    for (std::thread& helper : helpers_) start_thread(helper, [this] { work(); });
  }
  ~HashQueue() { finish(); }
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  void add(const FileListEntry& entry) {
    const size_t index = listed_++;
    if (entry.game_writes) return;
    fs::path relative;
    clean_name(entry.path, relative);
    if (reason_not_installed(relative.native(), true)) return;
    auto file = std::make_unique<FileToCheck>(
        FileToCheck{index, entry.size, entry.sha256, run_.launcher_folder / relative});
    run_.progress.bytes_total += entry.size;
    {
      std::lock_guard guard(mutex_);
      waiting_.push_back(file.get());
      files_.push_back(std::move(file));
    }
    wake_.notify_one();
  }

  // Once every file is added: this thread hashes too until none is left, then the others are done.
  const std::vector<std::unique_ptr<FileToCheck>>& finish() {
    {
      std::lock_guard guard(mutex_);
      all_added_ = true;
    }
    wake_.notify_all();
    work();
    for (std::thread& helper : helpers_)
      if (helper.joinable()) helper.join();
    return files_;
  }

 private:
  void work() {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[read_size]);
    for (;;) {
      FileToCheck* file = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !waiting_.empty() || all_added_; });
        if (waiting_.empty()) return;
        file = waiting_.front();
        waiting_.pop_front();
      }
      file->found = check_file(*file, buffer.get(), run_.progress.bytes_done);
    }
  }

  const UpdateRunContext& run_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<FileToCheck*> waiting_;
  std::vector<std::unique_ptr<FileToCheck>> files_;  // every file added, in the list's order
  bool all_added_ = false;
  size_t listed_ = 0;
  std::vector<std::thread> helpers_;
};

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
  run.progress.bytes_done = 0;
  run.progress.bytes_total = 0;
  FileList list;
  std::string problem;
  HashQueue queue(run);
  const bool listed = read_installed_file_list(run.launcher_folder, list, problem,
                                               [&queue](const FileListEntry& entry) { queue.add(entry); });
  const std::vector<std::unique_ptr<FileToCheck>>& files = queue.finish();
  if (!listed) {
    run.log("verify: " + problem);
    return true;
  }
  report.has_list = true;
  report.files_checked = files.size();
  report.bytes_checked = run.progress.bytes_total;
  for (const auto& file : files) {
    if (file->found == Found::missing) report.missing.push_back(list.files[file->index].path);
    if (file->found == Found::damaged) report.damaged.push_back(list.files[file->index].path);
  }
  run.log("verified game " + list.version + ": " + std::to_string(files.size()) + " files, " +
          std::to_string(report.bytes_checked) + " bytes");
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
