// The install journal: what a plan reads back as, whole, cut short or damaged, and how the undo and
// the start-up recovery judge each step by what is on disk. Portable: also run under Wine.
#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "log/log.h"
#include "support/temp_dir.h"
#include "update/install_journal.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using Kind = JournalEntry::Kind;
using test::read_file;
using test::write_file;

// Order counts here, since entries are compared index by index. The size check comes first, so
// that b[i] cannot run past the end of the shorter list.
bool same_entries(const std::vector<JournalEntry>& a, const std::vector<JournalEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].target != b[i].target || a[i].backup != b[i].backup) return false;
  return true;
}

// One sample plan with all four kinds. The made folder stands before the file that goes into it,
// and the names carry what an encoding could lose: blanks, a subfolder, a numbered backup and
// letters outside ASCII.
const std::vector<JournalEntry> plan = {
    {Kind::Folder, fs::path("data") / "new", {}},
    {Kind::NewFile, fs::path("data") / "new" / "a file with blanks.bin", {}},
    {Kind::Replaced, "orvale", "orvale.old"},
    {Kind::Replaced, fs::path("data") / "pak0.bin", fs::path("data") / "pak0.bin.3.old"},
    {Kind::NewFile, fs::path(u8"d\u00e9j\u00e0 vu.txt"), {}},
    {Kind::Removed, fs::path("data") / "gone.bin", fs::path("data") / "gone.bin.old"},
};

TEST(InstallJournal, AWholePlanReadsBackAsWrittenAndTheCommitLineMakesItFinal) {
  const std::string text = encode_journal_plan(plan);
  ReadJournal read = parse_journal(text);
  EXPECT_TRUE(read.plan_complete);
  EXPECT_FALSE(read.committed);
  EXPECT_TRUE(same_entries(read.entries, plan));
  // Six entries but four files: two new ones and two replaced ones. The made folder and the
  // removed file do not count.
  EXPECT_EQ(journal_file_count(read.entries), 4u);

  // The commit is plain text appended behind the plan, so an install can be made final without
  // rewriting what is already in the journal.
  read = parse_journal(text + std::string(journal_commit_line));
  EXPECT_TRUE(read.plan_complete && read.committed);
  // An empty plan is a plan too (an archive of nothing to install).
  EXPECT_TRUE(parse_journal(encode_journal_plan({})).plan_complete);
}

TEST(InstallJournal, APlanCutShortAnywhereIsNoPlanAndATornCommitNoCommit) {
  const std::string text = encode_journal_plan(plan);
  // The loop runs from the empty text to the plan without its last byte, so even that one missing
  // byte must be noticed.
  for (size_t length = 0; length < text.size(); ++length)
    EXPECT_FALSE(parse_journal(text.substr(0, length)).plan_complete) << length;
  const std::string commit(journal_commit_line);
  // Length 0 is the plan alone. A torn commit must leave the plan itself usable, because the
  // roll-back needs its entries.
  for (size_t length = 0; length < commit.size(); ++length) {
    const ReadJournal read = parse_journal(text + commit.substr(0, length));
    EXPECT_TRUE(read.plan_complete);
    EXPECT_FALSE(read.committed) << length;
  }
  // The commit counts only when nothing follows it: one stray byte behind a whole commit line
  // cancels it.
  EXPECT_FALSE(parse_journal(text + commit + "x").committed);
}

TEST(InstallJournal, AnyDamagedByteMakesThePlanUnusable) {
  const std::string text = encode_journal_plan(plan);
  for (size_t at = 0; at < text.size(); ++at) {
    // '0' and 'f' are hex digits too, so a changed digit can still look well formed; a blank or a
    // line break can shift where a field or a line ends.
    for (const char replacement : {'\0', '0', 'f', ' ', '\n'}) {
      // Where the byte already has this value the text would stay undamaged and rightly read back
      // as complete.
      if (text[at] == replacement) continue;
      std::string damaged = text;
      damaged[at] = replacement;
      EXPECT_FALSE(parse_journal(damaged).plan_complete) << "byte " << at << " as " << int(replacement);
    }
  }
}

