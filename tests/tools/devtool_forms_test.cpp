// The maintainer tool's settings, game-folder and installed-version forms, run as a program.
#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "gamefiles/gamefiles_messages.h"
#include "gamefiles/installed_version.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// The last word of each command is the default. It is printed when the key, its table or the whole
// file is missing, and the exit code is 0 all the same.
TEST(DevtoolSettings, GetPrintsTheGettersResult) {
  TempDir dir;
  std::string file = (dir / settings_file_name).string();
  // Two layers of escaping: the four backslashes here are two in the file, and TOML reads those as
  // one, hence D:\Games.
  write_file(file, "[ui]\nfullscreen = false\n[apu]\ngain = 0.1\n[title]\ngame_root = \"D:\\\\Games\"\n");
  // Numbers are expected with up to 17 significant digits, enough to give back the same double:
  // 0.1 shows as 0.10000000000000001, while 1.5 is exact and stays short.
  struct Case {
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {{"settings", "get", file, "ui.fullscreen", "bool", "true"}, "false\n"},
      {{"settings", "get", file, "gpu.vsync", "bool", "true"}, "true\n"},
      {{"settings", "get", file, "apu.gain", "number", "1"}, "0.10000000000000001\n"},
      {{"settings", "get", file, "apu.missing", "number", "1.5"}, "1.5\n"},
      {{"settings", "get", file, "title.game_root", "string", ""}, "D:\\Games\n"},
      {{"settings", "get", file, "title.other", "string", "fallback text"}, "fallback text\n"},
      {{"settings", "get", (dir / "missing.toml").string(), "ui.fullscreen", "bool", "false"}, "false\n"},
  };
  for (const Case& c : cases) {
    ProgramResult result = devtool(c.words);
    // words[3] is the key, which names the failing case.
    EXPECT_EQ(result.exit_code, 0) << c.words[3];
    EXPECT_EQ(result.output, c.output) << c.words[3];
  }
}

// Each call is a process of its own, so the file alone carries the earlier changes on to the next
// one.
TEST(DevtoolSettings, SetWritesThroughTheSetters) {
  TempDir dir;
  std::string file = (dir / settings_file_name).string();
  write_file(file, "[ui]\nfullscreen = true # full screen\n");
  EXPECT_EQ(devtool({"settings", "set", file, "ui.fullscreen", "bool", "false"}).exit_code, 0);
  EXPECT_EQ(devtool({"settings", "set", file, "apu.gain", "number", "0.5"}).exit_code, 0);
  EXPECT_EQ(devtool({"settings", "set", file, "title.game_root", "string", "C:\\a \"b\""}).exit_code, 0);
  EXPECT_EQ(devtool({"settings", "set", file, "volume", "text", "[1, 2]"}).exit_code, 0);
  // The existing comment survives the change of its value, and new tables go to the end. "volume"
  // has no table, so it must stand above [ui]; below that header it would belong to it. The "text"
  // kind is written as given, without quotes, while the string gets its backslash and quotes
  // escaped.
  EXPECT_EQ(read_file(file),
            "volume = [1, 2]\n[ui]\nfullscreen = false # full screen\n\n[apu]\ngain = 0.50\n\n[title]\n"
            "game_root = \"C:\\\\a \\\"b\\\"\"\n");
}

// Exit code 1 is a save that failed, here for want of the folder "no"; 2 is a wrong command: a bad
// bool, a bad number, an unknown kind or missing words. The last check makes sure that none of the
// wrong commands created the file.
TEST(DevtoolSettings, FailedSaveAndBadUsage) {
  TempDir dir;
  EXPECT_EQ(devtool({"settings", "set", (dir / "no" / settings_file_name).string(), "k", "bool", "true"}).exit_code, 1);
  std::string file = (dir / settings_file_name).string();
  EXPECT_EQ(devtool({"settings", "set", file, "k", "bool", "yes"}).exit_code, 2);
  EXPECT_EQ(devtool({"settings", "get", file, "k", "number", "abc"}).exit_code, 2);
  EXPECT_EQ(devtool({"settings", "get", file, "k", "colour", "red"}).exit_code, 2);
  EXPECT_EQ(devtool({"settings", "get", file}).exit_code, 2);
  EXPECT_FALSE(fs::exists(file));
}

// The output is a flag, 1 or 0, and then the message. An empty argument gets a different message
// from a folder that does not exist.
TEST(DevtoolGameFiles, GameFolderPrintsFlagAndMessage) {
  TempDir dir;
  EXPECT_EQ(devtool({"game-folder", (dir / "none").string()}).output,
            "0 " + std::string(gamefiles_messages::folder_gone) + "\n");
  EXPECT_EQ(devtool({"game-folder", ""}).output, "0 " + std::string(gamefiles_messages::no_folder) + "\n");
  // These two files are enough for a folder to pass: default.xex beginning with XEX2, and a
  // data0.big that may be empty.
  write_file(dir / "default.xex", "XEX2" + std::string(20, 'x'));
  write_file(dir / "data0.big", "");
  ProgramResult ok = devtool({"game-folder", dir.path().string()});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.output, "1 " + std::string(gamefiles_messages::found) + "\n");
}

// Without a record the output is an empty line. With one, only its first line counts, stripped of
// the trailing space and carriage return: "2.4.1 \r\nnext" gives 2.4.1.
TEST(DevtoolGameFiles, InstalledVersionPrintsTheRecord) {
  TempDir dir;
  EXPECT_EQ(devtool({"installed-version", dir.path().string()}).output, "\n");
  write_file(game_version_path(dir.path()), "2.4.1 \r\nnext\n");
  ProgramResult result = devtool({"installed-version", dir.path().string()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "2.4.1\n");
}

}  // namespace
}  // namespace orvale::test
