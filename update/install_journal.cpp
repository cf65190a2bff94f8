#include "update/install_journal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

#include "core/beside.h"
#include "core/hex_text.h"
#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "platform/names.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;
using Kind = JournalEntry::Kind;

constexpr std::string_view header = "orvale-install-journal 1\n";

// Names are kept as hex of their native units: any byte (a blank, a line break) survives as is.
constexpr size_t digits_per_unit = sizeof(NativeString::value_type) * 2;

void append_hex_name(std::string& text, NativeView name) {
  for (auto unit : name) {
    const auto value = static_cast<uint32_t>(static_cast<std::make_unsigned_t<NativeString::value_type>>(unit));
    for (size_t shift = digits_per_unit * 4; shift > 0; shift -= 4)
      text += lower_hex_digits[(value >> (shift - 4)) & 0xf];
  }
}

std::vector<JournalStep> steps_of(const std::vector<JournalEntry>& entries) {
  std::vector<JournalStep> steps;
  steps.reserve(entries.size());
  for (const JournalEntry& entry : entries) steps.push_back({entry.kind, entry.target.native(), entry.backup.native()});
  return steps;
}

bool read_hex_name(std::string_view text, fs::path& out) {
  if (text.empty() || text.size() % digits_per_unit != 0) return false;
  NativeString name;
  for (size_t i = 0; i < text.size(); i += digits_per_unit) {
    uint32_t value = 0;
    for (size_t j = 0; j < digits_per_unit; ++j) {
      // Written in lower case, so only lower case reads back.
      const size_t digit = lower_hex_digits.find(text[i + j]);
      if (digit == std::string_view::npos) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    if (value == 0) return false;
    name.push_back(static_cast<NativeString::value_type>(value));
  }
  out = fs::path(name);
  return true;
}

// FNV-1a, enough to tell a whole plan from one cut short or damaged on the disk.
uint64_t checksum(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string hex64(uint64_t value) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = lower_hex_digits[value & 0xf];
  return text;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t blank = line.find(' ', start);
    const size_t end = blank == std::string_view::npos ? line.size() : blank;
    result.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

bool read_entry(std::string_view line, JournalEntry& entry) {
  const std::vector<std::string_view> parts = words(line);
  if (parts.size() == 2 && parts[0] == "folder") {
    entry.kind = Kind::Folder;
    return read_hex_name(parts[1], entry.target) && stays_inside(entry.target);
  }
  if (parts.size() == 2 && parts[0] == "new") {
    entry.kind = Kind::NewFile;
    return read_hex_name(parts[1], entry.target) && stays_inside(entry.target);
  }
  if (parts.size() == 3 && (parts[0] == "replace" || parts[0] == "remove")) {
    entry.kind = parts[0] == "replace" ? Kind::Replaced : Kind::Removed;
    return read_hex_name(parts[1], entry.target) && stays_inside(entry.target) &&
           read_hex_name(parts[2], entry.backup) && stays_inside(entry.backup) && entry.backup != entry.target;
  }
  return false;
}

bool has_backup(Kind kind) { return kind == Kind::Replaced || kind == Kind::Removed; }

// Folders that removals left empty go too, deepest first; a folder with anything in it stays.
// Done before the journal goes, so that an install finished after a kill leaves none behind.
void remove_emptied_folders(const fs::path& launcher_folder, std::span<const JournalStep> steps) {
  std::vector<NativeView> folders;
  for (const JournalStep& step : steps) {
    if (step.kind != Kind::Removed) continue;
    for (NativeView at = step.target; !at.empty();) {
      size_t cut = at.size();
      while (cut > 0 && !platform::is_path_separator(at[cut - 1])) --cut;
      if (cut == 0) break;
      at = at.substr(0, cut - 1);
      folders.push_back(at);
    }
  }
  std::sort(folders.begin(), folders.end(), [](NativeView a, NativeView b) { return a.size() > b.size(); });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (NativeView folder : folders) {
    std::error_code ec;
    fs::remove(join_native(launcher_folder, folder), ec);
  }
}

// A free name ending in ".old" beside the running image, and the image renamed to it.
bool move_own_image_aside(const fs::path& target) {
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = target;
    aside += ".rollback-" + std::to_string(n) + ".old";
    if (platform::query_kind(aside) != platform::PathKind::Absent) continue;
    return platform::move_no_replace(target, aside) == 0;
  }
  return false;
}

}  // namespace

