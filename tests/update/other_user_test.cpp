// Another user of the machine against a player's launcher folder, played by a second Unix user
// (setpriv): what they can open there, and what the launcher does with what they plant in an
// updates folder they can write.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "support/launcher_folder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "update/update_lock.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::read_file;
using test::write_file;

constexpr const char* other_uid = "65534";  // nobody

class OtherUser : public test::LauncherFolderTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user (setpriv) needs root";
    LauncherFolderTest::SetUp();
    write_file(dir / "game-build" / "orvale", "#!/bin/sh\n");
    fs::permissions(dir / "game-build" / "orvale", fs::perms(0755));
    write_file(dir / "game-build" / "data" / "pak0.bin", std::string(50000, 'p'));
    make_release("--game " + quoted(dir / "game-build") + " --game-version 1.2.0");
  }

  // A shell command run as the other user; its output and error together.
  static test::ProgramResult as_other_user(const std::string& command) {
    return test::run_program(std::string("setpriv --reuid=") + other_uid + " --regid=" + other_uid +
                             " --clear-groups sh -c " + quoted(command) + " 2>&1");
  }

  test::ProgramResult launcher(const std::string& option) {
    return test::run_program("cd / && " + quoted(launcher_folder / "Launcher") + " " + option +
                             " --update-url=" + manifest_url() + " 2>&1");
  }
};

// flock works on any open file: were the lock file readable by others, any user could take a
// shared lock on it, keep it for ever and so refuse every update of the folder.
TEST_F(OtherUser, CannotOpenTheUpdateLockSoCannotHoldIt) {
  const fs::path lock = update_lock_path(launcher_folder);
  for (const bool left_by_an_earlier_launcher : {false, true}) {
    ASSERT_EQ(launcher("--check").exit_code, 0);  // its clean-up pass makes the lock file
    if (left_by_an_earlier_launcher) {
      fs::permissions(lock, fs::perms(0644));
      ASSERT_EQ(launcher("--check").exit_code, 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const test::ProgramResult shared = as_other_user("flock --shared --nonblock " + quoted(lock) + " true");
    EXPECT_NE(shared.exit_code, 0) << "another user could lock it:\n" << shared.output;
    EXPECT_NE(shared.output.find("Permission denied"), std::string::npos) << shared.output;
  }
  const test::ProgramResult update = launcher("--update");
  EXPECT_EQ(update.exit_code, 0) << update.output;
  EXPECT_NE(update.output.find("  installed game 1.2.0 (2 files)\n"), std::string::npos) << update.output;
}

// An updates folder another user can write (a shared group folder, say): links planted at the
// names of the files an update makes there lead to files of the player's. The update still works,
// and none of those files is written, cut short, replaced or made.
TEST_F(OtherUser, LinksPlantedInTheUpdatesFolderAreNeverFollowed) {
  const fs::path updates = updates_folder_path(launcher_folder), victims = dir / "players-files";
  fs::create_directories(updates);
  fs::permissions(updates, fs::perms(0777));
  fs::create_directories(victims);
  const std::string log(log_file_name), lock(update_lock_name), archive = archive_file_name("game", "1.2.0");
  const std::vector<std::string> names = {log,
                                          lock,
                                          archive,
                                          resume_note_path(archive).string(),
                                          staged_file_path(game_version_file_name).string(),
                                          std::string(install_journal_name),
                                          std::string(staging_folder_prefix) + "game"};
  std::string plant;
  for (const std::string& name : names) {
    // The log and the lock lead to files that are there; the rest nowhere yet, so a write through
    // them would make the file.
    const bool existing = name == log || name == lock;
    const fs::path target = victims / (name + (existing ? "" : ".made"));
    if (existing) write_file(target, "the player's " + name + "\n");
    plant += "ln -s " + quoted(target) + " " + quoted(updates / name) + " && ";
  }
  const test::ProgramResult planted = as_other_user(plant + "true");
  ASSERT_EQ(planted.exit_code, 0) << planted.output;
  const test::TreeSnapshot before = test::snapshot_tree(victims);

  const test::ProgramResult update = launcher("--update");
  EXPECT_EQ(update.exit_code, 0) << update.output;
  EXPECT_NE(update.output.find("  installed game 1.2.0 (2 files)\n"), std::string::npos) << update.output;
  EXPECT_EQ(test::snapshot_tree(victims), before);
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.2.0\n");
  for (const std::string& name : names) EXPECT_FALSE(fs::is_symlink(updates / name)) << name;
  EXPECT_NE(read_file(log_file_path(launcher_folder)).find("installed game 1.2.0 (2 files)"), std::string::npos);
}

}  // namespace
}  // namespace orvale
