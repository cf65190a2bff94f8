#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "gamefiles/game_start.h"
#include "gamefiles/gamefiles_messages.h"
#include "log/log.h"
#include "support/stand_ins.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

struct GameStartCase {
  const char* name;
  const char* launcher_folder;  // under the temp folder
  const char* game_root;        // absolute below the temp folder, or empty
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
// bytes.
void PrintTo(const GameStartCase& c, std::ostream* os) { *os << c.name; }

class GameStart : public ::testing::TestWithParam<GameStartCase> {};

TEST_P(GameStart, GameGetsItsTwoOptionsAndTheLauncherFolder) {
  test::TempDir dir;
  const std::filesystem::path launcher = dir / GetParam().launcher_folder;
  std::filesystem::create_directories(launcher);
  const std::filesystem::path record = dir / "record.txt";
  test::write_recording_program(launcher / "orvale", record);
  const std::filesystem::path game_root =
      *GetParam().game_root ? dir / GetParam().game_root : std::filesystem::path();

  open_log(log_file_path(dir.path()));
  // A successful start must leave the caller's string alone.
  std::string error = "untouched";
  ASSERT_TRUE(start_game(launcher / "orvale", launcher / settings_file_name, game_root, error));
  EXPECT_EQ(error, "untouched");
  const std::string log = test::read_file(log_file_path(dir.path()));
  // The paths go between the quotes as they are: the quotes inside the "blanks" folder name are
  // not escaped in the log.
  EXPECT_NE(log.find("starting the game: \"" + (launcher / "orvale").string() +
                     "\" \"--app.config_file=" + (launcher / settings_file_name).string() +
                     "\" \"--title.game_root=" + game_root.string() + "\"\n"),
            std::string::npos)
      << log;
  const std::string canonical_launcher = std::filesystem::canonical(launcher).string();
  // The first line is the folder the game runs in, the others its two arguments. With no game
  // folder, "--title.game_root=" is still passed, with nothing after it.
  EXPECT_EQ(test::wait_for_record(record), canonical_launcher +
                                               "\n--app.config_file=" + (launcher / settings_file_name).string() +
                                               "\n--title.game_root=" + game_root.string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, GameStart,
                         ::testing::Values(GameStartCase{"plain", "launcher", "dump"},
                                           GameStartCase{"blanks", "my launcher", "Xbox 360 dump/Orvale \"disc\""},
                                           GameStartCase{"empty_game_folder", "launcher", ""}),
                         [](const ::testing::TestParamInfo<GameStartCase>& test_info) { return std::string(test_info.param.name); });

TEST(GameStartFailure, MissingGameSaysErrorTwo) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(start_game(dir / "orvale", dir / settings_file_name, dir / "dump", error));
  // Error 2 is ENOENT, no such file.
  EXPECT_EQ(error, gamefiles_messages::game_did_not_start(2, "orvale"));
}

TEST(GameStartFailure, NotExecutableSaysTheSystemsNumberAndLogsWhichFileAndWhy) {
  test::TempDir dir;
  open_log(log_file_path(dir.path()));
  test::write_file(dir / "orvale", "#!/bin/sh\n");
  // Replaces all permission bits, so no execute bit is left and the start fails with 13, EACCES.
  std::filesystem::permissions(dir / "orvale", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string error;
  const bool started = start_game(dir / "orvale", dir / settings_file_name, dir / "dump", error);
  EXPECT_FALSE(started);
  EXPECT_EQ(error, gamefiles_messages::game_did_not_start(13, "orvale"));
  const std::string log = test::read_file(log_file_path(dir.path()));
  EXPECT_NE(log.find("couldn't start the game " + (dir / "orvale").string() + ": Permission denied (error 13)"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace orvale
