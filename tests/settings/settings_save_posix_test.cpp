// What a save keeps of the file on a Unix (mode and owner), that it never writes through a link, and
// real processes: another user's unreadable file, and two launchers saving while one is killed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/launcher_paths.h"
#include "settings/settings_messages.h"
#include "settings/toml_validation.h"
#include "settings_test_support.h"
#include "support/run_program.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// The real thing: another user's 0600 file in a folder everyone may write to, edited by the
// launcher's own settings code in a process without the right to read it.
TEST(Unreadable, AnotherUsersFileIsLeftAloneByARealProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  write_file(dir / settings_file_name, players_file);
  fs::permissions(dir / settings_file_name, fs::perms::owner_read | fs::perms::owner_write);
  const ProgramResult r = run_program("setpriv --reuid=65534 --regid=65534 --clear-groups " + quoted(devtool_path()) +
                                      " settings set " + quoted((dir / settings_file_name).string()) +
                                      " ui.fullscreen bool true 2>&1");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(settings_messages::unreadable), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / settings_file_name), players_file);
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});
}

TEST(Save, NeverWritesThroughALinkAtTheOldTemporaryName) {
  TempDir dir;
  write_file(dir / "elsewhere.txt", "not the settings\n");
  fs::create_symlink(dir / "elsewhere.txt", dir / "orvale.toml.tmp");
  SettingsFile settings = settings_with(dir, players_file);
  settings.set_bool("ui.fullscreen", true);
  ASSERT_TRUE(settings.save());
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "not the settings\n");
  EXPECT_FALSE(fs::is_symlink(dir / settings_file_name));
  EXPECT_TRUE(settings_with(dir, read_file(dir / settings_file_name)).get_bool("ui.fullscreen", false));
  EXPECT_EQ(other_files(dir), std::vector<std::string>{"elsewhere.txt"});
}

TEST(Save, KeepsTheFilesPermissions) {
  for (mode_t mode : {0600, 0640, 0644, 0444, 0660}) {
    TempDir dir;
    SettingsFile settings = settings_with(dir, players_file);
    chmod((dir / settings_file_name).c_str(), mode);
    settings.set_bool("ui.fullscreen", true);
    ASSERT_TRUE(settings.save()) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat((dir / settings_file_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

TEST(Save, ANewFileGetsTheUsualPermissions) {
  TempDir dir;
  mode_t mask = umask(022);
  SettingsFile settings(dir / settings_file_name);
  settings.set_bool("ui.fullscreen", true);
  bool saved = settings.save();
  umask(mask);
  ASSERT_TRUE(saved);
  struct stat st {};
  ASSERT_EQ(stat((dir / settings_file_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Save, KeepsTheFilesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  TempDir dir;
  SettingsFile settings = settings_with(dir, players_file);
  ASSERT_EQ(chown((dir / settings_file_name).c_str(), 4242, 4343), 0);
  settings.set_bool("ui.fullscreen", true);
  ASSERT_TRUE(settings.save());
  struct stat st {};
  ASSERT_EQ(stat((dir / settings_file_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
}

// Two launchers saving into the same folder while a third reads, and one of the writers killed
// part-way: every read sees one whole file, and the player's lines are always in it.
TEST(Save, TwoWritersAndAKillNeverLeaveAPartialFile) {
  TempDir dir;
  write_file(dir / settings_file_name, players_file);
  const std::string file = quoted((dir / settings_file_name).string());
  // The writer to kill runs in its own process group, so the kill takes its running save too.
  write_file(dir / "writer.sh", "for i in $(seq 1 60); do " + quoted(devtool_path()) + " settings set " + file +
                                    " \"$1\" \"$2\" \"$3$i\" >/dev/null || exit 1; done\n");
  const std::string writer = "sh " + quoted((dir / "writer.sh").string());
  const std::string writers = writer + " apu.gain number 0. & a=$!; " + writer + " gpu.frame_limit number 1 & b=$!; " +
                              "setsid " + writer + " title.game_root string x & c=$!; sleep 0.3; kill -9 -- -$c; " +
                              "wait $a && wait $b";
  ProgramResult result;
  std::thread run([&] { result = run_program(writers); });
  size_t reads = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
       std::chrono::steady_clock::now() < until; ++reads) {
    const std::string text = read_file(dir / settings_file_name);
    ASSERT_TRUE(validate_toml(text).valid) << text;
    ASSERT_NE(text.find("# the player's own settings\n[ui]\nfullscreen = false\n"), std::string::npos) << text;
  }
  run.join();
  EXPECT_EQ(result.exit_code, 0);
  const std::string text = read_file(dir / settings_file_name);
  EXPECT_TRUE(validate_toml(text).valid) << text;
  EXPECT_NE(text.find("list = [1, 2]"), std::string::npos) << text;
  EXPECT_GT(reads, 10u);
}

}  // namespace
}  // namespace orvale::test
