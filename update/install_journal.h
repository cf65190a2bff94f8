#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/native_string.h"

namespace orvale {

// The durable record of one install, in the updates folder. Before anything in the launcher
// folder changes, the whole plan is written and flushed: the folders to make, the files that are
// new, and for each replaced file the backup name its old bytes get. Each step leaves the folder in
// a state from which the plan alone can undo it, so a process killed at any point is rolled back
// at the next start; once every file is in, a "committed" line makes the install final. A file the
// new build no longer has is renamed to its backup name, which is all an undo needs to put it back.
struct JournalEntry {
  enum class Kind { Folder, NewFile, Replaced, Removed };
  Kind kind = Kind::NewFile;
  std::filesystem::path target;  // relative to the launcher folder
  std::filesystem::path backup;  // Replaced and Removed only, relative as well
};

// The same step with its names held elsewhere: a live install keeps the names of thousands of
// files in a few large texts rather than two paths per file.
struct JournalStep {
  JournalEntry::Kind kind = JournalEntry::Kind::NewFile;
  NativeView target;
  NativeView backup;
};

struct ReadJournal {
  bool plan_complete = false;  // the plan arrived whole: the install may have begun
  bool committed = false;      // every file was in and on the disk
  std::vector<JournalEntry> entries;
};

std::filesystem::path install_journal_path(const std::filesystem::path& launcher_folder);

// A name relative to the launcher folder that cannot lead out of it: no root, no "..", and no "."
// either, so that every name an install may write is one its journal reads back.
bool stays_inside(const std::filesystem::path& relative);

// The plan as written, ending in the line that says it is whole.
std::string encode_journal_plan(const std::vector<JournalEntry>& entries);
std::string encode_journal_steps(std::span<const JournalStep> steps);
inline constexpr std::string_view journal_commit_line = "committed\n";

// Reads a journal. Text that is not a whole plan (a write cut short, a damaged or foreign file)
// reads as an incomplete plan, and any entry whose names could lead out of the launcher folder
// makes the whole plan unusable.
ReadJournal parse_journal(std::string_view bytes);

// Puts back what a plan changed, newest step first, judging each step by what is on disk: a
// backup present goes back over its target, a new file present is deleted, a made folder goes
// when empty. Safe to repeat. False when some backup could not be put back.
bool undo_journal(const std::filesystem::path& launcher_folder, const std::vector<JournalEntry>& entries);
bool undo_journal_steps(const std::filesystem::path& launcher_folder, std::span<const JournalStep> steps);

// Deletes the backups of a committed plan, except `keep` (a full path, may be empty).
void delete_journal_backups(const std::filesystem::path& launcher_folder, const std::vector<JournalEntry>& entries,
                            const std::filesystem::path& keep = {});
void delete_journal_step_backups(const std::filesystem::path& launcher_folder, std::span<const JournalStep> steps,
                                 const std::filesystem::path& keep = {});

// `folder` / `relative` without parsing either: the paths of thousands of files are built from
// one folder and many names.
std::filesystem::path join_native(const std::filesystem::path& folder, NativeView relative);

// The number of files a plan installs.
size_t journal_file_count(const std::vector<JournalEntry>& entries);

// Settles a journal that an install killed in its middle left behind: undone before its commit,
// finished after it, with one log line. The caller holds the folder's update lock, so no live
// install owns the journal. True when no journal is left to settle.
bool recover_interrupted_install(const std::filesystem::path& launcher_folder);

}  // namespace orvale
