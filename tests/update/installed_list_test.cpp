// The list of the installed game's files, kept by real launchers after real updates from a loopback
// site that tools/make-release publishes, and what a list that lies or goes missing does to them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "core/launcher_paths.h"
#include "platform/file_lock.h"
#include "platform/sha256.h"
#include "support/launcher_folder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "update/file_list.h"
#include "update/installed_files.h"
#include "update/update_lock.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::random_bytes;
using test::read_file;
using test::write_file;

class InstalledList : public test::LauncherFolderTest {
 protected:
  void release_game(const std::string& version, unsigned seed, const std::string& options = "") {
    const fs::path build = dir / ("game-" + version);
    write_file(build / "orvale", "#!/bin/sh\necho game " + version + "\n");
    fs::permissions(build / "orvale", fs::perms(0755));
    write_file(build / "data" / "pak0.bin", random_bytes(200000, seed));
    write_file(build / "data" / "readme.txt", "read me " + version);
    write_file(build / "saves" / "slot1", "a save");
    write_file(build / settings_file_name, "[ui]\nfullscreen = true\n");
    make_release("--game " + quoted(build) + " --game-version " + version + " --game-writes 'saves/*' " + options);
  }
  fs::path site_list(const std::string& version) const { return updates_site / ("game-" + version + ".files.json"); }

  nlohmann::json manifest() const { return nlohmann::json::parse(read_file(updates_site / "latest.json")); }
  void set_manifest(const nlohmann::json& document) { write_file(updates_site / "latest.json", document.dump(2)); }
  // The published list replaced by `bytes`, and the manifest naming it by its new digest and size:
  // a list that passes the signature's check and lies all the same.
  void publish_list(const std::string& version, const std::string& bytes) {
    write_file(site_list(version), bytes);
    nlohmann::json document = manifest();
    document["game"]["file_list"]["sha256"] = platform::sha256_file(site_list(version));
    document["game"]["file_list"]["bytes"] = bytes.size();
    set_manifest(document);
  }

  test::ProgramResult launcher(const std::string& options) {
    return test::run_program("cd / && " + quoted(launcher_folder / "Launcher") + " " + options +
                             " --update-url=" + manifest_url() + " 2>&1");
  }
  std::string installed_list() const {
    const fs::path path = installed_files_path(launcher_folder);
    return fs::exists(path) ? read_file(path) : "(none)";
  }
};

TEST_F(InstalledList, EveryInstallKeepsTheListOfTheReleaseItInstalled) {
  release_game("1.0.0", 1);
  const test::ProgramResult first = launcher("--update");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(installed_list(), read_file(site_list("1.0.0")));
  EXPECT_NE(first.output.find("file list of game 1.0.0: 5 files"), std::string::npos) << first.output;
  EXPECT_FALSE(fs::exists(staged_installed_files_path(launcher_folder)));

  release_game("1.1.0", 2);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  EXPECT_EQ(installed_list(), read_file(site_list("1.1.0")));
}

