/*
 * Installs staged files into a live folder through install_files and checks that the folder ends
 * up either updated or just as it was. A live file is first moved aside to a backup name ending in
 * .old, then the staged one is moved in; a journal records the commit, and a finished install
 * leaves neither backups nor journal. The main fixture makes both folders and holds the update
 * lock around each install. Failures come from injected faults, from obstacles in the tree and
 * from small or second file systems, and snapshots taken before and after are compared.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "archive/archive_messages.h"
#include "core/launcher_paths.h"
#include "launcher/cleanup.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "update/file_swap.h"
#include "update/install_journal.h"
#include "update/update_lock.h"
#include "update/update_messages.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::snapshot_tree;
using test::write_file;

// chmod after the write sets the exact mode whatever the umask is. Callers count on write_file to
// make missing parent folders.
void write_with_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
  write_file(path, bytes);
  ::chmod(path.c_str(), mode);
}

// Fixture with a live folder `target` and a folder `staging` for the new files. The log is kept in
// `dir` beside `target`, so log lines written during an install do not show up as changes in a
// snapshot of `target`.
class FileSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(target);
    fs::create_directories(staging);
    open_log(dir / log_file_name);
    // The lock file is part of the folder from the first run on; every "as before" includes it.
    platform::FileLock lock;
    // The lock is local and let go when SetUp returns; otherwise install() below could not acquire
    // it.
    ASSERT_EQ(take_update_lock(target, lock), platform::FileLock::Result::Acquired);
  }
  // The injected fault is set through a free function and outlives the fixture, so it is switched
  // off here before another test moves files.
  void TearDown() override { platform::inject_move_failure(0, 0); }

  void live(const std::string& relative, std::string_view bytes, mode_t mode = 0644) {
    write_with_mode(target / relative, bytes, mode);
  }
  void stage(const std::string& relative, std::string_view bytes, mode_t mode = 0644) {
    write_with_mode(staging / relative, bytes, mode);
  }
  // As an update run does it: holding the folder's lock.
  bool install(const std::vector<fs::path>& written, const InstallOptions& options = {}) {
    // EXPECT is used because an ASSERT can only return from a void function. The lock lives until
    // install_files has returned, so it covers the undoing of a failed install too.
    platform::FileLock lock;
    EXPECT_EQ(take_update_lock(target, lock), platform::FileLock::Result::Acquired);
    return install_files(target, staging, written, message, options);
  }
  std::string log() const { return read_file(dir / log_file_name); }

  // Must stay the first member: the two paths below are built from it in declaration order.
  test::TempDir dir;
  fs::path target = dir / "launcher";
  fs::path staging = staging_folder_path(dir.path(), "game");
  std::string message;
};

// Five files, each staged with new bytes and a different mode; `existing` of them are live.
struct Scenario {
  const char* name;
  std::vector<std::string> files;
  // Runs parallel to `files`: existing[i] tells whether files[i] is live before the install, so
  // both need the same length.
  std::vector<bool> existing;
};

const Scenario all_live{"all_live",
                        {"Launcher", "orvale", "data/pak0.bin", "data/pak1.bin", "readme.txt"},
                        {true, true, true, true, true}};
// Only indexes 0 and 3 are live. The folders data/new/deep are missing from the live tree, so an
// install has to make them and a failed one has to take them away again.
const Scenario some_new{"some_new",
                        {"Launcher", "orvale", "data/new/deep/pak2.bin", "data/pak0.bin", "readme.txt"},
                        {true, false, false, true, false}};

enum class Step { MoveAside, MoveIn };

struct FaultCase {
  // A pointer is enough, since the scenarios are namespace-scope constants that outlive the tests.
  const Scenario* scenario;
  Step step;
  int position;  // 1-based among the calls of that step
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.scenario->name << (c.step == Step::MoveAside ? " move aside " : " move in ") << c.position;
}

// Serves TEST_P and also a plain TEST_F below. GetParam() has a value only in the TEST_P, which is
// why prepare() takes the scenario as an argument.
class FaultAtEveryPosition : public FileSwap, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void prepare(const Scenario& scenario) {
    live("notes.txt", "not part of the update");
    live("data/keep.bin", "keep");
    for (size_t i = 0; i < scenario.files.size(); ++i) {
      // Live modes are 0755 for index 0 and 0640 for the rest, staged ones 0755 for indexes 0 and
      // 1 and 0644 for the rest. A mode wrongly kept from the live file therefore shows at index 1
      // (0640 against 0755) and above.
      if (scenario.existing[i]) live(scenario.files[i], "old " + scenario.files[i], i == 0 ? 0755 : 0640);
      stage(scenario.files[i], "new " + scenario.files[i], i < 2 ? 0755 : 0644);
      // The install gets the files in scenario order; working out the failed file from a position
      // depends on that.
      written.push_back(scenario.files[i]);
    }
  }
  std::vector<fs::path> written;
};

TEST_P(FaultAtEveryPosition, LeavesTheFolderExactlyAsBefore) {
  const FaultCase& c = GetParam();
  prepare(*c.scenario);
  const test::TreeSnapshot before = snapshot_tree(target);

  // Armed only after the tree is set up and the snapshot taken. The first argument counts moves
  // aside, the second moves in, and 0 leaves that step alone.
  if (c.step == Step::MoveAside)
    platform::inject_move_failure(c.position, 0);
  else
    platform::inject_move_failure(0, c.position);
  EXPECT_FALSE(install(written));

  EXPECT_EQ(snapshot_tree(target), before);
  // Which file failed: the n-th moved aside is the n-th live one; every file is moved in.
  std::vector<std::string> candidates;
  // For some_new and the second move aside, the candidates are Launcher and data/pak0.bin, so
  // data/pak0.bin must be named. For its third move in, all five are candidates and
  // data/new/deep/pak2.bin is the one.
  for (size_t i = 0; i < c.scenario->files.size(); ++i)
    if (c.step == Step::MoveIn || c.scenario->existing[i]) candidates.push_back(c.scenario->files[i]);
  // at() throws on a position outside the candidates, so a wrong case fails instead of reading
  // past the end.
  const std::string failed = candidates.at(static_cast<size_t>(c.position - 1));
  if (c.step == Step::MoveAside) {
    EXPECT_EQ(message, update_messages::cannot_replace(failed));
    // The injected failure reports errno 5, which is EIO.
    EXPECT_NE(log().find("could not move aside " + (target / failed).string() + " (errno 5)"), std::string::npos);
  } else {
    EXPECT_EQ(message, update_messages::cannot_install(failed));
    EXPECT_NE(log().find("could not move in " + (target / failed).string() + " (errno 5)"), std::string::npos);
  }
}

// Gives 17 cases: five positions for three scenario and step pairs, then two more. A position
// beyond the number of moves would never fire, and the install would succeed.
std::vector<FaultCase> every_fault() {
  std::vector<FaultCase> cases;
  for (int position = 1; position <= 5; ++position) {
    cases.push_back({&all_live, Step::MoveAside, position});
    cases.push_back({&all_live, Step::MoveIn, position});
    cases.push_back({&some_new, Step::MoveIn, position});
  }
  // some_new has two live files to move aside.
  cases.push_back({&some_new, Step::MoveAside, 1});
  cases.push_back({&some_new, Step::MoveAside, 2});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Install, FaultAtEveryPosition, ::testing::ValuesIn(every_fault()),
                         [](const auto& test_info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, as in some_new_in_3.
                           return std::string(test_info.param.scenario->name) +
                                  (test_info.param.step == Step::MoveAside ? "_aside_" : "_in_") +
                                  std::to_string(test_info.param.position);
                         });

TEST_F(FaultAtEveryPosition, WithoutFaultsInstallsEveryFileWithItsModeAndDeletesTheBackups) {
  prepare(some_new);
  ASSERT_TRUE(install(written)) << message;
  for (size_t i = 0; i < some_new.files.size(); ++i) {
    EXPECT_EQ(read_file(target / some_new.files[i]), "new " + some_new.files[i]);
    EXPECT_EQ(test::file_mode(target / some_new.files[i]), i < 2 ? 0755u : 0644u);
    // The staged file is used up by the install, not left behind as a second copy.
    EXPECT_FALSE(fs::exists(staging / some_new.files[i]));
  }
  EXPECT_EQ(read_file(target / "notes.txt"), "not part of the update");
  EXPECT_TRUE(test::backups_below(target).empty());
}

// Hundreds of files in dozens of folders take the ways meant for whole games (one flush per
// volume), including a folder that is a link to one on another file system.
TEST_F(FileSwap, ManyFilesInManyFoldersAreAllInstalledWithNoBackupLeft) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path elsewhere = fs::path("/dev/shm") / ("orvale-swap-" + std::to_string(::getpid()));
  fs::remove_all(elsewhere);
  const bool linked = fs::create_directories(elsewhere / "pak");
  if (linked) fs::create_directory_symlink(elsewhere, target / "linked");
  std::vector<fs::path> written;
  for (int folder = 0; folder < 40; ++folder) {
    // Only folder 0 goes through the link. In all 40 * 8 = 320 files are installed, and the
    // even-numbered ones, 160, have a live file that needs a backup.
    const fs::path relative = (folder == 0 && linked) ? fs::path("linked") / "pak"
                                                      : fs::path("data") / std::to_string(folder);
    for (int file = 0; file < 8; ++file) {
      const fs::path name = relative / ("f" + std::to_string(file) + ".bin");
      if (file % 2 == 0) live(name.string(), "old " + name.string());
      stage(name.string(), "new " + name.string());
      written.push_back(name);
    }
  }
  ASSERT_TRUE(install(written)) << message;
  for (const fs::path& name : written) EXPECT_EQ(read_file(target / name), "new " + name.string()) << name;
  EXPECT_TRUE(test::backups_below(target).empty());
  if (linked) {
    // Checked by its own path too, so the result does not hang on whether backups_below follows
    // links.
    EXPECT_TRUE(test::backups_below(elsewhere).empty());
  }
  EXPECT_FALSE(fs::exists(install_journal_path(target)));
  fs::remove_all(elsewhere);
}

// The caller's clear-up runs once, when the commit is on the disk and every file is in, and
// never for an install that fails.
TEST_F(FileSwap, TheClearUpOnceFinalRunsOnceAfterTheCommitAndNeverAfterAFailure) {
  live("a.bin", "live a");
  stage("a.bin", "new a");
  stage("data/b.bin", "new b");
  int runs = 0;
  std::string seen;
  InstallOptions options;
  // Reads the journal and the files back from the disk, so `seen` records the state at the moment
  // of the call: the journal must still exist, be marked committed, and both new files must be in
  // place.
  options.once_final = [&] {
    ++runs;
    const ReadJournal journal = parse_journal(read_file(install_journal_path(target)));
    seen = read_file(target / "a.bin") + ", " + read_file(target / "data/b.bin") +
           (journal.committed ? ", committed" : ", not committed");
  };
  // The third name was never staged, so the install fails with work already done and has to undo
  // it without calling once_final.
  EXPECT_FALSE(install({"a.bin", "data/b.bin", "never-staged.bin"}, options));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(read_file(target / "a.bin"), "live a");
  stage("a.bin", "new a");  // the failed install used up what it had moved in
  stage("data/b.bin", "new b");
  ASSERT_TRUE(install({"a.bin", "data/b.bin"}, options)) << message;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, "new a, new b, committed");
}

// Failures the file system produces by itself.
TEST_F(FileSwap, AFolderWhereAFileGoesIsLeftAloneAndEverythingUndone) {
  live("a.txt", "old a");
  fs::create_directories(target / "data" / "pak1.bin" / "inside");
  live("data/pak1.bin/inside/file", "user data");
  stage("a.txt", "new a");
  stage("data/pak1.bin", "new pak");
  stage("z.txt", "new z");
  const auto before = snapshot_tree(target);

  // a.txt comes before the obstacle and z.txt after it, so the failure falls in the middle of the
  // list. The folder's contents must survive as well, which the snapshot checks.
  EXPECT_FALSE(install({"a.txt", "data/pak1.bin", "z.txt"}));
  EXPECT_EQ(message, update_messages::cannot_replace("data/pak1.bin"));
  EXPECT_EQ(snapshot_tree(target), before);
  // errno 21 is EISDIR: the folder is refused as something to back up.
  EXPECT_NE(log().find("could not move aside " + (target / "data/pak1.bin").string() + " (errno 21)"),
            std::string::npos);
}

TEST_F(FileSwap, AFileWhereAFolderGoesFailsTheMoveInAndEverythingIsUndone) {
  live("a.txt", "old a");
  live("data", "a file named like the folder");
  stage("a.txt", "new a");
  stage("b.txt", "new b");
  stage("data/x.bin", "x");
  const auto before = snapshot_tree(target);

  EXPECT_FALSE(install({"a.txt", "b.txt", "data/x.bin"}));
  // Nothing can exist below a plain file, so data/x.bin needs no backup and the fault first shows
  // when it is moved in. Hence cannot_install and not cannot_replace.
  EXPECT_EQ(message, update_messages::cannot_install("data/x.bin"));
  EXPECT_EQ(snapshot_tree(target), before);
}

TEST_F(FileSwap, AListedFileMissingFromStagingFailsTheMoveIn) {
  live("a.txt", "old a");
  stage("a.txt", "new a");
  const auto before = snapshot_tree(target);
  EXPECT_FALSE(install({"a.txt", "sub/never-staged.bin"}));
  EXPECT_EQ(message, update_messages::cannot_install("sub/never-staged.bin"));
  EXPECT_EQ(snapshot_tree(target), before);
}

// A target whose existence cannot be told is treated as live: it is never replaced without a backup.
TEST_F(FileSwap, ATargetOfUnknownExistenceGetsABackupFirst) {
  // The link points to itself, so a lookup through it fails with too many levels of links, which
  // tells neither that x.bin exists nor that it does not.
  fs::create_directory_symlink("loop", target / "loop");
  stage("loop/x.bin", "x");
  ASSERT_EQ(platform::query_existence(target / "loop" / "x.bin"), platform::Existence::Unknown);
  EXPECT_FALSE(install({"loop/x.bin"}));
  // This message belongs to the move aside, which shows that a backup was tried before anything
  // was moved in.
  EXPECT_EQ(message, update_messages::cannot_replace("loop/x.bin"));
}

TEST_F(FileSwap, AnOlderBackupIsDeletedAndItsNameReused) {
  live("a.bin", "live");
  live("a.bin.old", "backup of an earlier update");
  stage("a.bin", "new");
  ASSERT_TRUE(install({"a.bin"})) << message;
  EXPECT_EQ(read_file(target / "a.bin"), "new");
  EXPECT_FALSE(fs::exists(target / "a.bin.old"));
  EXPECT_FALSE(fs::exists(target / "a.bin.1.old"));
}

TEST_F(FileSwap, UndeletableBackupNamesAreSkippedWithNumberedNames) {
  // Folders cannot be deleted as backups, which is as good as a locked file here.
  live("a.bin", "live");
  live("a.bin.old/kept", "1");
  live("a.bin.1.old/kept", "2");
  // The install tries a.bin.old, then a.bin.1.old, and can clear neither, then deletes this file
  // and uses its name for the backup. That backup goes at the end, and a.bin.3.old is never
  // needed.
  live("a.bin.2.old", "deletable");
  stage("a.bin", "new");
  ASSERT_TRUE(install({"a.bin"})) << message;
  EXPECT_EQ(read_file(target / "a.bin"), "new");
  EXPECT_EQ(read_file(target / "a.bin.old/kept"), "1");
  EXPECT_EQ(read_file(target / "a.bin.1.old/kept"), "2");
  EXPECT_FALSE(fs::exists(target / "a.bin.2.old"));
  EXPECT_FALSE(fs::exists(target / "a.bin.3.old"));
}

TEST_F(FileSwap, UndeletableBackupNamesAreRestoredFromTheNumberedOneOnFailure) {
  live("a.bin", "live");
  live("a.bin.old/kept", "1");
  stage("a.bin", "new");
  const auto before = snapshot_tree(target);
  // The backup is at a.bin.1.old when the move in fails, so undoing must remember the name really
  // used and not assume a.bin.old.
  platform::inject_move_failure(0, 1);
  EXPECT_FALSE(install({"a.bin"}));
  EXPECT_EQ(snapshot_tree(target), before);
}

TEST_F(FileSwap, ANameThisInstallWritesIsNeverUsedAsABackup) {
  // Both orders are tried because the choice of a backup name has to look at the whole list,
  // including names whose turn has not come yet.
  for (const std::vector<fs::path>& order :
       {std::vector<fs::path>{"a.bin", "a.bin.old"}, std::vector<fs::path>{"a.bin.old", "a.bin"}}) {
    live("a.bin", "live");
    // The first round leaves an installed a.bin.old; without this the second round would start
    // from a different tree.
    fs::remove(target / "a.bin.old");
    stage("a.bin", "new a");
    stage("a.bin.old", "a file that happens to end in .old");
    ASSERT_TRUE(install(order)) << message;
    EXPECT_EQ(read_file(target / "a.bin"), "new a");
    EXPECT_EQ(read_file(target / "a.bin.old"), "a file that happens to end in .old");
    EXPECT_FALSE(fs::exists(target / "a.bin.1.old"));
  }
}

// An archive with two members of one name stages the later one; the name is installed once.
TEST_F(FileSwap, ARepeatedNameIsInstalledOnce) {
  live("a.bin", "live a");
  live("b.bin", "live b");
  stage("a.bin", "later member a");
  stage("b.bin", "new b");
  // The first a.bin uses up the staged file, so handling the name again would find nothing to move
  // in and fail the install.
  ASSERT_TRUE(install({"a.bin", "b.bin", "a.bin"})) << message;
  EXPECT_EQ(read_file(target / "a.bin"), "later member a");
  EXPECT_EQ(read_file(target / "b.bin"), "new b");
  EXPECT_FALSE(fs::exists(target / "a.bin.old"));
}

TEST_F(FileSwap, ARepeatedNameNeverLosesTheLiveFileWhenALaterFileFails) {
  live("a.bin", "live a");
  live("b.bin", "live b");
  stage("a.bin", "later member a");
  stage("b.bin", "new b");
  const auto before = snapshot_tree(target);
  // Were a.bin handled twice, its second move aside would clear a.bin.old to reuse the name, and
  // that backup holds the only copy of "live a". The last name then forces the undo that needs it.
  EXPECT_FALSE(install({"a.bin", "b.bin", "a.bin", "never-staged.bin"}));
  EXPECT_EQ(snapshot_tree(target), before);
}

TEST_F(FileSwap, NamesDifferingOnlyInCaseAreDifferentFilesHere) {
  live("a.bin", "live a");
  live("A.bin", "live A");
  stage("a.bin", "new a");
  stage("A.bin", "new A");
  // The check for repeated names must not fold case here, or one of the two would be skipped as
  // already installed.
  ASSERT_TRUE(install({"A.bin", "a.bin"})) << message;
  EXPECT_EQ(read_file(target / "a.bin"), "new a");
  EXPECT_EQ(read_file(target / "A.bin"), "new A");
  EXPECT_TRUE(test::backups_below(target).empty());
}

TEST_F(FileSwap, TheTopLevelSettingsFileIsNeverInstalled) {
  const std::string settings(settings_file_name);
  live(settings, "[ui]\nfullscreen = true\n");
  stage(settings, "[ui]\nfullscreen = false\n");
  const auto before = snapshot_tree(target);
  // Skipping the settings file counts as success, and the staged copy stays where it is.
  ASSERT_TRUE(install({settings})) << message;
  EXPECT_EQ(snapshot_tree(target), before);
  EXPECT_EQ(read_file(staging / settings_file_name), "[ui]\nfullscreen = false\n");

  fs::remove(target / settings_file_name);
  // The rule holds without a live settings file too: the staged one is not put in as a first
  // version.
  ASSERT_TRUE(install({settings})) << message;
  EXPECT_FALSE(fs::exists(target / settings_file_name));
}

TEST_F(FileSwap, OtherSettingsFileNamesAreInstalled) {
  const std::string name(settings_file_name);
  // toupper returns an int, so the cast is needed to join it to the string as a character.
  const std::string in_subfolder = "config/" + name, capitalised = char(std::toupper(name[0])) + name.substr(1),
                    longer = name + ".txt";
  stage(in_subfolder, "in a subfolder");
  stage(capitalised, "other letter case");
  stage(longer, "longer name");
  ASSERT_TRUE(install({in_subfolder, capitalised, longer})) << message;
  EXPECT_EQ(read_file(target / in_subfolder), "in a subfolder");
  EXPECT_EQ(read_file(target / capitalised), "other letter case");
  EXPECT_EQ(read_file(target / longer), "longer name");
}

TEST_F(FileSwap, APathLeadingOutOfTheFolderIsRefusedBeforeAnythingMoves) {
  live("a.bin", "live a");
  stage("a.bin", "new a");
  // Staged so that sub/./a.bin leads to a real file; that path is then refused for its spelling
  // alone.
  stage("sub/a.bin", "new sub/a");
  write_file(dir / "outside.bin", "outside");
  const auto before = snapshot_tree(target);
  // A "." component leads nowhere, but no journal could be read back with it after a kill.
  for (const fs::path& bad : {fs::path("../outside.bin"), fs::path("sub/../../outside.bin"),
                              fs::path(dir / "outside.bin"), fs::path("sub/./a.bin")}) {
    // a.bin is valid and comes first, yet it must still be in staging afterwards: the whole list
    // is checked before the first move.
    EXPECT_FALSE(install({"a.bin", bad}));
    EXPECT_EQ(message, update_messages::cannot_install(bad.string()));
    EXPECT_EQ(snapshot_tree(target), before);
    EXPECT_EQ(read_file(dir / "outside.bin"), "outside");
    EXPECT_EQ(read_file(staging / "a.bin"), "new a");
  }
}

// Files the new build no longer has go in the same step; nothing an install may not write goes,
// nor a file it writes, and a folder the removals empty goes with them.
TEST_F(FileSwap, FilesTheNewBuildNoLongerHasAreRemovedWithTheInstall) {
  live("a.bin", "old a");
  stage("a.bin", "new a");
  live("data/old.bin", "old data");
  live("data/kept.bin", "kept");
  live("gone/deep/only.bin", "the only file here");
  live(std::string(settings_file_name), "[ui]\n");
  live("Launcher", "launcher", 0755);
  live("CMakeCache.txt", "not a build folder");
  // Only the first two may go. absent.bin is already gone and must not count as a failure, a.bin
  // is written by this same install, and the other four are files an install has to leave alone.
  const std::vector<fs::path> remove = {"data/old.bin",
                                        "gone/deep/only.bin",
                                        "absent.bin",
                                        "a.bin",
                                        fs::path(settings_file_name),
                                        "Launcher",
                                        "CMakeCache.txt",
                                        fs::path(updates_folder_name) / update_lock_name};
  InstallOptions options;
  options.game_update = true;
  options.remove = remove;
  ASSERT_TRUE(install({"a.bin"}, options)) << message;
  EXPECT_EQ(read_file(target / "a.bin"), "new a");
  EXPECT_FALSE(fs::exists(target / "data" / "old.bin"));
  EXPECT_EQ(read_file(target / "data" / "kept.bin"), "kept");
  EXPECT_FALSE(fs::exists(target / "gone")) << "emptied folders go too";
  for (const char* stays : {"orvale.toml", "Launcher", "CMakeCache.txt", "updates/update.lock"})
    EXPECT_TRUE(fs::exists(target / stays)) << stays;
  EXPECT_TRUE(test::backups_below(target).empty());
  EXPECT_FALSE(fs::exists(install_journal_path(target)));
}

TEST_F(FileSwap, ARemovalThatFailsPutsEverythingBack) {
  live("data/one.bin", "one");
  live("data/two.bin", "two");
  const auto before = snapshot_tree(target);
  InstallOptions options;
  // With the fault at position 2, data/one.bin is already aside and a.bin already in, so undoing
  // has to restore a removal and take out a new file.
  options.remove = {"data/one.bin", "data/two.bin"};
  // a.bin is new, so the only moves aside are the removals, after every file is in.
  for (int position = 1; position <= 2; ++position) {
    stage("a.bin", "new a");  // a failed install has used up what was staged
    platform::inject_move_failure(position, 0);
    EXPECT_FALSE(install({"a.bin"}, options));
    const std::string failed = position == 1 ? "data/one.bin" : "data/two.bin";
    EXPECT_EQ(message, update_messages::cannot_replace(failed)) << position;
    EXPECT_EQ(snapshot_tree(target), before) << position;
  }
}

// Staging on another file system: the move in becomes a copy, with the mode, and no leftovers.
class AcrossFileSystems : public FileSwap {
 protected:
  // The base SetUp comes first because it makes `target`, whose device number is compared here. A
  // rename cannot cross devices, so differing numbers are what force the copy.
  void SetUp() override {
    FileSwap::SetUp();
    struct stat a {}, b {};
    if (::stat("/dev/shm", &b) != 0 || ::stat(target.c_str(), &a) != 0 || a.st_dev == b.st_dev)
      GTEST_SKIP() << "no second file system at /dev/shm";
    other = fs::path("/dev/shm") / ("orvale-other-volume-" + std::to_string(::getpid()));
    fs::remove_all(other);
    fs::create_directories(other);
    staging = other;
  }
  void TearDown() override {
    FileSwap::TearDown();
    // TearDown runs even when SetUp skipped the test, and then `other` was never set.
    if (!other.empty()) fs::remove_all(other);
  }
  fs::path other;
};

TEST_F(AcrossFileSystems, CopiesInKeepingTheModeAndRemovesTheStagedFile) {
  live("Launcher", "old launcher", 0755);
  stage("Launcher", "new launcher", 0755);
  stage("data/x.bin", "x", 0644);
  ASSERT_TRUE(install({"Launcher", "data/x.bin"})) << message;
  EXPECT_EQ(read_file(target / "Launcher"), "new launcher");
  EXPECT_EQ(test::file_mode(target / "Launcher"), 0755u);
  EXPECT_EQ(read_file(target / "data/x.bin"), "x");
  EXPECT_FALSE(fs::exists(staging / "Launcher"));
  // Copying goes through a name containing .partial; none may remain once the file is in.
  for (const auto& entry : fs::recursive_directory_iterator(target))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// A staged FIFO holds the install in the middle of its cross-device copy, after the live file was
// moved aside: the clean-up must not take that backup.
TEST_F(AcrossFileSystems, TheLeftoverCleanupKeepsClearOfARunningInstall) {
  live("Launcher", "old launcher", 0755);
  ASSERT_EQ(::mkfifo((staging / "Launcher").c_str(), 0644), 0);
  const auto before = snapshot_tree(target);

  // Starts as true so that the check for false below proves the thread stored the install's
  // result.
  bool result = true;
  std::thread installer([&] { result = install({"Launcher"}); });
  // Once the backup is there the install waits in opening the FIFO until a writer comes.
  for (int i = 0; i < 2000 && !fs::exists(target / "Launcher.old"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // These checks are EXPECT on purpose: an ASSERT would leave the function with the thread still
  // joinable, and destroying such a std::thread ends the process.
  EXPECT_TRUE(fs::exists(target / "Launcher.old"));
  platform::FileLock second;
  // The installing thread holds the lock, and a second FileLock is turned away even inside the
  // same process. The clean-up called next has to respect that same lock.
  EXPECT_EQ(take_update_lock(target, second), platform::FileLock::Result::Held);
  clean_leftover_backups(target);
  EXPECT_TRUE(fs::exists(target / "Launcher.old"));
  // Opening the write end lets the installer's open return; without it the join below would wait
  // for ever.
  int fifo = ::open((staging / "Launcher").c_str(), O_WRONLY);
  EXPECT_GE(fifo, 0);
  ::close(fifo);
  // `result` and the tree are read only after the join, when the thread can no longer change them.
  installer.join();

  // A FIFO is no file to install: the install fails and puts the live file back from its backup.
  EXPECT_FALSE(result);
  EXPECT_EQ(snapshot_tree(target), before);
  EXPECT_EQ(take_update_lock(target, second), platform::FileLock::Result::Acquired);
}

TEST_F(FileSwap, TheLeftoverCleanupRunsWhenNoInstallDoes) {
  live("Launcher.old", "left behind");
  // The counterpart of the test above: with the lock free, the same kind of file is deleted.
  clean_leftover_backups(target);
  EXPECT_FALSE(fs::exists(target / "Launcher.old"));
}

// A disk with no room left for the journal: nothing changes, and the message says why. The volume is
// a small tmpfs in a mount namespace of this test process (skipped where that is not allowed).
TEST(FileSwapOnAFullDisk, StopsBeforeAnythingChangesAndSaysTheDiskIsFull) {
  test::TempDir dir;
  const fs::path small = dir / "small";
  fs::create_directories(small);
  // The order matters: a namespace of its own first, then private propagation for every mount, and
  // only then the tmpfs, so that the mount stays invisible to the rest of the system.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no mount namespace here";
  // The log lies outside the small volume, so the reason can still be written when that volume is
  // full.
  open_log(dir / log_file_name);
  const fs::path target = small / "launcher", staging = staging_folder_path(target, "game");
  write_file(target / "a.bin", "old a");
  write_file(staging / "a.bin", "new a");
  write_file(staging / "data" / "c.bin", "new c");
  // Taken before the disk is filled, since the lock file needs room as well.
  platform::FileLock lock;
  ASSERT_EQ(take_update_lock(target, lock), platform::FileLock::Result::Acquired);
  {
    std::ofstream filler(small / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Flushing after each block makes the stream report the full disk at once; otherwise the data
    // could sit in its buffer and the loop run on.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  const auto before = snapshot_tree(target);
  std::string message;
  EXPECT_FALSE(install_files(target, staging, {"a.bin", fs::path("data") / "c.bin"}, message));
  EXPECT_EQ(message, archive_messages::cannot_write);
  EXPECT_EQ(snapshot_tree(target), before);
  // errno 28 is ENOSPC.
  EXPECT_NE(read_file(dir / log_file_name).find("could not write the install journal (errno 28)"), std::string::npos);

  fs::remove(small / "filler");
  // The same staged files are installed without staging them again, so the refused attempt cannot
  // have used any of them up.
  ASSERT_TRUE(install_files(target, staging, {"a.bin", fs::path("data") / "c.bin"}, message)) << message;
  EXPECT_EQ(read_file(target / "a.bin"), "new a");
  EXPECT_EQ(read_file(target / "data" / "c.bin"), "new c");
  ::umount2(small.c_str(), MNT_DETACH);
}

// A backup that cannot be made says why when the reason has a remedy of its own: a full disk (a
// small tmpfs whose last inode the journal takes, so the backup's second name finds none) and a
// folder the launcher may not change. Everything stays as it was.
TEST(FileSwapBackupRefused, SaysWhetherTheDiskIsFullOrTheFolderReadOnly) {
  struct Case {
    const char* name;
    std::string message;
    // What must follow the path in the log line. It is empty for the read-only folder, so there
    // only the part up to the path is checked.
    const char* line;
  };
  const Case cases[] = {
      {"full disk", update_messages::cannot_replace_disk_full("data/a.bin"), "(errno 28)"},
      {"read-only folder", update_messages::cannot_replace_read_only("data/a.bin"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path volume = dir / "volume";
    fs::create_directories(volume);
    const bool full_disk = std::string(c.name) == "full disk";
    // With 32 inodes and a whole megabyte of space, the empty filler files use up the inodes long
    // before the bytes.
    if (full_disk && (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                      ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m,nr_inodes=32") != 0))
      GTEST_SKIP() << "no mount namespace here";
    open_log(dir / log_file_name);
    const fs::path target = volume / "launcher", staging = staging_folder_path(target, "game");
    write_file(target / "data" / "a.bin", "old a");
    write_file(staging / "data" / "a.bin", "new a");
    platform::FileLock lock;
    ASSERT_EQ(take_update_lock(target, lock), platform::FileLock::Result::Acquired);
    std::optional<test::ReadOnlyFolder> read_only;
    if (full_disk) {
      // Every inode taken, then one given back: the journal's.
      int fillers = 0;
      // Makes f0, f1 and so on until an open fails. `fillers` then holds the number made, and the
      // last one is f followed by fillers - 1.
      for (int fd;
           (fd = ::open((volume / ("f" + std::to_string(fillers))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) >= 0;
           ++fillers)
        ::close(fd);
      ASSERT_GT(fillers, 0);
      fs::remove(volume / ("f" + std::to_string(fillers - 1)));
    } else {
      // Only data, which holds the live file, is made read-only, so the journal can still be
      // written and the failure comes at the backup.
      read_only.emplace(target / "data");
      if (!read_only->usable()) GTEST_SKIP() << read_only->why_not();
    }
    const auto before = snapshot_tree(target);
    std::string message;
    EXPECT_FALSE(install_files(target, staging, {fs::path("data") / "a.bin"}, message));
    EXPECT_EQ(message, c.message);
    EXPECT_NE(read_file(dir / log_file_name)
                  .find("could not move aside " + (target / "data" / "a.bin").string() + " " + c.line),
              std::string::npos)
        << read_file(dir / log_file_name);
    read_only.reset();
    EXPECT_EQ(snapshot_tree(target), before);
    // The lock object is still alive here and may keep the volume busy. MNT_DETACH takes it out of
    // the tree at once and lets it go when its last user does.
    if (full_disk) ::umount2(volume.c_str(), MNT_DETACH);
  }
}

}  // namespace
}  // namespace orvale
