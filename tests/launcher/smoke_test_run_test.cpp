// The launcher binary itself, copied into a fresh launcher folder and run with --smoke-test.
#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// The whole line is compared, so a controller seen by the launcher would fail these tests as well
// as a wrong file count.
std::string smoke_line(int game_files) {
  return "Orvale Recomp launcher " ORVALE_LAUNCHER_VERSION " OK (controllers=0, game_files=" +
         std::to_string(game_files) + ")\n";
}

class SmokeTest : public ::testing::Test {
 protected:
  // The copy makes the temporary folder the launcher's own, so each test starts without settings,
  // game files or log. The add option keeps the other permission bits.
  void SetUp() override {
    fs::copy_file(launcher_path(), dir / "Launcher");
    fs::permissions(dir / "Launcher", fs::perms::owner_exec, fs::perm_options::add);
  }
  // Standard error is dropped because the output is compared exactly.
  ProgramResult run() { return run_program(quoted((dir / "Launcher").string()) + " --smoke-test 2>/dev/null"); }
  TempDir dir;
};

TEST_F(SmokeTest, ValidGameDataFolderCounts) {
  write_file(dir / "game_data" / "default.xex", "XEX2" + std::string(40, '\0'));
  write_file(dir / "game_data" / "data0.big", "data");
  ProgramResult result = run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, smoke_line(1));
  EXPECT_TRUE(fs::is_directory(updates_folder_path(dir.path())));
  EXPECT_TRUE(fs::exists(log_file_path(dir.path())));
}

TEST_F(SmokeTest, MissingOrBrokenGameFilesGiveZero) {
  ProgramResult nothing = run();
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.output, smoke_line(0));
  EXPECT_TRUE(fs::is_directory(updates_folder_path(dir.path())));

  // The executable alone, even with the header the valid case uses, does not make the folder
  // count.
  write_file(dir / "game_data" / "default.xex", "XEX2" + std::string(40, '\0'));  // no data0.big
  EXPECT_EQ(run().output, smoke_line(0));
}

// run() does not change directory, so the relative game_root has to be resolved against the
// launcher's folder. There is no game_data folder here, so a count of 1 can only come from Dump.
TEST_F(SmokeTest, ConfiguredFolderIsUsedAndBackupsAreCleared) {
  write_file(dir / "Dump" / "default.xex", "XEX2" + std::string(40, '\0'));
  write_file(dir / "Dump" / "data0.big", "data");
  write_file(dir / settings_file_name, "[title]\ngame_root = \"Dump\"\n");
  write_file(dir / "Launcher.old", "left behind");
  ProgramResult result = run();
  EXPECT_EQ(result.output, smoke_line(1));
  EXPECT_FALSE(fs::exists(dir / "Launcher.old"));
  EXPECT_EQ(read_file(dir / settings_file_name), "[title]\ngame_root = \"Dump\"\n");  // read, never written
}

}  // namespace
}  // namespace orvale::test
