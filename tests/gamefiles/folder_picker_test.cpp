#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "core/launcher_paths.h"
#include "gamefiles/choose_game_folder.h"
#include "gamefiles/game_folder.h"
#include "gamefiles/gamefiles_messages.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "settings/settings_file.h"
#include "settings/settings_messages.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

// Sanitizer builds: SDL's zenity dialog thread keeps its small record after answering. SDL has no
// frame pointers, so only the slow unwinder sees the frame the suppression names.
extern "C" const char* __lsan_default_suppressions() { return "leak:SDL_Zenity_ShowFileDialogWithProperties\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace orvale {
namespace {

const char* const settings_text = "# the game's own file\n[title]\ngame_root = \"old\"\n\n[ui]\nfullscreen = true\n";

// SDL's dialog falls back to zenity without a desktop portal; this stand-in, first on PATH, answers
// with the content of answer.txt (no file: the user cancelled) and records how it was asked.
class FolderPicker : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::filesystem::path game_root = "previous";
  GameFolderCheck check{true, gamefiles_messages::found};
  std::string status = "status before";
  bool warning = false;
  std::string note;

  void SetUp() override {
    const std::filesystem::path bin = dir / "bin";
    test::write_file(bin / "zenity", "#!/bin/sh\n"
                                     "if [ \"$1\" = \"--version\" ]; then echo 3.44.0; exit 0; fi\n"
                                     "printf '%s\\n' \"$@\" > '" + (dir / "zenity-args.txt").string() + "'\n"
                                     "[ -f '" + (dir / "answer.txt").string() + "' ] || exit 1\n"
                                     "cat '" + (dir / "answer.txt").string() + "'\n");
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    setenv("SDL_FILE_DIALOG_DRIVER", "zenity", 1);
  }
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  void answer(const std::filesystem::path& folder) { test::write_file(dir / "answer.txt", folder.string() + "\n"); }

  std::filesystem::path good_game_folder(const char* name) {
    const std::filesystem::path folder = dir / name;
    test::write_file(folder / "default.xex", std::string("XEX2") + std::string(20, '\0'));
    test::write_file(folder / "data0.big", "data");
    return folder;
  }
};

TEST_F(FolderPicker, CancelChangesNothing) {
  test::write_file(dir / settings_file_name, settings_text);
  SettingsFile settings(dir / settings_file_name);
  choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  EXPECT_EQ(game_root, "previous");
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.message, gamefiles_messages::found);
  EXPECT_EQ(status, "status before");
  EXPECT_FALSE(warning);
  EXPECT_EQ(test::read_file(dir / settings_file_name), settings_text);
  // The picker was really asked, with the launcher's title and for a folder.
  const std::string asked = test::read_file(dir / "zenity-args.txt");
  EXPECT_NE(asked.find(gamefiles_messages::picker_title), std::string::npos) << asked;
  EXPECT_NE(asked.find("--directory"), std::string::npos) << asked;
}

TEST_F(FolderPicker, PickStoresThePathAndChecksIt) {
  const std::filesystem::path folder = good_game_folder("Xbox dump");
  answer(folder);
  test::write_file(dir / settings_file_name, settings_text);
  SettingsFile settings(dir / settings_file_name);
  // Changed on disk behind the launcher's back: the choice is written into the fresh content.
  test::write_file(dir / settings_file_name, std::string(settings_text) + "[apu]\ngain = 0.5\n");
  choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  EXPECT_EQ(game_root, folder);
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.message, gamefiles_messages::found);
  EXPECT_EQ(status, "status before");
  EXPECT_EQ(test::read_file(dir / settings_file_name), "# the game's own file\n[title]\ngame_root = \"" +
                                                           folder.string() +
                                                           "\"\n\n[ui]\nfullscreen = true\n[apu]\ngain = 0.5\n");
}

TEST_F(FolderPicker, PickOfABadFolderStillStoresItWithItsVerdict) {
  const std::filesystem::path folder = dir / "empty folder";
  std::filesystem::create_directories(folder);
  answer(folder);
  SettingsFile settings(dir / settings_file_name);
  choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  EXPECT_EQ(game_root, folder);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, gamefiles_messages::no_xex);
  SettingsFile reread(dir / settings_file_name);
  EXPECT_EQ(reread.get_string("title.game_root", ""), folder.string());
}

TEST_F(FolderPicker, UnsavableSettingsKeepTheChoiceAndSaySo) {
  const std::filesystem::path folder = good_game_folder("dump");
  answer(folder);
  // A settings file under a plain file cannot be written, not even by root.
  test::write_file(dir / "not-a-folder", "x");
  SettingsFile settings(dir / "not-a-folder" / settings_file_name);
  choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  EXPECT_EQ(game_root, folder);
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(status, gamefiles_messages::choice_not_saved);
  EXPECT_TRUE(warning);
}

// The game's file could not be read right before the choice is written: it is left alone, and the
// status line says why instead of blaming the folder.
TEST_F(FolderPicker, UnreadableSettingsAreNotWrittenOver) {
  const std::filesystem::path folder = good_game_folder("dump");
  answer(folder);
  test::write_file(dir / settings_file_name, settings_text);
  SettingsFile settings(dir / settings_file_name);
  platform::inject_read_failure(0);
  choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  platform::inject_read_failure(-1);
  EXPECT_EQ(game_root, folder);
  EXPECT_EQ(status, settings_messages::unreadable);
  EXPECT_TRUE(warning);
  EXPECT_EQ(test::read_file(dir / settings_file_name), settings_text);
}

TEST_F(FolderPicker, ReadOnlyFolderSaysSo) {
  const std::filesystem::path folder = good_game_folder("dump");
  answer(folder);
  const std::filesystem::path locked = dir / "locked";
  test::write_file(locked / settings_file_name, settings_text);
  SettingsFile settings(locked / settings_file_name);
  {
    test::ReadOnlyFolder read_only(locked);
    if (!read_only.usable()) GTEST_SKIP() << "no read-only folder for root here: " << read_only.why_not();
    choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  }
  EXPECT_EQ(game_root, folder);
  EXPECT_EQ(status, gamefiles_messages::choice_not_saved);
  EXPECT_TRUE(warning);
  EXPECT_EQ(test::read_file(locked / settings_file_name), settings_text);
}

// No chooser at all (no portal, and no zenity on PATH): the status line says what to do instead, the
// log says why, and nothing else changes.
TEST_F(FolderPicker, NoChooserSaysWhatToDoInstead) {
  test::TempDir empty_bin;
  setenv("PATH", empty_bin.path().c_str(), 1);
  test::write_file(dir / settings_file_name, settings_text);
  open_log(log_file_path(dir.path()));
  SettingsFile settings(dir / settings_file_name);
  choose_game_folder(nullptr, settings, game_root, check, status, warning, note);
  // Beside the folder button, naming the very file to edit; the status line stays as it was.
  EXPECT_EQ(note, gamefiles_messages::no_folder_chooser((dir / settings_file_name).string()));
  EXPECT_EQ(status, "status before");
  EXPECT_FALSE(warning);
  EXPECT_EQ(game_root, "previous");
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(test::read_file(dir / settings_file_name), settings_text);
  const std::string log = test::read_file(log_file_path(dir.path()));
  EXPECT_NE(log.find("no folder chooser could be shown: "), std::string::npos) << log;
}

}  // namespace
}  // namespace orvale