// A list that cannot be had, or that lies, never fails the install, and never leaves the list of
// the build before in place.
TEST_F(InstalledList, AListThatCannotBeUsedLeavesNoneAndTheInstallGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* line;
  };
  const Case cases[] = {
      {"no list named",
       [this] {
         nlohmann::json document = manifest();
         document["game"].erase("file_list");
         set_manifest(document);
       },
       "the game release has no file list"},
      {"the list is not there", [this] { fs::remove(site_list("1.1.0")); }, "file list not fetched: "},
      {"a digest the manifest does not name",
       [this] {
         write_file(site_list("1.1.0"), read_file(site_list("1.1.0")) + " ");
         nlohmann::json document = manifest();
         document["game"]["file_list"]["bytes"] = fs::file_size(site_list("1.1.0"));
         set_manifest(document);
       },
       "file list not used: its SHA-256 is not the one the manifest names"},
      {"longer than the manifest says", [this] { write_file(site_list("1.1.0"), read_file(site_list("1.1.0")) + " "); },
       "file list not fetched: "},
      {"an unsafe path",
       [this] {
         std::string list = read_file(site_list("1.1.0"));
         list.replace(list.find("\"data/pak0.bin\""), 15, "\"../pak0.bin\"");
         publish_list("1.1.0", list);
       },
       "file list not used: file 0 has an unsafe path"},
      {"the list of another release", [this] { publish_list("1.1.0", read_file(site_list("1.0.0"))); },
       "file list not used: it is the list of game 1.0.0, not 1.1.0"},
      {"another archive's size",
       [this] {
         std::string list = read_file(site_list("1.1.0"));
         const size_t at = list.find("\"archive_bytes\": ") + 17;
         list.insert(at, "1");
         publish_list("1.1.0", list);
       },
       "file list not used: it describes an archive of 1"},
      {"a file the archive does not hold",
       [this] {
         nlohmann::json list = nlohmann::json::parse(read_file(site_list("1.1.0")));
         nlohmann::json extra = list["files"][0];
         extra["path"] = "data/extra.bin";
         list["files"].push_back(extra);
         publish_list("1.1.0", list.dump());
       },
       "file list not used: the list names 1 files the archive does not hold"},
      {"a file of the archive left out",
       [this] {
         nlohmann::json list = nlohmann::json::parse(read_file(site_list("1.1.0")));
         list["files"].erase(0);
         publish_list("1.1.0", list.dump());
       },
       "which the list does not name"},
  };
  release_game("1.0.0", 1);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  const fs::path pristine = dir / "pristine";
  fs::copy(launcher_folder, pristine, fs::copy_options::recursive);
  release_game("1.1.0", 2);
  const fs::path good_site = dir / "good-site";
  fs::copy(updates_site, good_site, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(launcher_folder);
    fs::copy(pristine, launcher_folder, fs::copy_options::recursive);
    fs::remove_all(updates_site);
    fs::copy(good_site, updates_site, fs::copy_options::recursive);
    c.spoil();
    const test::ProgramResult run = launcher("--update");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("installed game 1.1.0"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(launcher_folder / "data" / "readme.txt"), "read me 1.1.0");
    EXPECT_EQ(installed_list(), "");
  }
}

// Every way a file can be wrong, at once: each reported on a line of its own, the files the game
// writes and those no install puts in place never; nothing in the folder changes.
TEST_F(InstalledList, VerifyNamesEachMissingOrDamagedFileAndChangesNothing) {
  release_game("1.0.0", 1);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  const test::ProgramResult intact = launcher("--verify");
  EXPECT_EQ(intact.exit_code, 0) << intact.output;
  EXPECT_NE(intact.output.find("  verified 3 files: all intact\n"), std::string::npos) << intact.output;

  write_file(launcher_folder / "data" / "extra" / "a", "more");  // the list does not know it: not its business
  fs::remove(launcher_folder / "data" / "readme.txt");
  std::string pak = read_file(launcher_folder / "data" / "pak0.bin");
  pak[pak.size() / 2] ^= 1;
  write_file(launcher_folder / "data" / "pak0.bin", pak);
  fs::resize_file(launcher_folder / "orvale", 3);
  write_file(launcher_folder / "saves" / "slot1", "the player's own save");
  write_file(launcher_folder / settings_file_name, "[ui]\nfullscreen = false\n");
  const test::TreeSnapshot before = test::snapshot_tree(launcher_folder);
  const test::ProgramResult damaged = launcher("--verify");
  EXPECT_EQ(damaged.exit_code, 6) << damaged.output;
  for (const char* line : {"  missing: data/readme.txt\n", "  damaged: data/pak0.bin\n", "  damaged: orvale\n",
                           "  verified 3 files: 1 missing, 2 damaged\n"})
    EXPECT_NE(damaged.output.find(line), std::string::npos) << line << " in:\n" << damaged.output;
  EXPECT_EQ(damaged.output.find("slot1"), std::string::npos);
  EXPECT_EQ(damaged.output.find(": orvale.toml"), std::string::npos);
  test::TreeSnapshot after = test::snapshot_tree(launcher_folder);
  // Only the log grew.
  const std::string log = (fs::path(updates_folder_name) / log_file_name).string();
  after.erase(log);
  test::TreeSnapshot before_without_log = before;
  before_without_log.erase(log);
  EXPECT_TRUE(after == before_without_log);

  // A folder where a file should be.
  fs::create_directories(launcher_folder / "data" / "readme.txt");
  EXPECT_NE(launcher("--verify").output.find("  damaged: data/readme.txt\n"), std::string::npos);
}

