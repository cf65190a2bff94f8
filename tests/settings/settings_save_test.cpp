// A settings file that could not be read is never written over, and a save never writes through
// a link, keeps the file's permissions and owner, and survives a second launcher and a kill.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/file_ops.h"
#include "settings/toml_check.h"
#include "settings_test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "support/run_program.h"
#endif

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

const std::string players_file = "# the player's own settings\n[ui]\nfullscreen = false\n[mods]\nlist = [1, 2]\n";

// Every way the existing file can fail to be read, each undone when the case ends.
struct UnreadableCase {
  const char* name;
  std::function<std::function<void()>(const fs::path&)> make_unreadable;  // returns the undo
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class Unreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(Unreadable, TheFileIsNeverWrittenOver) {
  TempDir dir;
  write_file(dir / "orvale.toml", players_file + std::string(200000, '#') + "\n");
  const std::string before = read_file(dir / "orvale.toml");
  std::function<void()> undo = GetParam().make_unreadable(dir / "orvale.toml");
  if (!undo) GTEST_SKIP() << "this platform cannot make the file unreadable that way";
  SettingsFile settings(dir / "orvale.toml");
  EXPECT_TRUE(settings.lines().empty()) << "a truncated copy was taken for the file";
  EXPECT_TRUE(settings.get_bool("ui.fullscreen", true));

  // The session goes on in memory.
  settings.set_bool("ui.fullscreen", true);
  EXPECT_TRUE(settings.get_bool("ui.fullscreen", false));
  std::string problem;
  EXPECT_FALSE(settings.save(problem));
  EXPECT_EQ(problem, settings_unreadable);
  undo();
  EXPECT_EQ(read_file(dir / "orvale.toml"), before);
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});

  // Once it reads again, saves work again.
  settings.load();
  EXPECT_FALSE(settings.get_bool("ui.fullscreen", true));
  settings.set_bool("ui.fullscreen", true);
  EXPECT_TRUE(settings.save(problem));
}

std::function<void()> read_error_part_way(const fs::path&) {
  platform::inject_read_failure(70000);
  return [] { platform::inject_read_failure(-1); };
}

std::function<void()> read_error_at_once(const fs::path&) {
  platform::inject_read_failure(0);
  return [] { platform::inject_read_failure(-1); };
}

#ifdef _WIN32
// The game holding the file open without sharing it: a sharing violation, not a missing file.
std::function<void()> locked_by_another_process(const fs::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  return [file] { CloseHandle(file); };
}
#else
std::function<void()> locked_by_another_process(const fs::path&) { return {}; }
#endif

std::function<void()> no_read_permission(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return {};
#else
  // Root reads everything; the real-process test below covers it with an unprivileged user.
  if (geteuid() == 0) return {};
  fs::permissions(path, fs::perms::none);
  return [path] { fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write); };
#endif
}

const UnreadableCase unreadable_cases[] = {
    {"ReadErrorPartWay", read_error_part_way},
    {"ReadErrorAtOnce", read_error_at_once},
    {"LockedByAnotherProcess", locked_by_another_process},
    {"NoReadPermission", no_read_permission},
};

INSTANTIATE_TEST_SUITE_P(Files, Unreadable, ::testing::ValuesIn(unreadable_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(Unreadable, AFolderInPlaceOfTheFileIsNotAMissingFile) {
  TempDir dir;
  fs::create_directories(dir / "orvale.toml" / "inside");
  SettingsFile settings(dir / "orvale.toml");
  settings.set_bool("ui.fullscreen", true);
  std::string problem;
  EXPECT_FALSE(settings.save(problem));
  EXPECT_EQ(problem, settings_unreadable);
  EXPECT_TRUE(fs::is_directory(dir / "orvale.toml" / "inside"));
}

TEST(Unreadable, AMissingFileIsCreated) {
  TempDir dir;
  SettingsFile settings(dir / "orvale.toml");
  settings.set_bool("ui.fullscreen", false);
  std::string problem;
  ASSERT_TRUE(settings.save(problem)) << problem;
  EXPECT_EQ(read_file(dir / "orvale.toml"), "ui.fullscreen = false\n");
}

// A launcher killed mid-save leaves its copy behind; later saves clear the old ones but never a copy
// that a save running right now in another process may still be writing.
TEST(Save, ClearsOldCopiesLeftByAKilledSave) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, players_file);
  for (const char* name : {"orvale.toml.tmp-1-0-0", "orvale.toml.tmp-2-0-0", "other.toml.tmp-1-0-0"})
    write_file(dir / name, "half");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir / "orvale.toml.tmp-1-0-0", an_hour_ago);
  fs::last_write_time(dir / "other.toml.tmp-1-0-0", an_hour_ago);
  settings.set_bool("ui.fullscreen", true);
  ASSERT_TRUE(settings.save());
  EXPECT_EQ(other_files(dir), (std::vector<std::string>{"orvale.toml.tmp-2-0-0", "other.toml.tmp-1-0-0"}));
}