fs::path install_journal_path(const fs::path& launcher_folder) {
  return launcher_folder / in_updates_folder(install_journal_name);
}

bool stays_inside(const fs::path& relative) {
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
  for (const fs::path& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

fs::path join_native(const fs::path& folder, NativeView relative) {
  NativeString text = folder.native();
  if (!text.empty() && !relative.empty() && !platform::is_path_separator(text.back()))
    text += fs::path::preferred_separator;
  text += relative;
  return fs::path(std::move(text));
}

std::string encode_journal_plan(const std::vector<JournalEntry>& entries) {
  return encode_journal_steps(steps_of(entries));
}

std::string encode_journal_steps(std::span<const JournalStep> steps) {
  size_t size = header.size() + 64;
  for (const JournalStep& step : steps) size += 10 + (step.target.size() + step.backup.size()) * digits_per_unit;
  std::string text;
  text.reserve(size);
  text += header;
  for (const JournalStep& step : steps) {
    switch (step.kind) {
      case Kind::Folder:
        text += "folder ";
        append_hex_name(text, step.target);
        break;
      case Kind::NewFile:
        text += "new ";
        append_hex_name(text, step.target);
        break;
      case Kind::Replaced:
      case Kind::Removed:
        text += step.kind == Kind::Replaced ? "replace " : "remove ";
        append_hex_name(text, step.target);
        text += ' ';
        append_hex_name(text, step.backup);
        break;
    }
    text += '\n';
  }
  const uint64_t sum = checksum(text);
  text += "planned " + std::to_string(steps.size()) + " " + hex64(sum) + "\n";
  return text;
}

ReadJournal parse_journal(std::string_view bytes) {
  ReadJournal journal;
  if (bytes.substr(0, header.size()) != header) return journal;
  size_t at = header.size();
  std::vector<JournalEntry> entries;
  for (;;) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return journal;  // cut short before the plan's last line
    const std::string_view line = bytes.substr(at, end - at);
    if (line.substr(0, 8) == "planned ") {
      const std::string expected =
          "planned " + std::to_string(entries.size()) + " " + hex64(checksum(bytes.substr(0, at)));
      if (line != expected) return journal;
      journal.plan_complete = true;
      journal.entries = std::move(entries);
      // Only the commit line may follow; a torn one is no commit.
      journal.committed = bytes.substr(end + 1) == journal_commit_line;
      return journal;
    }
    JournalEntry entry;
    if (!read_entry(line, entry)) return journal;
    entries.push_back(std::move(entry));
    at = end + 1;
  }
}

bool undo_journal(const fs::path& launcher_folder, const std::vector<JournalEntry>& entries) {
  return undo_journal_steps(launcher_folder, steps_of(entries));
}

bool undo_journal_steps(const fs::path& launcher_folder, std::span<const JournalStep> steps) {
  bool complete = true;
  std::set<fs::path> touched;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const fs::path target = join_native(launcher_folder, it->target);
    touched.insert(target.parent_path());
    switch (it->kind) {
      // A removal is undone as a replacement is: whatever stands at the target, the backup holds
      // the old bytes.
      case Kind::Replaced:
      case Kind::Removed: {
        const fs::path backup = join_native(launcher_folder, it->backup);
        if (platform::query_kind(backup) == platform::PathKind::Absent) break;  // never made: target untouched
        // Killed between making the backup and moving the new copy in: both names are the old
        // file, and a rename between two names of one file would do nothing at all.
        if (platform::same_file(backup, target)) {
          if (platform::delete_file(backup) != 0) complete = false;
          break;
        }
        // On Windows the launcher settling the journal may be the new copy itself, whose image
        // cannot be replaced: it is renamed out of the way first, a leftover for the clean-up.
        if (platform::is_own_running_image(target) && !move_own_image_aside(target)) {
          complete = false;
          break;
        }
        if (platform::move_replace(backup, target) != 0) complete = false;
        break;
      }
      case Kind::NewFile:
        if (platform::query_kind(target) == platform::PathKind::File) platform::delete_file(target);
        break;
      case Kind::Folder: {
        std::error_code ec;
        fs::remove(target, ec);  // only when empty: anything else in it stays
        break;
      }
    }
  }
  // An undo that does not reach the disk is done again from the journal, which stays until then;
  // a folder the undo took away (or a file where a folder was to go) has nothing to flush.
  for (const fs::path& folder : touched)
    if (platform::flush_folder(folder) != 0 && platform::query_kind(folder) == platform::PathKind::Folder)
      complete = false;
  return complete;
}