TEST(InstallJournal, NamesThatLeadOutOfTheLauncherFolderMakeThePlanUnusable) {
  // A step above the folder, a path that goes down one and up two (a/../../b ends beside the
  // folder), an absolute path, the folder itself and an empty name.
  const std::vector<fs::path> names = {fs::path("..") / "outside", fs::path("a") / ".." / ".." / "b",
                                       fs::current_path() / "x", fs::path("."), fs::path()};
  for (const fs::path& name : names) {
    EXPECT_FALSE(parse_journal(encode_journal_plan({{Kind::NewFile, name, {}}})).plan_complete) << name;
    // The backup name is held to the same rule as the target, since the undo moves and deletes
    // files by both.
    EXPECT_FALSE(parse_journal(encode_journal_plan({{Kind::Replaced, "a", name}})).plan_complete) << name;
  }
  // With one name for both, the disk could not show whether the old file had been set aside.
  EXPECT_FALSE(parse_journal(encode_journal_plan({{Kind::Replaced, "a", "a"}})).plan_complete);
  EXPECT_FALSE(parse_journal(encode_journal_plan({{Kind::Removed, "a", "a"}})).plan_complete);
  EXPECT_FALSE(parse_journal("not a journal\nplanned 0 0000000000000000\n").plan_complete);
}

// Gives each test an empty launcher folder with its updates folder, and a log of its own beside
// that folder, so that log lines can be checked exactly.
class JournalUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(updates_folder_path(folder));
    open_log(dir / log_file_name);
  }
  void file(const fs::path& relative, const std::string& bytes) { write_file(folder / relative, bytes); }
  // A missing file gets a text of its own, which keeps it apart from an empty one.
  std::string content(const fs::path& relative) const {
    return fs::exists(folder / relative) ? read_file(folder / relative) : "(absent)";
  }
  test::TempDir dir;
  // Built from dir, so it must stay declared after it.
  fs::path folder = dir / "launcher";
};

// Every state a replaced file can be in when the process stops, undone to the old file alone.
TEST_F(JournalUndo, EachStepIsJudgedByWhatIsOnDisk) {
  file("not-yet.bin", "old 1");  // killed before its backup was made
  file("linked.bin", "old 2");   // killed between the backup and the move in
  // Both names now lead to the same bytes, so the target is still the old file and only the extra
  // name has to go.
  fs::create_hard_link(folder / "linked.bin", folder / "linked.bin.old");
  file("moved-in.bin", "new 3");  // killed after the move in
  file("moved-in.bin.old", "old 3");
  file("moved-aside.bin.old", "old 4");  // moved aside, killed before the move in
  file("data/new/fresh.bin", "new 5");   // a new file moved in
  file("data/kept/mine.txt", "the player's");  // a made folder that now holds something else
  file("removed.bin.old", "old 6");            // a file the new build no longer has, taken away
  file("not-yet-removed.bin", "old 7");        // killed before it was taken away
  // Folders are listed before what lies in them, so the undo cannot remove them in this order:
  // data/new is empty only once fresh.bin is gone.
  const std::vector<JournalEntry> entries = {
      {Kind::Replaced, "not-yet.bin", "not-yet.bin.old"},
      {Kind::Replaced, "linked.bin", "linked.bin.old"},
      {Kind::Replaced, "moved-in.bin", "moved-in.bin.old"},
      {Kind::Replaced, "moved-aside.bin", "moved-aside.bin.old"},
      {Kind::Folder, "data", {}},
      {Kind::Folder, fs::path("data") / "new", {}},
      {Kind::Folder, fs::path("data") / "kept", {}},
      {Kind::NewFile, fs::path("data") / "new" / "fresh.bin", {}},
      {Kind::NewFile, fs::path("data") / "new" / "never-moved-in.bin", {}},
      {Kind::Removed, "removed.bin", "removed.bin.old"},
      {Kind::Removed, "not-yet-removed.bin", "not-yet-removed.bin.old"},
  };
  // After the first pass each replaced file looks as not-yet.bin did, a target without a backup.
  // That must be read as the old file still in place, never as a new one to delete.
  for (int pass = 0; pass < 2; ++pass) {  // repeating the undo changes nothing
    ASSERT_TRUE(undo_journal(folder, entries));
    EXPECT_EQ(content("not-yet.bin"), "old 1");
    EXPECT_EQ(content("linked.bin"), "old 2");
    EXPECT_EQ(content("moved-in.bin"), "old 3");
    EXPECT_EQ(content("moved-aside.bin"), "old 4");
    EXPECT_EQ(content("removed.bin"), "old 6");
    EXPECT_EQ(content("not-yet-removed.bin"), "old 7");
    for (const char* backup : {"not-yet.bin.old", "linked.bin.old", "moved-in.bin.old", "moved-aside.bin.old",
                               "removed.bin.old", "not-yet-removed.bin.old"})
      EXPECT_FALSE(fs::exists(folder / backup)) << backup;
    // never-moved-in.bin was never there, which must not count as a failure; data/kept stays
    // because it is not empty.
    EXPECT_FALSE(fs::exists(folder / "data" / "new"));
    EXPECT_EQ(content("data/kept/mine.txt"), "the player's");
  }
}