#ifdef _WIN32

// The Windows counterpart of keeping the mode: the file's attributes survive a save.
TEST(Save, KeepsTheFilesAttributes) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, players_file);
  const fs::path file = dir / "orvale.toml";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  if (!(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN)) GTEST_SKIP() << "attributes are not kept here";
  settings.set_bool("ui.fullscreen", true);
  ASSERT_TRUE(settings.save());
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});
}

#else

// The real thing: another user's 0600 file in a folder everyone may write to, edited by the
// launcher's own settings code in a process without the right to read it.
TEST(Unreadable, AnotherUsersFileIsLeftAloneByARealProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  write_file(dir / "orvale.toml", players_file);
  fs::permissions(dir / "orvale.toml", fs::perms::owner_read | fs::perms::owner_write);
  const ProgramResult r = run_program("setpriv --reuid=65534 --regid=65534 --clear-groups " + quoted(devtool_path()) +
                                      " settings set " + quoted((dir / "orvale.toml").string()) +
                                      " ui.fullscreen bool true 2>&1");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(settings_unreadable), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir / "orvale.toml"), players_file);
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
  EXPECT_FALSE(fs::is_symlink(dir / "orvale.toml"));
  EXPECT_TRUE(settings_with(dir, read_file(dir / "orvale.toml")).get_bool("ui.fullscreen", false));
  EXPECT_EQ(other_files(dir), std::vector<std::string>{"elsewhere.txt"});
}

TEST(Save, KeepsTheFilesPermissions) {
  for (mode_t mode : {0600, 0640, 0644, 0444, 0660}) {
    TempDir dir;
    SettingsFile settings = settings_with(dir, players_file);
    chmod((dir / "orvale.toml").c_str(), mode);
    settings.set_bool("ui.fullscreen", true);
    ASSERT_TRUE(settings.save()) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat((dir / "orvale.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

TEST(Save, ANewFileGetsTheUsualPermissions) {
  TempDir dir;
  mode_t mask = umask(022);
  SettingsFile settings(dir / "orvale.toml");
  settings.set_bool("ui.fullscreen", true);
  bool saved = settings.save();
  umask(mask);
  ASSERT_TRUE(saved);
  struct stat st {};
  ASSERT_EQ(stat((dir / "orvale.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Save, KeepsTheFilesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  TempDir dir;
  SettingsFile settings = settings_with(dir, players_file);
  ASSERT_EQ(chown((dir / "orvale.toml").c_str(), 4242, 4343), 0);
  settings.set_bool("ui.fullscreen", true);
  ASSERT_TRUE(settings.save());
  struct stat st {};
  ASSERT_EQ(stat((dir / "orvale.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
}

// Two launchers saving into the same folder while a third reads, and one of the writers killed
// part-way: every read sees one whole file, and the player's lines are always in it.
TEST(Save, TwoWritersAndAKillNeverLeaveAPartialFile) {
  TempDir dir;
  write_file(dir / "orvale.toml", players_file);
  const std::string file = quoted((dir / "orvale.toml").string());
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
    const std::string text = read_file(dir / "orvale.toml");
    ASSERT_TRUE(check_toml(text).valid) << text;
    ASSERT_NE(text.find("# the player's own settings\n[ui]\nfullscreen = false\n"), std::string::npos) << text;
  }
  run.join();
  EXPECT_EQ(result.exit_code, 0);
  const std::string text = read_file(dir / "orvale.toml");
  EXPECT_TRUE(check_toml(text).valid) << text;
  EXPECT_NE(text.find("list = [1, 2]"), std::string::npos) << text;
  EXPECT_GT(reads, 10u);
}

#endif

}  // namespace
}  // namespace orvale::test
