#include "update/file_swap.h"

#include <map>
#include <set>

#include "core/log.h"
#include "core/text.h"
#include "core/native_string.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "update/install_journal.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;
using Kind = JournalEntry::Kind;

bool is_top_level_settings_file(const fs::path& relative) { return relative == fs::path("orvale.toml"); }

// Names compare as the file system does: without regard to case on Windows.
bool same_name(const fs::path& a, std::string_view b) {
  const NativeString& text = a.native();
  if (text.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    auto unit = text[i];
    char c = b[i];
#ifdef _WIN32
    if (unit >= 'A' && unit <= 'Z') unit = static_cast<NativeString::value_type>(unit - 'A' + 'a');
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    if (unit != static_cast<NativeString::value_type>(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_top_level(const fs::path& relative, std::string_view name) {
  return !relative.has_parent_path() && same_name(relative, name);
}

// The launcher's working folder (its log, the journal, the lock, the installed version) is never
// an archive's to write.
bool is_in_updates_folder(const fs::path& relative) {
  return !relative.empty() && same_name(*relative.begin(), "updates");
}

// The extractor only lists clean relative names; anything else must not reach a move.
bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
  for (const fs::path& part : relative)
    if (part == "..") return false;
  return true;
}

fs::path with_suffix(const fs::path& path, const std::string& suffix) {
  fs::path result = path;
  result += suffix;
  return result;
}

// Paths this install writes: its targets and the backups it has chosen. Kept in ASCII lower case,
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
    // A name is always found long before this; past it making the backup reports the failure.
    if (n > 100000) return candidate;
    candidate = with_suffix(target, "." + std::to_string(n) + ".old");
  }
}

void log_move_failure(const char* what, const fs::path& target, int error) {
  log_line(std::string(what) + path_to_utf8(target) + " (" + std::string(platform::error_number_label) + " " +
           std::to_string(error) + ")");
}

std::string cannot_write_journal(int error) {
  return platform::is_disk_full(error) ? "Could not write update files. Is the disk full?"
                                       : "Could not write update files. Check the folder is not read-only.";
}

struct Item {
  fs::path relative;
  fs::path staged;
  size_t entry = 0;  // its journal entry
};

enum class Failure { None, Replace, Install };

// One file: a backup that is a second name of the live file, then the staged copy renamed over
// the live name, so the path is never missing. Where that cannot be (no hard links on the volume,
// or a running program's image on Windows) the live file is moved aside first, which leaves the
// name empty for the one move that follows.
Failure move_in(const fs::path& staged, const fs::path& target, const fs::path& backup, int& error) {
  if (backup.empty()) {
    error = platform::move_replace(staged, target);
    return error ? Failure::Install : Failure::None;
  }
  bool moved_aside = false;
  if (platform::is_own_running_image(target)) {
    error = platform::move_no_replace(target, backup);
    moved_aside = true;
  } else {
    error = platform::link_file(target, backup);
    if (error != 0 && platform::links_unsupported(error)) {
      error = platform::move_no_replace(target, backup);
      moved_aside = true;
    }
  }
  if (error != 0) return Failure::Replace;
  error = platform::move_replace(staged, target);
  if (error != 0 && !moved_aside && platform::replace_refused_for_running_image(error)) {
    // Another program's running image: its second name must go before the image can move aside.
    if (platform::delete_file(backup) != 0 || (error = platform::move_no_replace(target, backup)) != 0)
      return Failure::Replace;
    error = platform::move_replace(staged, target);
  }
  return error ? Failure::Install : Failure::None;
}

}  // namespace

