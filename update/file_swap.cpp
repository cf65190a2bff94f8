#include "update/file_swap.h"

#include <mutex>
#include <set>

#include "core/log.h"
#include "core/text.h"
#include "platform/file_ops.h"
#include "core/native_string.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

std::mutex install_guard;
int installs_running = 0;  // guarded by install_guard

// Marks one install_files call for the leftover clean-up.
class InstallMark {
 public:
  InstallMark() {
    std::lock_guard lock(install_guard);
    ++installs_running;
  }
  ~InstallMark() {
    std::lock_guard lock(install_guard);
    --installs_running;
  }
  InstallMark(const InstallMark&) = delete;
  InstallMark& operator=(const InstallMark&) = delete;
};

struct InstallRecord {
  fs::path target;
  fs::path backup;  // empty when the target did not exist before
};

// Everything one call changed, so that a failure can put it back, newest first.
class InstallJournal {
 public:
  void add(InstallRecord record) { records_.push_back(std::move(record)); }
  void add_created_folder(fs::path folder) { created_folders_.push_back(std::move(folder)); }

  void undo() const {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
      // Renaming the backup over the new copy replaces it in one step; a new file just goes.
      if (it->backup.empty())
        platform::delete_file(it->target);
      else
        platform::move_replace(it->backup, it->target);
    }
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
      std::error_code ec;
      fs::remove(*it, ec);  // only ever empty by now; anything else stays
    }
  }

  void delete_backups() const {
    for (const InstallRecord& record : records_)
      if (!record.backup.empty()) platform::delete_file(record.backup);
  }

 private:
  std::vector<InstallRecord> records_;
  std::vector<fs::path> created_folders_;
};

bool is_top_level_settings_file(const fs::path& relative) { return relative == fs::path("orvale.toml"); }

// The extractor only lists clean relative names; anything else must not reach a move.
bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
  for (const fs::path& part : relative)
    if (part == "..") return false;
  return true;
}

// Creates the missing levels below `root` one by one, so an undo can take away exactly those.
void create_parents(const fs::path& root, const fs::path& relative, InstallJournal& journal) {
  fs::path folder = root;
  for (const fs::path& part : relative.parent_path()) {
    folder /= part;
    std::error_code ec;
    if (fs::create_directory(folder, ec)) journal.add_created_folder(folder);
  }
}

fs::path with_suffix(const fs::path& path, const std::string& suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

// Paths this install writes: its targets and the backups it has made. Kept in ASCII lower case,
// so that on a file system that ignores case a name differing only in case is never mistaken for
// a free one; where case matters this only costs a numbered backup name now and then.
class ReservedNames {
 public:
  void add(const fs::path& path) { names_.insert(folded(path)); }
  bool contains(const fs::path& path) const { return names_.count(folded(path)) != 0; }

 private:
  static NativeString folded(const fs::path& path) {
    NativeString text = path.native();
    ascii_lower_in_place(text);
    return text;
  }
  std::set<NativeString> names_;
};

// The first free backup name; an older backup in the way is deleted and its name reused. Names
// that belong to this install are never taken or deleted.
fs::path choose_backup(const fs::path& target, const ReservedNames& reserved) {
  fs::path candidate = with_suffix(target, ".old");
  for (int n = 1;; ++n) {
    if (!reserved.contains(candidate)) {
      if (platform::query_existence(candidate) != platform::Existence::Present) return candidate;
      if (platform::delete_file(candidate) == 0) return candidate;
    }
    // A name is always found long before this; past it the no-replace move reports the failure.
    if (n > 100000) return candidate;
    candidate = with_suffix(target, "." + std::to_string(n) + ".old");
  }
}

void log_move_failure(const char* what, const fs::path& target, int error) {
  log_line(std::string(what) + path_to_utf8(target) + " (" + std::string(platform::error_number_label) + " " +
           std::to_string(error) + ")");
}

}  // namespace

bool install_files(const fs::path& target_folder, const fs::path& staging_folder,
                   const std::vector<fs::path>& written, std::string& message) {
  InstallMark mark;
  InstallJournal journal;
  ReservedNames reserved;
  for (const fs::path& relative : written) reserved.add(target_folder / relative);
  std::set<fs::path> done;

  for (const fs::path& relative : written) {
    if (stays_inside(relative)) continue;
    log_line("refusing to install outside the launcher folder: " + path_to_utf8(relative));
    message = "Could not install " + path_to_utf8(relative) + ". Nothing was changed.";
    return false;
  }

  for (const fs::path& relative : written) {
    if (is_top_level_settings_file(relative)) continue;
    const std::string shown = path_to_utf8(relative);
    // A name listed twice was staged once (the later member overwrote the earlier one) and is in
    // place already; a second pass would delete the first pass's backup of the live file.
    if (!done.insert(relative).second) continue;

    const fs::path staged = staging_folder / relative;
    const fs::path target = target_folder / relative;
    create_parents(target_folder, relative, journal);

    // A target whose existence cannot be told may exist: it gets a backup like any live file.
    fs::path backup;
    if (platform::query_existence(target) != platform::Existence::Absent) {
      backup = choose_backup(target, reserved);
      reserved.add(backup);
      if (int error = platform::move_no_replace(target, backup)) {
        log_move_failure("could not move aside ", target, error);
        journal.undo();
        message = "Could not replace " + shown + ". Close the game and try again.";
        return false;
      }
    }
    if (int error = platform::move_replace(staged, target)) {
      log_move_failure("could not move in ", target, error);
      if (!backup.empty()) platform::move_replace(backup, target);
      journal.undo();
      message = "Could not install " + shown + ". Nothing was changed.";
      return false;
    }
    journal.add({target, backup});
  }
  journal.delete_backups();
  return true;
}

BackupCleanupPermit::BackupCleanupPermit() {
  install_guard.lock();
  granted_ = installs_running == 0;
  if (!granted_) install_guard.unlock();
}

BackupCleanupPermit::~BackupCleanupPermit() {
  if (granted_) install_guard.unlock();
}

}  // namespace orvale
