// The game folder verdicts, how the configured folder is resolved, and the installed version record.
#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "gamefiles/game_folder.h"
#include "gamefiles/game_start.h"
#include "gamefiles/gamefiles_messages.h"
#include "gamefiles/installed_version.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// Exactly 24 bytes, four of magic and 20 of filler: the shortest header the check accepts. The
// table below passes this string alone as a whole default.xex, and fails its first 23 bytes as
// damaged.
const std::string xex_header = "XEX2" + std::string(20, '\x01');

// A folder as the player copies it from the disc.
void make_game_folder(const fs::path& folder) {
  write_file(folder / "default.xex", xex_header + "rest of the image");
  write_file(folder / "data0.big", "data");
}

// Folder links need privileges on Windows (and Wine may lack them): the tests using one skip there.
bool folder_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  // The overload with an error code reports a refusal instead of throwing, so the caller can skip
  // its test where links are not allowed.
  fs::create_directory_symlink(target, link, error);
  return !error;
}

constexpr const char* choose = gamefiles_messages::no_folder;
constexpr const char* gone = gamefiles_messages::folder_gone;
constexpr const char* no_xex = gamefiles_messages::no_xex;
constexpr const char* damaged = gamefiles_messages::xex_damaged;
constexpr const char* no_data = gamefiles_messages::data_missing;
constexpr const char* found = gamefiles_messages::found;

// Each row builds one folder and names the verdict expected for it. The empty folder lacks both
// files and still reports no_xex, so default.xex is judged before data0.big. data0.big only has to
// be there, even as an empty file or a folder, while default.xex must be readable and start with
// the exact magic.
TEST(CheckGameFolder, VerdictsInOrder) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // builds the folder at the given path
    const char* message;
  } cases[] = {
      {"complete", make_game_folder, found},
      {"exactly 24 header bytes", [](const fs::path& f) { write_file(f / "default.xex", xex_header); write_file(f / "data0.big", ""); }, found},
      {"data0.big is a folder", [](const fs::path& f) { write_file(f / "default.xex", xex_header); fs::create_directories(f / "data0.big"); }, found},
      {"missing folder", [](const fs::path&) {}, gone},
      {"regular file", [](const fs::path& f) { write_file(f, "not a folder"); }, gone},
      {"empty folder", [](const fs::path& f) { fs::create_directories(f); }, no_xex},
      {"only data0.big", [](const fs::path& f) { write_file(f / "data0.big", "data"); }, no_xex},
      {"short header", [](const fs::path& f) { write_file(f / "default.xex", xex_header.substr(0, 23)); write_file(f / "data0.big", ""); }, damaged},
      {"empty xex", [](const fs::path& f) { write_file(f / "default.xex", ""); write_file(f / "data0.big", ""); }, damaged},
      {"lower-case magic", [](const fs::path& f) { write_file(f / "default.xex", "xex2" + xex_header.substr(4)); write_file(f / "data0.big", ""); }, damaged},
      {"one magic byte off", [](const fs::path& f) { write_file(f / "default.xex", "XEX1" + xex_header.substr(4)); write_file(f / "data0.big", ""); }, damaged},
      {"xex is a folder", [](const fs::path& f) { fs::create_directories(f / "default.xex"); write_file(f / "data0.big", ""); }, damaged},
      {"data0.big missing", [](const fs::path& f) { write_file(f / "default.xex", xex_header); }, no_data},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A numbered folder per row, case0 to case12, keeps the files of one row from deciding the
    // verdict of the next.
    fs::path folder = dir / ("case" + std::to_string(n++));
    c.make(folder);
    GameFolderCheck check = check_game_folder(folder);
    EXPECT_EQ(check.message, c.message) << c.name;
    // Compares pointers, not text. That works because both sides come from the same constant, so
    // rows must use the names above and not a literal.
    EXPECT_EQ(check.ok, c.message == found) << c.name;
  }
  // An empty path means that no folder was chosen, and has its own message apart from a chosen
  // folder that is gone.
  GameFolderCheck empty = check_game_folder("");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.message, choose);
}

