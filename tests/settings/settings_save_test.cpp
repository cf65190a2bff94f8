// A settings file that could not be read is never written over, and a save clears the copies a
// killed save left. What a save keeps of the file, and the real processes that race and kill it,
// are in the system's own part of the suite (settings_save_posix_test.cpp, settings_save_win32_test.cpp).
#include <gtest/gtest.h>

#include <functional>

#include "core/launcher_paths.h"
#include "platform/file_ops.h"
#include "settings/settings_messages.h"
#include "settings_test_support.h"
#include "support/platform_faults.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// Every way the existing file can fail to be read, each undone when the case ends.
struct UnreadableCase {
  const char* name;
  std::function<std::function<void()>(const fs::path&)> make_unreadable;  // returns the undo
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class Unreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(Unreadable, TheFileIsNeverWrittenOver) {
  TempDir dir;
  write_file(dir / settings_file_name, players_file + std::string(200000, '#') + "\n");
  const std::string before = read_file(dir / settings_file_name);
  std::function<void()> undo = GetParam().make_unreadable(dir / settings_file_name);
  if (!undo) GTEST_SKIP() << "this platform cannot make the file unreadable that way";
  SettingsFile settings(dir / settings_file_name);
  EXPECT_TRUE(settings.lines().empty()) << "a truncated copy was taken for the file";
  EXPECT_TRUE(settings.get_bool("ui.fullscreen", true));

  // The session goes on in memory.
  settings.set_bool("ui.fullscreen", true);
  EXPECT_TRUE(settings.get_bool("ui.fullscreen", false));
  std::string problem;
  EXPECT_FALSE(settings.save(problem));
  EXPECT_EQ(problem, settings_messages::unreadable);
  undo();
  EXPECT_EQ(read_file(dir / settings_file_name), before);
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

const UnreadableCase unreadable_cases[] = {
    {"ReadErrorPartWay", read_error_part_way},
    {"ReadErrorAtOnce", read_error_at_once},
    {"LockedByAnotherProcess", hold_open_unshared},
    {"NoReadPermission", forbid_reading},
};

INSTANTIATE_TEST_SUITE_P(Files, Unreadable, ::testing::ValuesIn(unreadable_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(Unreadable, AFolderInPlaceOfTheFileIsNotAMissingFile) {
  TempDir dir;
  fs::create_directories(dir / settings_file_name / "inside");
  SettingsFile settings(dir / settings_file_name);
  settings.set_bool("ui.fullscreen", true);
  std::string problem;
  EXPECT_FALSE(settings.save(problem));
  EXPECT_EQ(problem, settings_messages::unreadable);
  EXPECT_TRUE(fs::is_directory(dir / settings_file_name / "inside"));
}

TEST(Unreadable, AMissingFileIsCreated) {
  TempDir dir;
  SettingsFile settings(dir / settings_file_name);
  settings.set_bool("ui.fullscreen", false);
  std::string problem;
  ASSERT_TRUE(settings.save(problem)) << problem;
  EXPECT_EQ(read_file(dir / settings_file_name), "ui.fullscreen = false\n");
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

}  // namespace
}  // namespace orvale::test