// A verify never reads files an install is changing: while another process holds the folder's
// update lock it is refused, and says so.
TEST_F(InstalledList, VerifyWaitsForNoInstallAndIsRefusedWhileOneRuns) {
  release_game("1.0.0", 1);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  platform::FileLock held;
  ASSERT_EQ(held.try_lock(update_lock_path(launcher_folder)), platform::FileLock::Result::Acquired);
  const test::ProgramResult refused = launcher("--verify");
  EXPECT_EQ(refused.exit_code, 7) << refused.output;
  EXPECT_NE(refused.output.find("  verify failed: Another launcher is updating the game."), std::string::npos)
      << refused.output;
  held.unlock();
  EXPECT_EQ(launcher("--verify").exit_code, 0);
}

// The repair installs the release again, and the player's own files stay as they are.
TEST_F(InstalledList, RepairPutsBackWhatIsMissingOrDamagedAndKeepsWhatTheGameWrote) {
  release_game("1.0.0", 1);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  const std::string pak = read_file(launcher_folder / "data" / "pak0.bin");
  fs::remove(launcher_folder / "data" / "readme.txt");
  write_file(launcher_folder / "data" / "pak0.bin", "short");
  write_file(launcher_folder / "saves" / "slot1", "the player's own save");
  const test::ProgramResult repair = launcher("--repair");
  EXPECT_EQ(repair.exit_code, 0) << repair.output;
  EXPECT_NE(repair.output.find("  repairing 2 missing or damaged files\n"), std::string::npos) << repair.output;
  EXPECT_NE(repair.output.find("  verified 3 files: all intact\n"), std::string::npos) << repair.output;
  EXPECT_EQ(read_file(launcher_folder / "data" / "readme.txt"), "read me 1.0.0");
  EXPECT_EQ(read_file(launcher_folder / "data" / "pak0.bin"), pak);
  EXPECT_EQ(read_file(launcher_folder / "saves" / "slot1"), "the player's own save");
  // Nothing to do: no download, no install.
  const test::ProgramResult again = launcher("--repair");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(again.output.find("installing game"), std::string::npos) << again.output;
}

// An installation an older launcher made has no list: it cannot be verified, and the repair
// installs it whole, after which it can.
TEST_F(InstalledList, AnInstallationWithoutAListIsRepairedWhole) {
  release_game("1.0.0", 1);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  fs::remove(installed_files_path(launcher_folder));
  const test::ProgramResult verify = launcher("--verify");
  EXPECT_EQ(verify.exit_code, 6) << verify.output;
  EXPECT_NE(verify.output.find("  not verified: the installed game has no list of its files"), std::string::npos)
      << verify.output;
  const test::ProgramResult repair = launcher("--repair");
  EXPECT_EQ(repair.exit_code, 0) << repair.output;
  EXPECT_NE(repair.output.find("repairing an installation without a list of its files"), std::string::npos);
  EXPECT_EQ(installed_list(), read_file(site_list("1.0.0")));
}

// A repair when the server has moved on installs its newer release; an unreachable server fails
// the repair as a game update, and leaves the folder as it was.
TEST_F(InstalledList, RepairTakesTheCurrentReleaseAndFailsAsAGameUpdate) {
  release_game("1.0.0", 1);
  ASSERT_EQ(launcher("--update").exit_code, 0);
  release_game("1.1.0", 2);
  fs::remove(launcher_folder / "data" / "readme.txt");
  const test::ProgramResult newer = launcher("--repair");
  EXPECT_EQ(newer.exit_code, 0) << newer.output;
  EXPECT_NE(newer.output.find("with game 1.1.0 in place of 1.0.0"), std::string::npos) << newer.output;
  EXPECT_EQ(read_file(launcher_folder / "data" / "readme.txt"), "read me 1.1.0");

  fs::remove(launcher_folder / "data" / "readme.txt");
  fs::remove(updates_site / "game-1.1.0.zip");
  const test::ProgramResult failed = launcher("--repair");
  EXPECT_EQ(failed.exit_code, 5) << failed.output;
  EXPECT_NE(failed.output.find("  repair failed: "), std::string::npos) << failed.output;
  EXPECT_FALSE(fs::exists(launcher_folder / "data" / "readme.txt"));
}

}  // namespace
}  // namespace orvale