TEST(CheckGameFolder, FollowsALinkToTheFolder) {
  TempDir dir;
  make_game_folder(dir / "real");
  if (!folder_link(dir / "real", dir / "link")) GTEST_SKIP() << "no folder links here";
  EXPECT_TRUE(check_game_folder(dir / "link").ok);
}

TEST(CheckGameFolder, PresenceTestsDoNotFollowLinks) {
  TempDir dir;
  write_file(dir / "default.xex", xex_header);
  std::error_code error;
  // The target does not exist, so a test that followed the link would call data0.big missing. The
  // entry itself is what counts.
  fs::create_symlink(dir / "nowhere", dir / "data0.big", error);
  if (error) GTEST_SKIP() << "no links here";
  EXPECT_EQ(check_game_folder(dir.path()).message, found);  // a data0.big entry is there

  fs::remove(dir / "default.xex");
  // Now default.xex dangles too. Its entry is found, which rules out no_xex, but no header can be
  // read through it.
  fs::create_symlink(dir / "nowhere", dir / "default.xex");
  EXPECT_EQ(check_game_folder(dir.path()).message, damaged);  // there, but unreadable
}

class ResolveGameFolder : public ::testing::Test {
 protected:
  // Rewrites the settings file and reads it afresh on each call, so one test can try several
  // values in a row.
  fs::path resolve(std::string_view settings_text) {
    write_file(launcher / settings_file_name, settings_text);
    SettingsFile settings(launcher / settings_file_name);
    return resolve_game_folder(settings, launcher);
  }
  TempDir dir;
  // Must come after dir, because members are initialised in the order they are declared. Made
  // canonical because the tests compare whole paths, and the temp folder may itself be reached
  // through a link.
  fs::path launcher = fs::canonical(dir.path()) / "Launcher";
};

TEST_F(ResolveGameFolder, RelativeValueIsTakenFromTheLauncherFolder) {
  make_game_folder(launcher.parent_path() / "Dump");
  EXPECT_EQ(resolve("[title]\ngame_root = \"../Dump\"\n"), launcher.parent_path() / "Dump");
  fs::create_directories(launcher / "games" / "one");
  EXPECT_EQ(resolve("[title]\ngame_root = 'games/./x/../one'\n"), launcher / "games" / "one");
}

// A literal string, so that Windows' backslashes stay as they are.
std::string game_root_line(const fs::path& folder) { return "title.game_root = '" + path_to_utf8(folder) + "'\n"; }

TEST_F(ResolveGameFolder, AbsoluteValueIsUsedAsItIs) {
  make_game_folder(dir / "elsewhere");
  EXPECT_EQ(resolve(game_root_line(fs::canonical(dir / "elsewhere"))), fs::canonical(dir / "elsewhere"));
}

TEST_F(ResolveGameFolder, AbsoluteValueIsMadeCanonicalThroughLinks) {
  make_game_folder(dir / "real");
  // The link is made before resolve writes the settings file, so the launcher folder has to exist
  // already.
  fs::create_directories(launcher);
  if (!folder_link(dir / "real", launcher / "link")) GTEST_SKIP() << "no folder links here";
  EXPECT_EQ(resolve(game_root_line(launcher / "link")), fs::canonical(dir / "real"));
}

TEST_F(ResolveGameFolder, MissingTailIsNormalisedLexically) {
  fs::create_directories(launcher / "a");
  // The folder a exists, b and c do not. "." and "b/.." drop out of the text, which leaves a/c.
  // With no game_data to fall back on, that missing path is still returned.
  EXPECT_EQ(resolve("[title]\ngame_root = \"a/./b/../c\"\n"), launcher / "a" / "c");
}

TEST_F(ResolveGameFolder, FallsBackToGameDataBesideTheLauncher) {
  // The fallback needs a default.xex in it. Four settings lead there: no value, an empty value, a
  // folder that is missing, and bytes that are not UTF-8.
  make_game_folder(launcher / "game_data");
  EXPECT_EQ(resolve(""), launcher / "game_data");
  EXPECT_EQ(resolve("[title]\ngame_root = \"\"\n"), launcher / "game_data");
  EXPECT_EQ(resolve("[title]\ngame_root = \"gone\"\n"), launcher / "game_data");
  EXPECT_EQ(resolve("[title]\ngame_root = \"\xff\xfe\"\n"), launcher / "game_data");  // not UTF-8
}