struct RecoveryCase {
  const char* name;
  std::string journal_tail;  // after the plan
  // False cuts the last five bytes off the plan before the tail is added.
  bool whole_plan;
  std::string expected_target, expected_log;
  bool backup_left;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace; otherwise a
// failure would print the struct's raw bytes.
void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

// JournalUndo is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class StartUpRecovery : public JournalUndo, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(StartUpRecovery, SettlesTheJournalOnceWithOneLogLine) {
  const RecoveryCase& c = GetParam();
  // The disk looks the same in each case, with every move done and the backup still there. Only
  // the journal decides: no commit brings "old" back, a commit keeps "new" and drops the backup,
  // and a cut plan leaves both files alone.
  file("orvale", "new");
  file("orvale.old", "old");
  file("added.bin", "new file");
  const std::vector<JournalEntry> entries = {{Kind::Replaced, "orvale", "orvale.old"}, {Kind::NewFile, "added.bin", {}}};
  std::string text = encode_journal_plan(entries);
  if (!c.whole_plan) text.resize(text.size() - 5);
  write_file(install_journal_path(folder), text + c.journal_tail);

  EXPECT_TRUE(recover_interrupted_install(folder));
  EXPECT_EQ(content("orvale"), c.expected_target);
  EXPECT_EQ(fs::exists(folder / "orvale.old"), c.backup_left);
  EXPECT_FALSE(fs::exists(install_journal_path(folder)));
  const std::string log = read_file(dir / log_file_name);
  EXPECT_NE(log.find("  " + c.expected_log), std::string::npos) << log;
  // Settled once: the next start finds nothing to do.
  EXPECT_TRUE(recover_interrupted_install(folder));
  // The whole log is compared, so a second line of whatever wording fails the test.
  EXPECT_EQ(read_file(dir / log_file_name), log);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Journal, StartUpRecovery,
    ::testing::Values(
        RecoveryCase{"before_the_commit", "", true, "old", "rolled back an interrupted install (2 files)", false},
        RecoveryCase{"after_the_commit", std::string(journal_commit_line), true, "new",
                     "finished an interrupted install (2 files)", false},
        // Nothing in the folder changes before the whole plan is on the disk.
        RecoveryCase{"plan_cut_short", "", false, "new", "discarded an install journal that was never acted on", true}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The ordinary start: success is reported and the log stays empty.
TEST_F(JournalUndo, NoJournalIsNothingToDo) {
  EXPECT_TRUE(recover_interrupted_install(folder));
  EXPECT_EQ(read_file(dir / log_file_name), "");
}

}  // namespace
}  // namespace orvale
