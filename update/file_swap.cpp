#include "update/file_swap.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_messages.h"
#include "core/beside.h"
#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "core/text.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "update/install_journal.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;
using Kind = JournalEntry::Kind;
using Unit = NativeString::value_type;

// Names compare as the file system does: without regard to letter case where it ignores case.
bool same_name(NativeView text, std::string_view b) {
  if (text.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    auto unit = text[i];
    char c = b[i];
    if constexpr (platform::names_ignore_case) {
      if (unit >= 'A' && unit <= 'Z') unit = static_cast<Unit>(unit - 'A' + 'a');
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (unit != static_cast<Unit>(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

size_t first_separator(NativeView relative, size_t from = 0) {
  for (size_t i = from; i < relative.size(); ++i)
    if (platform::is_path_separator(relative[i])) return i;
  return NativeView::npos;
}

size_t last_separator(NativeView relative) {
  for (size_t i = relative.size(); i > 0; --i)
    if (platform::is_path_separator(relative[i - 1])) return i - 1;
  return NativeView::npos;
}

bool is_top_level_settings_file(NativeView relative) { return relative == native_from_ascii(settings_file_name); }

bool is_top_level(NativeView relative, std::string_view name) {
  return first_separator(relative) == NativeView::npos && same_name(relative, name);
}

// The launcher's working folder (its log, the journal, the lock, the installed version) is never
// an archive's to write.
bool is_in_updates_folder(NativeView relative) {
  return same_name(relative.substr(0, first_separator(relative)), updates_folder_name);
}

fs::path path_of(NativeView text) { return fs::path(NativeString(text)); }

// Names kept for the whole install in large blocks that never move, so views into them stay valid
// while more are added: a few bytes per name where a path costs allocations per component.
class NameStore {
 public:
  NativeView keep(NativeView first, NativeView second = {}, bool fold = false) {
    const size_t size = first.size() + second.size();
    if (blocks_.empty() || used_ + size > capacity_) {
      capacity_ = std::max<size_t>(size, 64 << 10);
      blocks_.push_back(std::make_unique_for_overwrite<Unit[]>(capacity_));
      used_ = 0;
    }
    Unit* at = blocks_.back().get() + used_;
    std::copy(first.begin(), first.end(), at);
    std::copy(second.begin(), second.end(), at + first.size());
    used_ += size;
    if (fold)
      for (Unit* c = at; c != at + size; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<Unit>(*c - 'A' + 'a');
    return NativeView(at, size);
  }

 private:
  std::vector<std::unique_ptr<Unit[]>> blocks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// Names this install writes, relative to the launcher folder: its targets and the backups it has
// chosen. Kept in ASCII lower case, so that on a file system that ignores case a name differing
// only in case is never mistaken for a free one; where case matters this only costs a numbered
// backup name now and then.
class ReservedNames {
 public:
  void add(NativeView name, NativeView suffix = {}) { names_.insert(store_.keep(name, suffix, true)); }
  bool contains(NativeView name, NativeView suffix) {
    probe_.assign(name);
    probe_ += suffix;
    ascii_lower_in_place(probe_);
    return names_.contains(probe_);
  }

 private:
  NameStore store_;
  std::unordered_set<NativeView> names_;
  NativeString probe_;
};

// The first free backup suffix of `relative`: an older backup in the way is deleted and its name
// reused. Names that belong to this install are never taken or deleted.
NativeString choose_backup_suffix(const fs::path& target_folder, NativeView relative, ReservedNames& reserved) {
  NativeString suffix = native_from_ascii(".old");
  for (int n = 1;; ++n) {
    if (!reserved.contains(relative, suffix)) {
      NativeString name(relative);
      name += suffix;
      const fs::path candidate = join_native(target_folder, name);
      if (platform::query_existence(candidate) != platform::Existence::Present) return suffix;
      if (platform::delete_file(candidate) == 0) return suffix;
    }
    // A name is always found long before this; past it making the backup reports the failure.
    if (n > 100000) return suffix;
    suffix = native_from_ascii("." + std::to_string(n) + ".old");
  }
}

void log_move_failure(const char* what, const fs::path& target, int error) {
  log_line(std::string(what) + path_to_utf8(target) + " (" + std::string(platform::error_number_label) + " " +
           std::to_string(error) + ")");
}

// The backup could not be made: a full disk and a folder this user may not change each have their
// own remedy; anything else is most often the game or another program holding the file.
std::string cannot_replace(NativeView relative, int error) {
  const std::string name = path_to_utf8(path_of(relative));
  if (platform::is_disk_full(error)) return update_messages::cannot_replace_disk_full(name);
  if (platform::is_permission_denied(error)) return update_messages::cannot_replace_read_only(name);
  return update_messages::cannot_replace(name);
}

void log_error(const std::string& what, int error) {
  log_line(what + " (" + std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
}

std::string cannot_install(const fs::path& relative) { return update_messages::cannot_install(path_to_utf8(relative)); }

struct Item {
  NativeView relative;
  const fs::path* staged = nullptr;  // a file of the launcher's own; else the name below staging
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

// The extractor only lists clean relative names; anything else must not reach a move.
bool all_stay_inside(const WrittenList& written, std::string& message) {
  for (const fs::path& relative : written) {
    if (stays_inside(relative)) continue;
    log_line("refusing to install outside the launcher folder: " + path_to_utf8(relative));
    message = cannot_install(relative);
    return false;
  }
  return true;
}

// What goes where, in list order; a name listed twice was staged once (the later member
// overwrote the earlier one) and is installed once.
std::vector<Item> items_to_install(const WrittenList& written, const InstallOptions& options) {
  std::vector<Item> items;
  items.reserve(written.size() + options.own_files.size());
  std::unordered_set<NativeView> listed;
  listed.reserve(written.size() + options.own_files.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const NativeView relative = written.name(i);
    if (const char* reason = reason_not_installed(relative, options.game_update)) {
      if (*reason) log_line("not installing " + path_to_utf8(path_of(relative)) + ": " + reason);
      continue;
    }
    if (options.leave_alone.contains(NativeString(relative))) {
      log_line("not installing " + path_to_utf8(path_of(relative)) + ": the game writes it itself");
      continue;
    }
    if (listed.insert(relative).second) items.push_back({relative, nullptr});
  }
  for (const auto& [staged, relative] : options.own_files)
    if (listed.insert(relative.native()).second) items.push_back({relative.native(), &staged});
  return items;
}

fs::path staged_path(const fs::path& staging_folder, const Item& item) {
  return item.staged ? *item.staged : join_native(staging_folder, item.relative);
}

// Whatever the archive said, these two must start; the mode reaches the disk with the bytes.
void make_executables_runnable(const fs::path& staging_folder, const std::vector<Item>& items) {
  for (const Item& item : items)
    if (is_top_level(item.relative, launcher_exe_name) || is_top_level(item.relative, game_exe_name))
      platform::make_executable(staged_path(staging_folder, item));
}

// The install worked out before anything changes: every folder to make, and for each file whether
// it is new or which backup name its live copy gets, as the journal holds them.
struct Plan {
  std::vector<Item> items;
  std::vector<JournalStep> steps;
  std::vector<size_t> step_of;                 // items[i]'s step
  // Flushed before the commit: every folder a file lands in, and every folder made with its parent.
  std::vector<NativeView> folders_to_flush;
  bool top_to_flush = false;
  NameStore backup_names;  // what the steps' backup names point into
};

struct Folder {
  bool usable = false;       // exists or will be made
  bool holds_files = false;  // a file of this install lands in it, or a folder is made in it
};

// The folder levels above `relative`, each looked at once per install however many files lie below
// it; a level where nothing is gets a step that makes it. The file's own folder, or none at the top.
Folder* plan_folders(const fs::path& target_folder, NativeView relative,
                     std::unordered_map<NativeView, Folder>& folders, std::vector<JournalStep>& steps) {
  bool usable = true;
  Folder* parent = nullptr;
  for (size_t start = 0, end; (end = first_separator(relative, start)) != NativeView::npos; start = end + 1) {
    if (end == start) continue;
    const NativeView folder = relative.substr(0, end);
    auto [it, fresh] = folders.try_emplace(folder);
    if (fresh && usable) {
      // A link to a folder (game data on another disk) is used as the folder it leads to; only a
      // name where nothing at all is gets made, so an undo never takes away a link.
      const fs::path path = join_native(target_folder, folder);
      std::error_code ec;
      const bool nothing_there = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
      it->second.usable = nothing_there || fs::is_directory(path, ec);
      if (nothing_there) steps.push_back({Kind::Folder, folder, {}});
    }
    // Below a file or an unreadable level nothing is made: the move in reports it.
    usable = it->second.usable;
    parent = &it->second;
  }
  return parent;
}

// The file's own step: new, or replaced with a backup. False with the sentence when a folder is in
// its place.
bool plan_file(const fs::path& target_folder, NativeView relative, ReservedNames& reserved, Plan& plan,
               std::string& message) {
  const fs::path target = join_native(target_folder, relative);
  // A target whose existence cannot be told may exist: it gets a backup like any live file.
  const platform::PathKind kind = platform::query_kind(target);
  if (kind == platform::PathKind::Folder) {
    // Only files are replaced: a folder in a file's place would be carried off whole.
    log_move_failure("could not move aside ", target, platform::folder_in_the_way);
    message = cannot_replace(relative, platform::folder_in_the_way);
    return false;
  }
  if (kind == platform::PathKind::Absent) {
    plan.steps.push_back({Kind::NewFile, relative, {}});
    return true;
  }
  const NativeString suffix = choose_backup_suffix(target_folder, relative, reserved);
  reserved.add(relative, suffix);
  plan.steps.push_back({Kind::Replaced, relative, plan.backup_names.keep(relative, suffix)});
  return true;
}

bool plan_install(const fs::path& target_folder, Plan& plan, std::string& message) {
  ReservedNames reserved;
  for (const Item& item : plan.items) reserved.add(item.relative);
  std::unordered_map<NativeView, Folder> folders;  // by relative name
  plan.step_of.resize(plan.items.size());
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const NativeView relative = plan.items[i].relative;
    if (Folder* parent = plan_folders(target_folder, relative, folders, plan.steps)) {
      parent->holds_files = true;
    } else {
      plan.top_to_flush = true;
    }
    plan.step_of[i] = plan.steps.size();
    if (!plan_file(target_folder, relative, reserved, plan, message)) return false;
  }
  // A folder made holds the name of the next level down, and its parent holds its own name.
  for (const JournalStep& step : plan.steps) {
    if (step.kind != Kind::Folder) continue;
    folders[step.target].holds_files = true;
    const size_t last = last_separator(step.target);
    if (last == NativeView::npos) {
      plan.top_to_flush = true;
    } else if (auto it = folders.find(step.target.substr(0, last)); it != folders.end()) {
      it->second.holds_files = true;
    }
  }
  for (const auto& [name, folder] : folders)
    if (folder.holds_files) plan.folders_to_flush.push_back(name);
  return true;
}

// Whether a file of the build before may be taken away: never what an install may not write
// either, nor what this install writes.
bool may_remove(NativeView relative, const std::unordered_set<NativeView>& written) {
  return !relative.empty() && !is_top_level_settings_file(relative) && !is_in_updates_folder(relative) &&
         !is_top_level(relative, launcher_exe_name) && !is_top_level(relative, build_folder_marker) &&
         !written.contains(relative);
}

// A step for each file to remove that is there, with the backup name it is renamed to; its folder
// is flushed before the commit like those the install writes in.
void plan_removals(const fs::path& target_folder, const std::vector<fs::path>& remove, Plan& plan) {
  if (remove.empty()) return;
  ReservedNames reserved;
  std::unordered_set<NativeView> written;
  for (const Item& item : plan.items) {
    reserved.add(item.relative);
    written.insert(item.relative);
  }
  for (const JournalStep& step : plan.steps)
    if (step.kind == Kind::Replaced) reserved.add(step.backup);
  std::unordered_set<NativeView> parents(plan.folders_to_flush.begin(), plan.folders_to_flush.end());
  for (const fs::path& path : remove) {
    if (!stays_inside(path)) continue;
    const NativeView relative = plan.backup_names.keep(path.native());
    if (!may_remove(relative, written) ||
        platform::query_kind(join_native(target_folder, relative)) != platform::PathKind::File)
      continue;
    written.insert(relative);  // listed twice, removed once
    const NativeString suffix = choose_backup_suffix(target_folder, relative, reserved);
    reserved.add(relative, suffix);
    plan.steps.push_back({Kind::Removed, relative, plan.backup_names.keep(relative, suffix)});
    const size_t last = last_separator(relative);
    if (last == NativeView::npos) {
      plan.top_to_flush = true;
    } else if (parents.insert(relative.substr(0, last)).second) {
      plan.folders_to_flush.push_back(relative.substr(0, last));
    }
  }
}

// Each file to remove renamed to its backup name: the undo renames it back.
bool move_removed_aside(const fs::path& target_folder, const Plan& plan, std::string& message) {
  for (const JournalStep& step : plan.steps) {
    if (step.kind != Kind::Removed) continue;
    const fs::path target = join_native(target_folder, step.target);
    const int error = platform::move_no_replace(target, join_native(target_folder, step.backup));
    if (error == 0) continue;
    log_move_failure("could not move aside ", target, error);
    message = cannot_replace(step.target, error);
    return false;
  }
  return true;
}

bool write_journal(const fs::path& journal, const Plan& plan, std::string& message) {
  std::error_code ec;
  fs::create_directories(journal.parent_path(), ec);
  const int error = platform::write_file_durably(journal, encode_journal_steps(plan.steps));
  if (error == 0) return true;
  log_error("could not write the install journal", error);
  platform::delete_file(journal);
  message = cannot_write_update_files(error);
  return false;
}

// The planned folders made and every file moved in. False with the sentence naming the file that
// could not be; the journal undoes what was done.
bool move_files_in(const fs::path& target_folder, const fs::path& staging_folder, const Plan& plan,
                   std::string& message) {
  for (const JournalStep& step : plan.steps)
    if (step.kind == Kind::Folder) platform::create_folder(join_native(target_folder, step.target));
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const Item& item = plan.items[i];
    const JournalStep& step = plan.steps[plan.step_of[i]];
    const fs::path target = join_native(target_folder, item.relative);
    const fs::path backup = step.kind == Kind::Replaced ? join_native(target_folder, step.backup) : fs::path();
    int error = 0;
    switch (move_in(staged_path(staging_folder, item), target, backup, error)) {
      case Failure::None:
        break;
      case Failure::Replace:
        log_move_failure("could not move aside ", target, error);
        message = cannot_replace(item.relative, error);
        return false;
      case Failure::Install:
        log_move_failure("could not move in ", target, error);
        message = cannot_install(path_of(item.relative));
        return false;
    }
  }
  return true;
}

// Every name is on the disk before the commit says so; from then on the install is final.
bool commit(const fs::path& target_folder, const fs::path& journal, const Plan& plan, std::string& message) {
  const std::vector<NativeView>& folders = plan.folders_to_flush;
  int error = platform::flush_folders(folders.size() + (plan.top_to_flush ? 1 : 0), [&](size_t i) {
    return i < folders.size() ? join_native(target_folder, folders[i]) : target_folder;
  });
  if (error != 0) {
    log_error("could not flush the changed folders to the disk", error);
    message = cannot_write_update_files(error);
    return false;
  }
  error = platform::append_durably(journal, journal_commit_line);
  if (error == 0) return true;
  log_error("could not commit the install journal", error);
  message = cannot_write_update_files(error);
  return false;
}

// The backups deleted (all but the one the caller keeps, whose full path this returns) while the
// caller's own clearing up runs beside, then the journal.
fs::path finish(const fs::path& target_folder, const fs::path& journal, const Plan& plan,
                const InstallOptions& options) {
  fs::path keep;
  if (!options.keep_backup_of.empty())
    for (const JournalStep& step : plan.steps)
      if (step.kind == Kind::Replaced && path_of(step.target) == options.keep_backup_of)
        keep = join_native(target_folder, step.backup);
  {
    std::optional<Beside> alongside;
    if (options.once_final) alongside.emplace(options.once_final);
    delete_journal_step_backups(target_folder, plan.steps, keep);
  }
  platform::delete_file(journal);
  return keep;
}

}  // namespace

std::string cannot_write_update_files(int error) {
  return platform::is_disk_full(error) ? archive_messages::cannot_write : archive_messages::cannot_create;
}

bool install_files(const fs::path& target_folder, const fs::path& staging_folder, const std::vector<fs::path>& written,
                   std::string& message, const InstallOptions& options) {
  // The same names as the extractor lists them: one separator between plain components. A name
  // that leads outside is passed on as given, for the refusal to name it so.
  WrittenList list;
  for (const fs::path& relative : written) {
    fs::path clean;
    for (const fs::path& part : relative) clean /= part;
    list.push_back(stays_inside(relative) ? clean : relative);
  }
  return install_files(target_folder, staging_folder, list, message, options);
}

bool lists_top_level_file(const WrittenList& written, std::string_view name) {
  for (size_t i = 0; i < written.size(); ++i)
    if (is_top_level(written.name(i), name)) return true;
  return false;
}

bool install_files(const fs::path& target_folder, const fs::path& staging_folder, const WrittenList& written,
                   std::string& message, const InstallOptions& options) {
  if (options.kept_backup) options.kept_backup->clear();
  if (!all_stay_inside(written, message)) return false;
  // A journal an earlier, killed install left behind is settled before this one may write its own.
  if (!recover_interrupted_install(target_folder)) {
    message = update_messages::interrupted_install_pending;
    return false;
  }
  Plan plan;
  plan.items = items_to_install(written, options);
  make_executables_runnable(staging_folder, plan.items);
  bool planned;
  int flush_error = 0;
  {
    // The staged bytes must reach the disk before any name points at them: that wait runs while
    // the plan is made, which only looks at the launcher folder (and may delete stale backups there).
    const std::vector<Item>& items = plan.items;
    Beside flush_staged([&] {
      flush_error = platform::flush_files(items.size(),
                                          [&](size_t i) { return staged_path(staging_folder, items[i]); });
    });
    planned = plan_install(target_folder, plan, message);
    if (planned) plan_removals(target_folder, options.remove, plan);
  }
  if (!planned) return false;
  if (flush_error != 0) {
    log_error("could not flush the staged files to the disk", flush_error);
    message = cannot_write_update_files(flush_error);
    return false;
  }

  const fs::path journal = install_journal_path(target_folder);
  if (!write_journal(journal, plan, message)) return false;
  if (!move_files_in(target_folder, staging_folder, plan, message) ||
      !move_removed_aside(target_folder, plan, message) || !commit(target_folder, journal, plan, message)) {
    if (undo_journal_steps(target_folder, plan.steps)) platform::delete_file(journal);
    return false;
  }
  const fs::path kept = finish(target_folder, journal, plan, options);
  if (options.kept_backup) *options.kept_backup = kept;
  return true;
}

const char* reason_not_installed(NativeView relative, bool game_update) {
  if (is_top_level_settings_file(relative)) return "";
  if (is_in_updates_folder(relative)) return "the updates folder is the launcher's own";
  if (is_top_level(relative, build_folder_marker)) return "it would make this a build folder";
  if (game_update && is_top_level(relative, launcher_exe_name)) return "a game update never replaces the launcher";
  return nullptr;
}

}  // namespace orvale