void delete_journal_backups(const fs::path& launcher_folder, const std::vector<JournalEntry>& entries,
                            const fs::path& keep) {
  delete_journal_step_backups(launcher_folder, steps_of(entries), keep);
}

void delete_journal_step_backups(const fs::path& launcher_folder, std::span<const JournalStep> steps,
                                 const fs::path& keep) {
  size_t backups = 0;
  for (const JournalStep& step : steps) backups += has_backup(step.kind);
  // Each deletion waits for the file system to free the old bytes (on a disk mounted with discard,
  // for the device too); most of that wait overlaps when several threads delete. The order does
  // not matter: the install is final, and a deletion cut short is done again from the journal.
  // Each thread takes a run of neighbouring steps at a time, which mostly share a folder, so the
  // threads work in different folders: deletions in one folder wait for each other.
  constexpr size_t run = 64;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t first; (first = next.fetch_add(run)) < steps.size();) {
      for (size_t i = first; i < std::min(first + run, steps.size()); ++i) {
        if (!has_backup(steps[i].kind)) continue;
        const fs::path backup = join_native(launcher_folder, steps[i].backup);
        if (keep.empty() || backup != keep) platform::delete_file(backup);
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<size_t>(7, backups / run);
  helpers.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    std::thread helper;
    if (!start_thread(helper, work)) break;  // fewer helpers, or none: this thread does the rest
    helpers.push_back(std::move(helper));
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  remove_emptied_folders(launcher_folder, steps);
}

size_t journal_file_count(const std::vector<JournalEntry>& entries) {
  size_t count = 0;
  for (const JournalEntry& entry : entries) count += entry.kind == Kind::NewFile || entry.kind == Kind::Replaced;
  return count;
}

bool recover_interrupted_install(const fs::path& launcher_folder) {
  const fs::path path = install_journal_path(launcher_folder);
  if (platform::query_kind(path) == platform::PathKind::Absent) return true;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    // No install writes a link: one planted at the name is no journal, and is never followed.
    log_line("removed a link at the install journal's name");
    return platform::delete_file(path) == 0;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const ReadJournal journal = parse_journal(bytes);
  const std::string count = std::to_string(journal_file_count(journal.entries));
  if (!journal.plan_complete) {
    // Nothing in the folder changes before the whole plan is on the disk.
    log_line("discarded an install journal that was never acted on");
  } else if (journal.committed) {
    delete_journal_backups(launcher_folder, journal.entries);
    log_line("finished an interrupted install (" + count + " files)");
  } else if (undo_journal(launcher_folder, journal.entries)) {
    log_line("rolled back an interrupted install (" + count + " files)");
  } else {
    log_line("could not roll back an interrupted install yet (" + count + " files)");
    return false;
  }
  return platform::delete_file(path) == 0 || platform::query_kind(path) == platform::PathKind::Absent;
}

}  // namespace orvale