bool install_files(const fs::path& target_folder, const fs::path& staging_folder, const std::vector<fs::path>& written,
                   std::string& message, const InstallOptions& options) {
  if (options.kept_backup) options.kept_backup->clear();
  for (const fs::path& relative : written) {
    if (stays_inside(relative)) continue;
    log_line("refusing to install outside the launcher folder: " + path_to_utf8(relative));
    message = "Could not install " + path_to_utf8(relative) + ". Nothing was changed.";
    return false;
  }
  // A journal an earlier, killed install left behind is settled before this one may write its own.
  if (!recover_interrupted_install(target_folder)) {
    message = "An interrupted update could not be undone yet. Close the game and try again.";
    return false;
  }

  // What goes where, in list order; a name listed twice was staged once (the later member
  // overwrote the earlier one) and is installed once.
  std::vector<Item> items;
  std::set<fs::path> listed;
  for (const fs::path& relative : written) {
    if (is_top_level_settings_file(relative)) continue;
    if (is_in_updates_folder(relative)) {
      log_line("not installing " + path_to_utf8(relative) + ": the updates folder is the launcher's own");
      continue;
    }
    if (options.game_update && is_top_level(relative, launcher_exe_name)) {
      log_line("not installing " + path_to_utf8(relative) + ": a game update never replaces the launcher");
      continue;
    }
    if (listed.insert(relative).second) items.push_back({relative, staging_folder / relative});
  }
  for (const auto& [staged, relative] : options.own_files)
    if (listed.insert(relative).second) items.push_back({relative, staged});

  // The plan: every folder to make, and for each file whether it is new or which backup name its
  // live copy gets. Each folder level is looked at once, however many files lie below it.
  std::vector<JournalEntry> plan;
  ReservedNames reserved;
  for (const Item& item : items) reserved.add(target_folder / item.relative);
  std::map<fs::path, bool> folder_usable;  // relative folder -> exists or will be made
  std::set<fs::path> flush_later;
  for (Item& item : items) {
    fs::path folder;
    bool usable = true;
    for (const fs::path& part : item.relative.parent_path()) {
      folder /= part;
      auto [it, fresh] = folder_usable.try_emplace(folder, false);
      if (fresh && usable) {
        // A link to a folder (game data on another disk) is used as the folder it leads to; only a
        // name where nothing at all is gets made, so an undo never takes away a link.
        const fs::path path = target_folder / folder;
        std::error_code ec;
        const bool nothing_there = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
        it->second = nothing_there || fs::is_directory(path, ec);
        if (nothing_there) plan.push_back({Kind::Folder, folder, {}});
      }
      // Below a file or an unreadable level nothing is made: the move in reports it.
      usable = it->second;
    }
    const fs::path target = target_folder / item.relative;
    flush_later.insert(target.parent_path());
    // A target whose existence cannot be told may exist: it gets a backup like any live file.
    const platform::PathKind kind = platform::query_kind(target);
    if (kind == platform::PathKind::Folder) {
      // Only files are replaced: a folder in a file's place would be carried off whole.
      log_move_failure("could not move aside ", target, platform::folder_in_the_way);
      message = "Could not replace " + path_to_utf8(item.relative) + ". Close the game and try again.";
      return false;
    }
    item.entry = plan.size();
    if (kind == platform::PathKind::Absent) {
      plan.push_back({Kind::NewFile, item.relative, {}});
    } else {
      const fs::path backup = choose_backup(target, reserved);
      reserved.add(backup);
      plan.push_back({Kind::Replaced, item.relative, backup.lexically_relative(target_folder)});
    }
    // Whatever the archive said, these two must start.
    if (is_top_level(item.relative, launcher_exe_name) || is_top_level(item.relative, game_exe_name))
      platform::make_executable(item.staged);
  }

  // The staged bytes reach the disk before any name points at them, and the plan before any change.
  std::vector<fs::path> staged_files;
  for (const Item& item : items) staged_files.push_back(item.staged);
  platform::flush_files(staged_files);
  const fs::path journal = install_journal_path(target_folder);
  std::error_code ec;
  fs::create_directories(journal.parent_path(), ec);
  if (int error = platform::write_file_durably(journal, encode_journal_plan(plan))) {
    log_line("could not write the install journal (" + std::string(platform::error_number_label) + " " +
             std::to_string(error) + ")");
    platform::delete_file(journal);
    message = cannot_write_journal(error);
    return false;
  }
  auto fail = [&](const std::string& text) {
    if (undo_journal(target_folder, plan)) platform::delete_file(journal);
    message = text;
    return false;
  };

  for (const JournalEntry& entry : plan)
    if (entry.kind == Kind::Folder) platform::create_folder(target_folder / entry.target);
  for (const Item& item : items) {
    const JournalEntry& entry = plan[item.entry];
    const fs::path target = target_folder / item.relative;
    const fs::path backup = entry.kind == Kind::Replaced ? target_folder / entry.backup : fs::path();
    int error = 0;
    switch (move_in(item.staged, target, backup, error)) {
      case Failure::None:
        break;
      case Failure::Replace:
        log_move_failure("could not move aside ", target, error);
        return fail("Could not replace " + path_to_utf8(item.relative) + ". Close the game and try again.");
      case Failure::Install:
        log_move_failure("could not move in ", target, error);
        return fail("Could not install " + path_to_utf8(item.relative) + ". Nothing was changed.");
    }
  }

  // Every name is on the disk before the commit says so; from then on the install is final.
  for (const fs::path& folder : flush_later) platform::flush_folder(folder);
  if (int error = platform::append_durably(journal, journal_commit_line)) {
    log_line("could not commit the install journal (" + std::string(platform::error_number_label) + " " +
             std::to_string(error) + ")");
    return fail(cannot_write_journal(error));
  }
  fs::path keep;
  if (!options.keep_backup_of.empty())
    for (const JournalEntry& entry : plan)
      if (entry.kind == Kind::Replaced && entry.target == options.keep_backup_of) keep = target_folder / entry.backup;
  delete_journal_backups(target_folder, plan, keep);
  platform::delete_file(journal);
  if (options.kept_backup) *options.kept_backup = keep;
  return true;
}

}  // namespace orvale