TEST_F(ResolveGameFolder, WithoutFallbackReturnsTheCandidateOrNothing) {
  fs::create_directories(launcher / "game_data");  // no default.xex in it
  EXPECT_EQ(resolve(""), fs::path());
  EXPECT_EQ(resolve("[title]\ngame_root = \"\xc0\xaf\"\n"), fs::path());  // overlong form
  // A readable value that leads nowhere is handed back, so that the check can say the folder is
  // gone. Without a usable value the result is an empty path, and the check reports no_folder
  // instead.
  EXPECT_EQ(resolve("[title]\ngame_root = \"gone\"\n"), launcher / "gone");
  EXPECT_EQ(check_game_folder(resolve("")).message, choose);
}

TEST_F(ResolveGameFolder, AnExistingFileIsReturnedForTheCheckToJudge) {
  write_file(launcher / "file.txt", "x");
  make_game_folder(launcher / "game_data");
  // The existing path wins over the complete game_data beside it. check_game_folder then reports a
  // regular file as folder_gone.
  EXPECT_EQ(resolve("[title]\ngame_root = \"file.txt\"\n"), launcher / "file.txt");
}

// One rule for the window's Play/Install choice and the headless run's reinstall: only a file that
// can be started counts, reached through links.
TEST(GameExecutable, PresentOnlyAsAStartableFile) {
  TempDir dir;
  write_file(dir.path() / "orvale", "game");
  fs::create_directory(dir.path() / "folder");
  EXPECT_TRUE(game_executable_present(dir.path() / "orvale"));
  EXPECT_FALSE(game_executable_present(dir.path() / "missing"));
  EXPECT_FALSE(game_executable_present(dir.path() / "folder"));
  std::error_code error;
  fs::create_symlink(dir.path() / "orvale", dir.path() / "link", error);
  if (!error) {
    EXPECT_TRUE(game_executable_present(dir.path() / "link"));
  }
  // The overload clears error when it succeeds, so a failure from the first link does not carry
  // over.
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling", error);
  if (!error) {
    EXPECT_FALSE(game_executable_present(dir.path() / "dangling"));
  }
}

// Only trailing white space is cut, so leading blanks stay part of the version. Only the first
// line counts: "   \t\n2.0\n" gives an empty version, not 2.0. In "v 1.2\r\r\n" both carriage
// returns go and the inner blank stays.
TEST(InstalledGameVersion, FirstLineWithoutTrailingWhiteSpace) {
  struct Case {
    std::string_view content;
    std::string_view version;
  } cases[] = {
      {"1.2.3\r\n", "1.2.3"},      {"1.2.3\n", "1.2.3"},       {"1.2.3   ", "1.2.3"},
      {"1.2.3 \t\v\f\r\n", "1.2.3"}, {"  1.2.3\n", "  1.2.3"},  {"1.2.3\nother text\n", "1.2.3"},
      {"\n\n\r\n", ""},            {"", ""},                   {"   \t\n2.0\n", ""},
      {"1.2.3", "1.2.3"},          {"v 1.2\r\r\n", "v 1.2"},
  };
  TempDir dir;
  EXPECT_EQ(game_version_path(dir.path()), dir / updates_folder_name / game_version_file_name);
  for (const Case& c : cases) {
    write_file(game_version_path(dir.path()), c.content);
    EXPECT_EQ(read_installed_game_version(dir.path()), c.version) << c.content;
  }
}

TEST(InstalledGameVersion, UnreadableMeansUnknown) {
  TempDir dir;
  // The empty string stands for an unknown version, the same for a missing file as for one that
  // cannot be read.
  EXPECT_EQ(read_installed_game_version(dir.path()), "");  // no updates folder
  fs::create_directories(game_version_path(dir.path()));  // a folder in the file's place
  EXPECT_EQ(read_installed_game_version(dir.path()), "");
}

}  // namespace
}  // namespace orvale::test
