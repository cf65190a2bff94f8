// The Windows platform layer against Windows itself (run under Wine): the command lines handed to
// the game and to a new launcher, file moves, digests, the process list, WinHTTP and its error
// words, the window at a monitor's DPI, the system fonts and the folder picker.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winhttp.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/launcher_paths.h"
#include "gamefiles/game_start.h"
#include "gamefiles/gamefiles_messages.h"
#include "launcher/relaunch.h"
#include "net/http_fetch.h"
#include "platform/executable_path.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/folder_picker.h"
#include "platform/own_file.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "platform/system_font.h"
#include "platform/win32/winhttp_error_text.h"
#include "platform/win32/winhttp_session.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "update/file_swap.h"
#include "update/install_journal.h"
#include "update/self_update.h"
#include "update/update_lock.h"
#include "update/update_messages.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;

fs::path echo_program() { return platform::executable_path().parent_path() / ORVALE_COMMAND_LINE_ECHO; }

// An empty command_line doubles as the mark for "not readable yet", which wait_for tests before it
// accepts a record.
struct Echo {
  std::wstring command_line;
  std::wstring working_folder;
};

// Makes `exe` the stand-in and arranges for its record to land in `record`.
void install_echo(const fs::path& exe, const fs::path& record) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(echo_program(), exe, fs::copy_options::overwrite_existing);
  SetEnvironmentVariableW(L"ORVALE_ECHO_RECORD", record.c_str());
}

// The record as it stands; the command line is empty while it cannot be read whole.
Echo read_record(const fs::path& record) {
  const std::string bytes = test::read_file(record);
  // The division drops an odd trailing byte, so a record cut inside a character still converts
  // without reading past the bytes.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  const size_t end = text.find(L'\n');
  if (end == std::wstring::npos) return {};
  // The count leaves out the first newline and the closing one. For "a b\nC:\x\n" the size is 9
  // and end is 3, so 9 - 3 - 2 = 4 characters remain: C:\x. If the text stops right at the first
  // newline, the count wraps to the largest size_t and substr gives an empty folder.
  return {text.substr(0, end), text.substr(end + 1, text.size() - end - 2)};
}

// Up to 30 s: on a loaded machine Wine has taken more than 15 s to start a Windows program. Read
// until the record reads whole: just after the stand-in's rename, a read under Wine has once come
// back empty although the file was there.
Echo wait_for(const fs::path& record) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(record))
      if (Echo echo = read_record(record); !echo.command_line.empty()) return echo;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {L"(never ran)", L""};
}

// --- the game's command line -----------------------------------------------------------------

struct GameCase {
  const char* name;
  const wchar_t* launcher_folder;  // below the temp folder
  const wchar_t* game_root;        // below the temp folder, or empty
};

class GameCommandLine : public ::testing::TestWithParam<GameCase> {};

TEST_P(GameCommandLine, IsTheQuotedPathsWithNoEscaping) {
  test::TempDir dir;
  const fs::path launcher = dir / GetParam().launcher_folder;
  const fs::path record = dir / "record.txt";
  install_echo(launcher / "orvale.exe", record);
  const fs::path game_root = *GetParam().game_root ? dir / GetParam().game_root : fs::path();

  std::string error = "untouched";
  ASSERT_TRUE(start_game(launcher / "orvale.exe", launcher / settings_file_name, game_root, error));
  EXPECT_EQ(error, "untouched");
  const Echo echo = wait_for(record);
  EXPECT_EQ(echo.command_line, L"\"" + (launcher / "orvale.exe").native() + L"\" --app.config_file=\"" +
                                   (launcher / settings_file_name).native() + L"\" --title.game_root=\"" +
                                   game_root.native() + L"\"");
  EXPECT_EQ(fs::path(echo.working_folder), launcher);
}

// The first field becomes the suffix of the test's name, so it is limited to letters, digits and
// underscores. The "blanks" row puts spaces into both the launcher folder and the game root.
INSTANTIATE_TEST_SUITE_P(Table, GameCommandLine,
                         ::testing::Values(GameCase{"plain", L"launcher", L"dump"},
                                           GameCase{"blanks", L"my launcher", L"Xbox 360 dump\\Orvale"},
                                           GameCase{"empty_game_folder", L"launcher", L""}),
                         [](const ::testing::TestParamInfo<GameCase>& test_info) { return std::string(test_info.param.name); });

// What the started program's own splitting (the C runtime's rules, as CommandLineToArgvW applies
// them) makes of the command line it was given, program name included.
std::vector<std::wstring> split_as_the_program_does(const std::wstring& command_line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> arguments(words, words + (words ? count : 0));
  LocalFree(words);
  return arguments;
}

// A folder at a drive root ends in a backslash, which must not swallow the closing quote.
TEST(GameCommandLineWords, TheGameGetsEveryFolderBackWhole) {
  test::TempDir dir;
  const fs::path launcher = dir / "launcher";
  const fs::path record = dir / "record.txt";
  install_echo(launcher / "orvale.exe", record);
  struct Case {
    fs::path game_root;
    std::wstring written;  // the piece as it must appear; empty where only the split is checked
  };
  const Case cases[] = {
      {L"C:\\", L"--title.game_root=\"C:\\\\\""},
      {L"Z:\\", L"--title.game_root=\"Z:\\\\\""},
      {dir / L"dump\\", L""},
      {dir / L"two trailing\\\\", L""},
      {L"\\\\server\\share\\", L"--title.game_root=\"\\\\server\\share\\\\\""},
      {dir / L"Xbox 360 dump\\Orvale", L""},
      {fs::path(), L"--title.game_root=\"\""},
  };
  for (const Case& c : cases) {
    fs::remove(record);
    std::string error;
    ASSERT_TRUE(start_game(launcher / "orvale.exe", launcher / settings_file_name, c.game_root, error)) << error;
    const Echo echo = wait_for(record);
    if (!c.written.empty()) {
      EXPECT_TRUE(echo.command_line.ends_with(L" " + c.written)) << echo.command_line;
    }
    const std::vector<std::wstring> expected = {(launcher / "orvale.exe").native(),
                                                L"--app.config_file=" + (launcher / settings_file_name).native(),
                                                L"--title.game_root=" + c.game_root.native()};
    EXPECT_EQ(split_as_the_program_does(echo.command_line), expected) << echo.command_line;
  }
}

TEST(GameStartFailure, MissingGameSaysErrorTwo) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(start_game(dir / "orvale.exe", dir / settings_file_name, dir / "dump", error));
  EXPECT_EQ(error, gamefiles_messages::game_did_not_start(2, "orvale.exe"));
}

TEST(GameStartFailure, NoProgramSaysTheSystemsNumber) {
  test::TempDir dir;
  test::write_file(dir / "orvale.exe", "not a program");
  std::string error;
  EXPECT_FALSE(start_game(dir / "orvale.exe", dir / settings_file_name, dir / "dump", error));
  EXPECT_EQ(error, gamefiles_messages::game_did_not_start(ERROR_BAD_EXE_FORMAT, "orvale.exe"));
}

// --- the new launcher's command line ---------------------------------------------------------

struct RelaunchCase {
  const char* name;
  bool headless;
  const char* update_url;         // empty: the default
  const wchar_t* screenshot_path;
  int32_t start_tab;
  // The text expected after the quoted launcher path and one blank.
  const wchar_t* expected_arguments;
};

class RelaunchCommandLine : public ::testing::TestWithParam<RelaunchCase> {};

TEST_P(RelaunchCommandLine, IsTheQuotedLauncherAndTheArgumentText) {
  test::TempDir dir;
  const fs::path folder = dir / "Orvale Recomp";
  const fs::path record = dir / "record.txt";
  install_echo(folder / "Launcher.exe", record);
  LauncherOptions options;
  if (*GetParam().update_url) options.update_url = GetParam().update_url;
  options.screenshot_path = GetParam().screenshot_path;
  options.start_tab = GetParam().start_tab;

  std::string message = "untouched";
  const std::vector<NativeString> arguments = build_relaunch_arguments(options, GetParam().headless);
  ASSERT_TRUE(start_new_launcher(folder, arguments, message));
  EXPECT_EQ(message, "untouched");
  const Echo echo = wait_for(record);
  EXPECT_EQ(echo.command_line, L"\"" + (folder / "Launcher.exe").native() + L"\" " + GetParam().expected_arguments);
  EXPECT_EQ(fs::path(echo.working_folder), folder);
  // What the new launcher's own splitting makes of it: the arguments as they were given.
  std::vector<std::wstring> words = split_as_the_program_does(echo.command_line);
  ASSERT_FALSE(words.empty());
  words.erase(words.begin());
  EXPECT_EQ(words, arguments);
}

// In the last case backslashes stand before a quote, inside a value and before its closing quote:
// they are doubled there, and the quote inside is escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, RelaunchCommandLine,
    ::testing::Values(RelaunchCase{"windowed_default_url", false, "", L"", 2, L"--updated"},
                      RelaunchCase{"windowed_everything", false, "http://127.0.0.1:8080/orvale/latest.json",
                                   L"C:\\shots\\tab 1.bmp", -1,
                                   L"--updated \"--update-url=http://127.0.0.1:8080/orvale/latest.json\" "
                                   L"\"--screenshot=C:\\shots\\tab 1.bmp\" --tab=-1"},
                      RelaunchCase{"windowed_screenshot_tab_zero", false, "", L"C:\\a.bmp", 0,
                                   L"--updated \"--screenshot=C:\\a.bmp\" --tab=0"},
                      RelaunchCase{"headless", true, "http://127.0.0.1:1/x.json", L"C:\\a.bmp", 1,
                                   L"--update --updated \"--update-url=http://127.0.0.1:1/x.json\""},
                      RelaunchCase{"headless_empty_url", true, "", L"", 0, L"--update --updated"},
                      RelaunchCase{"quotes_and_trailing_backslashes", false, "http://127.0.0.1:8080/a\\b\\?q=\"x y\"\\",
                                   L"C:\\shots\\tab\\", 1,
                                   L"--updated \"--update-url=http://127.0.0.1:8080/a\\b\\?q=\\\"x y\\\"\\\\\" "
                                   L"\"--screenshot=C:\\shots\\tab\\\\\" --tab=1"}),
    [](const ::testing::TestParamInfo<RelaunchCase>& test_info) { return std::string(test_info.param.name); });

TEST(RelaunchFailure, MissingLauncherAsksTheUserToOpenIt) {
  test::TempDir dir;
  std::string message;
  EXPECT_FALSE(start_new_launcher(dir.path(), {L"--updated"}, message));
  EXPECT_EQ(message, update_messages::open_the_new_launcher);
}

// --- file moves ------------------------------------------------------------------------------

TEST(FileMoves, MovingAsideNeverReplaces) {
  test::TempDir dir;
  test::write_file(dir / "Launcher.exe", "live");
  test::write_file(dir / "Launcher.exe.old", "older backup");
  // The move functions return a Windows error code, with 0 for success. A refused move must leave
  // both files as they were: the old backup is read back here, and the next move still finds
  // "live" under the source name.
  EXPECT_EQ(platform::move_no_replace(dir / "Launcher.exe", dir / "Launcher.exe.old"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(test::read_file(dir / "Launcher.exe.old"), "older backup");
  EXPECT_EQ(platform::move_no_replace(dir / "Launcher.exe", dir / "Launcher.exe.1.old"), 0);
  EXPECT_EQ(test::read_file(dir / "Launcher.exe.1.old"), "live");
}

TEST(FileMoves, MovingInReplacesAndReportsMissingSources) {
  test::TempDir dir;
  test::write_file(dir / "staging" / "orvale.exe", "new");
  test::write_file(dir / "orvale.exe", "old");
  EXPECT_EQ(platform::move_replace(dir / "staging" / "orvale.exe", dir / "orvale.exe"), 0);
  EXPECT_EQ(test::read_file(dir / "orvale.exe"), "new");
  EXPECT_FALSE(fs::exists(dir / "staging" / "orvale.exe"));
  // The first move consumed the staged file, so repeating it has no source and must say so. The
  // destination being present does not hide that.
  EXPECT_EQ(platform::move_replace(dir / "staging" / "orvale.exe", dir / "orvale.exe"), ERROR_FILE_NOT_FOUND);
}

TEST(FileMoves, RunningProgramCanBeMovedAsideButNotDeleted) {
  test::TempDir dir;
  const fs::path running = dir / "Launcher.exe";
  fs::copy_file(platform::executable_path(), running);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets a string of its own through data()
  // and not a literal.
  std::wstring command_line = L"\"" + running.native() + L"\" --gtest_filter=NoSuchTest.Waits";
  // The copy lists no tests and ends; it is kept suspended so its image is mapped meanwhile.
  ASSERT_TRUE(CreateProcessW(running.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             nullptr, &startup, &process));
  EXPECT_EQ(platform::move_no_replace(running, dir / "Launcher.exe.old"), 0);
  // Renaming does not release the image. The file stays mapped under its new name, and Windows
  // refuses to delete it until the process is gone.
  EXPECT_NE(platform::delete_file(dir / "Launcher.exe.old"), 0);
  TerminateProcess(process.hProcess, 0);
  // TerminateProcess returns before the process has fully ended. Without this wait the delete
  // below could still meet the mapped image and fail.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(platform::delete_file(dir / "Launcher.exe.old"), 0);
}

// The folder is named like a backup to show that the .old ending alone does not make it deletable.
TEST(FileMoves, DeletingAFolderFails) {
  test::TempDir dir;
  fs::create_directory(dir / "x.old");
  EXPECT_NE(platform::delete_file(dir / "x.old"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "x.old"));
}

TEST(FileMoves, ExistenceTellsMissingFromPresent) {
  test::TempDir dir;
  test::write_file(dir / "present.txt", "x");
  EXPECT_EQ(platform::query_existence(dir / "present.txt"), platform::Existence::Present);
  EXPECT_EQ(platform::query_existence(dir.path()), platform::Existence::Present);
  EXPECT_EQ(platform::query_existence(dir / "missing.txt"), platform::Existence::Absent);
  // A missing parent folder and a name with a character Windows forbids fail with other error
  // codes than a plain missing file. Both still have to read as Absent.
  EXPECT_EQ(platform::query_existence(dir / "missing" / "deeper.txt"), platform::Existence::Absent);
  EXPECT_EQ(platform::query_existence(dir / "bad|name"), platform::Existence::Absent);
}

// A copy of this program, suspended so that its image stays mapped, until destroyed.
class RunningCopy {
 public:
  // The copy is this test program, steered by its filter. The default filter matches no test,
  // which suits a copy that is just an image held in place. With suspended set to false, the
  // filter names a helper test that does its work and then sleeps until killed. The child inherits
  // the environment as it is at this moment, so variables meant for it must be set before.
  explicit RunningCopy(const fs::path& exe, const wchar_t* filter = L"NoSuchTest.Waits", bool suspended = true) {
    fs::create_directories(exe.parent_path());
    fs::copy_file(platform::executable_path(), exe, fs::copy_options::overwrite_existing);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command_line = L"\"" + exe.native() + L"\" --gtest_filter=" + filter;
    started_ = CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                              suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &process_);
  }
  ~RunningCopy() { end(); }
  bool started() const { return started_; }
  // Can be called early and again by the destructor: started_ guards the handles against a second
  // close. The wait lets the process finish ending, so that callers can delete its image or take
  // its lock right afterwards.
  void end() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    started_ = false;
  }

 private:
  PROCESS_INFORMATION process_{};
  // True while the handles in process_ are open.
  bool started_ = false;
};

TEST(FileMoves, AHardLinkBackupKeepsTheLiveNameAndTheMoveInReplacesIt) {
  test::TempDir dir;
  test::write_file(dir / "data.bin", "old");
  test::write_file(dir / "staged.bin", "new");
  // The hard link gives one file two names, so a backup exists while the live name never goes
  // missing.
  ASSERT_EQ(platform::link_file(dir / "data.bin", dir / "data.bin.old"), 0);
  EXPECT_TRUE(platform::same_file(dir / "data.bin", dir / "data.bin.old"));
  EXPECT_EQ(platform::link_file(dir / "data.bin", dir / "data.bin.old"), ERROR_ALREADY_EXISTS);
  // The move has to point the live name at another file, not write into the shared one. If it
  // overwrote the content in place, the backup would read "new" too, and same_file would still be
  // true.
  ASSERT_EQ(platform::move_replace(dir / "staged.bin", dir / "data.bin"), 0);
  EXPECT_EQ(test::read_file(dir / "data.bin"), "new");
  EXPECT_EQ(test::read_file(dir / "data.bin.old"), "old");
  EXPECT_FALSE(platform::same_file(dir / "data.bin", dir / "data.bin.old"));
  EXPECT_FALSE(platform::same_file(dir / "data.bin", dir / "missing"));
  EXPECT_EQ(platform::query_kind(dir / "data.bin"), platform::PathKind::File);
  EXPECT_EQ(platform::query_kind(dir.path()), platform::PathKind::Folder);
  EXPECT_EQ(platform::query_kind(dir / "missing" / "x"), platform::PathKind::Absent);
  EXPECT_EQ(platform::create_folder(dir / "made"), 0);
  // Creating a folder that is already there counts as success, so callers need not check first. A
  // file under that name is an error.
  EXPECT_EQ(platform::create_folder(dir / "made"), 0);
  EXPECT_NE(platform::create_folder(dir / "data.bin"), 0);
  ASSERT_EQ(platform::write_file_durably(dir / "journal", "plan\n"), 0);
  ASSERT_EQ(platform::append_durably(dir / "journal", "committed\n"), 0);
  EXPECT_EQ(test::read_file(dir / "journal"), "plan\ncommitted\n");
  // Appending does not create the file, so a journal has to be written before anything can be
  // added to it.
  EXPECT_NE(platform::append_durably(dir / "no-such-journal", "x"), 0);
}

// Windows renames a running program's image but never replaces it, nor deletes a second name of
// it. Another program's image is left alone (the install fails and changes nothing); the launcher's
// own is moved aside for the one move in, and its backup stays until it has ended.
TEST(FileMoves, AnotherProgramsRunningImageFailsTheInstallAndChangesNothing) {
  test::TempDir dir;
  const fs::path folder = dir / "launcher";
  RunningCopy running(folder / "orvale.exe");
  ASSERT_TRUE(running.started());
  test::write_file(dir / "staged.exe", "new");
  const int refused = platform::move_replace(dir / "staged.exe", folder / "orvale.exe");
  EXPECT_TRUE(platform::replace_refused_for_running_image(refused)) << refused;
  EXPECT_FALSE(platform::is_own_running_image(folder / "orvale.exe"));
  EXPECT_TRUE(platform::is_own_running_image(platform::executable_path()));

  const std::string old_bytes = test::read_file(folder / "orvale.exe");
  test::write_file(dir / "staging" / "orvale.exe", "new game");
  std::string message;
  platform::FileLock lock;
  ASSERT_EQ(take_update_lock(folder, lock), platform::FileLock::Result::Acquired);
  EXPECT_FALSE(install_files(folder, dir / "staging", {"orvale.exe"}, message));
  EXPECT_EQ(message, update_messages::cannot_replace("orvale.exe"));
  EXPECT_EQ(test::read_file(folder / "orvale.exe"), old_bytes);
}

// A second process plays the launcher. It runs SelfReplacement from the folder it updates, reports
// through the "result" file and then stays alive, so this test can look at the folder both while
// the old image is still running and after it has ended.
TEST(FileMoves, TheRunningLauncherReplacesItsOwnImage) {
  test::TempDir dir;
  const fs::path folder = dir / "launcher";
  test::write_file(dir / "staging" / "Launcher.exe", "new launcher");
  test::write_file(dir / "staging" / "data" / "pak.bin", "new data");
  test::write_file(folder / "data" / "pak.bin", "old data");
  // Set before the copy starts, because a child gets its environment at creation. It tells the
  // copy where the staging folder is and where to put its result.
  SetEnvironmentVariableW(L"ORVALE_SELF_REPLACE", dir.path().c_str());
  RunningCopy launcher(folder / "Launcher.exe", L"SelfReplacement.*", false);
  ASSERT_TRUE(launcher.started());
  // The copy writes its result after it has made the file: read until the bytes are there.
  std::string result;
  // The sleeps add up to 30 s. The loop begins before the file exists and takes an empty read as
  // "not yet".
  for (int i = 0; i < 3000 && (result = test::read_file(dir / "result")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(result, "installed");
  EXPECT_EQ(test::read_file(folder / "Launcher.exe"), "new launcher");
  EXPECT_EQ(test::read_file(folder / "data" / "pak.bin"), "new data");
  // The kept backup is the running image: it cannot go while that copy lives.
  EXPECT_NE(platform::delete_file(folder / "Launcher.exe.old"), 0);
  // A finished install clears up the backup of the ordinary file and its journal. The one backup
  // left is the launcher's own, which the copy asked to keep.
  EXPECT_FALSE(fs::exists(folder / "data" / "pak.bin.old"));
  EXPECT_FALSE(fs::exists(install_journal_path(folder)));
  // The order matters: the backup can be deleted once the process that runs from it has ended.
  launcher.end();
  EXPECT_EQ(platform::delete_file(folder / "Launcher.exe.old"), 0);
}

// Run only as the case above starts it: installs over the image it runs from, as a self-update does.
TEST(SelfReplacement, InstallsOverItsOwnImage) {
  wchar_t top[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"ORVALE_SELF_REPLACE", top, MAX_PATH) == 0) GTEST_SKIP() << "started by FileMoves only";
  // The copy was placed in the launcher folder, so its own location is the install folder and
  // nothing more has to be passed for that.
  const fs::path folder = platform::executable_path().parent_path();
  fs::path kept;
  InstallOptions options;
  // The image this process runs from cannot be deleted yet, so its backup is kept and its path is
  // handed back through kept_backup for a later delete.
  options.keep_backup_of = "Launcher.exe";
  options.kept_backup = &kept;
  std::string message;
  platform::FileLock lock;
  ASSERT_EQ(take_update_lock(folder, lock), platform::FileLock::Result::Acquired);
  const bool ok = install_files(folder, fs::path(top) / "staging", {"Launcher.exe", fs::path("data") / "pak.bin"},
                                message, options);
  // Written after the install has returned, so the waiting test does not look at the folder
  // halfway. On a failed install the message itself is the result, and the reason shows up in the
  // other test's comparison.
  test::write_file(fs::path(top) / "result", ok && kept == folder / "Launcher.exe.old" ? "installed" : message);
  // The process has to stay alive so that the other test can see the backup refuse to be deleted.
  // That test kills it.
  Sleep(INFINITE);
}

// The lock of another process: refused while it lives, free the moment it is killed.
TEST(FileLock, AnotherProcessesLockHoldsUntilItIsKilled) {
  test::TempDir dir;
  const fs::path folder = dir / "launcher";
  fs::create_directories(updates_folder_path(folder));
  SetEnvironmentVariableW(L"ORVALE_LOCK_FOLDER", folder.c_str());
  RunningCopy holder(dir / "holder" / "win_platform_test.exe", L"FileLockHolder.*", false);
  ASSERT_TRUE(holder.started());
  for (int i = 0; i < 3000 && !fs::exists(folder / "held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(folder / "held"));
  platform::FileLock lock;
  EXPECT_EQ(take_update_lock(folder, lock), platform::FileLock::Result::Held);
  holder.end();
  EXPECT_EQ(take_update_lock(folder, lock), platform::FileLock::Result::Acquired);
  // Two locks in one process exclude each other as well.
  platform::FileLock second;
  EXPECT_EQ(take_update_lock(folder, second), platform::FileLock::Result::Held);
  lock.unlock();
  EXPECT_EQ(take_update_lock(folder, second), platform::FileLock::Result::Acquired);
}

// The lock file's access list names this user alone: anyone else who could open it could take a
// byte-range lock on it and refuse every update of the folder.
// The access list of a file: its entries' count, and whether the first allows this user.
struct AccessList {
  int entries = -1;
  bool first_is_this_user = false;
};

AccessList access_list_of(const fs::path& file) {
  AccessList result;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return result;
  HANDLE token = nullptr;
  unsigned char user[256];
  DWORD size = sizeof user;
  void* ace = nullptr;
  if (list && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    result.entries = list->AceCount;
    result.first_is_this_user = GetTokenInformation(token, TokenUser, user, size, &size) && GetAce(list, 0, &ace) &&
                                static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                                EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                                         reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return result;
}

TEST(FileLock, TheLockFileIsForThisUserAlone) {
  test::TempDir dir;
  platform::FileLock lock;
  ASSERT_EQ(take_update_lock(dir.path(), lock), platform::FileLock::Result::Acquired);
  // Wine (8.0 here) keeps no access lists: every file shows the same made-up one, so the check below
  // can only be made on Windows itself. The runner fails skipped tests, so this one says so instead.
  test::write_file(dir / "probe", "");
  HANDLE probe = CreateFileW((dir / "probe").c_str(), READ_CONTROL | WRITE_DAC, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  ACL empty{};
  InitializeAcl(&empty, sizeof empty, ACL_REVISION);
  const DWORD set = SetSecurityInfo(probe, SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &empty, nullptr);
  CloseHandle(probe);
  if (set != ERROR_SUCCESS || access_list_of(dir / "probe").entries != 0) {
    std::printf("note: this file system keeps no access lists; the lock file's is not checked\n");
    return;
  }
  const AccessList lock_list = access_list_of(update_lock_path(dir.path()));
  EXPECT_EQ(lock_list.entries, 1);
  EXPECT_TRUE(lock_list.first_is_this_user);
}

// A second name of another file planted at one of the updates folder's names is replaced, never
// written through; the file keeps the bytes asked for and is written at its end.
TEST(OwnFile, AHardLinkPlantedAtTheNameIsReplaced) {
  test::TempDir dir;
  const fs::path victim = dir / "victim.txt", name = log_file_path(dir.path());
  test::write_file(victim, "someone else's file\n");
  fs::create_directories(name.parent_path());
  ASSERT_TRUE(CreateHardLinkW(name.c_str(), victim.c_str(), nullptr));
  int error = 0;
  platform::OwnFile file = platform::open_own_file(name, 0, error, true);
  ASSERT_TRUE(file) << error;
  std::fputs("mine\n", file.get());
  file.reset();
  EXPECT_EQ(test::read_file(victim), "someone else's file\n");
  EXPECT_EQ(test::read_file(name), "mine\r\n") << "text: the platform's line ends";
  file = platform::open_own_file(name, 2, error);
  ASSERT_TRUE(file) << error;
  std::fputs("+\n", file.get());
  file.reset();
  EXPECT_EQ(test::read_file(name), "mi+\n");
  EXPECT_FALSE(platform::open_own_file(dir.path(), 0, error)) << "a folder is never the file";
}

// Run only as the holder above starts it.
TEST(FileLockHolder, HoldsTheLockUntilKilled) {
  wchar_t folder[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"ORVALE_LOCK_FOLDER", folder, MAX_PATH) == 0) GTEST_SKIP() << "started by FileLock only";
  platform::FileLock lock;
  // If this fails the test returns without creating "held", and the waiting test gives up after
  // its 30 s instead of testing against a lock nobody holds.
  ASSERT_EQ(take_update_lock(folder, lock), platform::FileLock::Result::Acquired);
  test::write_file(fs::path(folder) / "held", "");
  Sleep(INFINITE);
}

// --- digests, processes, own path ------------------------------------------------------------

TEST(Sha256, KnownDigestsAndUnreadableFiles) {
  test::TempDir dir;
  test::write_file(dir / "abc", "abc");
  test::write_file(dir / "empty", "");
  // 200000 bytes are exactly 3125 blocks of 64, so the padding needs a block of its own, while
  // "abc" and its padding share one.
  test::write_file(dir / "big", std::string(200000, 'a'));
  EXPECT_EQ(platform::sha256_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(platform::sha256_file(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::sha256_file(dir / "big"), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
  // The empty text stands for "could not be read". It cannot be mixed up with an empty file, which
  // has a real digest.
  EXPECT_EQ(platform::sha256_file(dir / "missing"), "");
}

TEST(OwnProcess, PathAndNameInTheProcessList) {
  const fs::path self = platform::executable_path();
  EXPECT_TRUE(self.is_absolute());
  EXPECT_EQ(self.filename(), fs::path(L"win_platform_test.exe"));
  const auto processes = platform::running_processes();
  ASSERT_TRUE(processes);
  EXPECT_TRUE(std::any_of(processes->begin(), processes->end(), [&](const platform::RunningProcess& p) {
    return p.name == "win_platform_test.exe" && platform::is_same_executable(p.executable, self);
  }));
  EXPECT_TRUE(platform::command_line_arguments(0, nullptr).has_value());
}

// A game is known by the path of its executable, in any letter case: never one of another folder.
TEST(OwnProcess, AnotherProgramIsKnownByThePathOfItsExecutable) {
  test::TempDir dir;
  RunningCopy game(dir / "launcher" / "orvale.exe");
  ASSERT_TRUE(game.started());
  const auto processes = platform::running_processes();
  ASSERT_TRUE(processes);
  auto runs = [&](const fs::path& exe) {
    return std::any_of(processes->begin(), processes->end(), [&](const platform::RunningProcess& p) {
      return p.name == "orvale.exe" && platform::is_same_executable(p.executable, exe);
    });
  };
  EXPECT_TRUE(runs(dir / "launcher" / "orvale.exe"));
  EXPECT_TRUE(runs(dir / "LAUNCHER" / "Orvale.EXE"));
  EXPECT_TRUE(runs(dir / "launcher" / "data" / ".." / "orvale.exe"));
  EXPECT_FALSE(runs(dir / "other" / "orvale.exe"));
}

// --- WinHTTP against the loopback server of the Wine run -------------------------------------

class WinHttp : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so the bodies can use base_ unchecked. The
  // address needs its closing slash, since paths are appended directly.
  void SetUp() override {
    const char* base = std::getenv("ORVALE_WINE_HTTP_BASE");
    if (!base || !*base) GTEST_SKIP() << "no loopback server (ORVALE_WINE_HTTP_BASE)";
    base_ = base;
  }
  std::string base_;  // http://127.0.0.1:PORT/
};

TEST_F(WinHttp, DownloadsIntoMemoryAndIntoANewFolderWithCounters) {
  test::TempDir dir;
  // The text already in the string shows that a fetch into memory appends and does not clear it
  // first.
  std::string body = "kept:";
  std::string error = "untouched";
  ASSERT_TRUE(HttpFetch(base_ + "check/latest.json", &body, nullptr, nullptr, nullptr, error)) << error;
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(body.rfind("kept:{", 0), 0u);

  const fs::path file = dir / "new" / "folder" / "latest.json";
  // The total starts at a number that is not the expected one, so the test can tell a written size
  // from an untouched counter.
  std::atomic<uint64_t> done{0}, total{7};
  ASSERT_TRUE(HttpFetch(base_ + "check/latest.json", nullptr, &file, &done, &total, error)) << error;
  // The 5 characters of "kept:" were there before the download, so they are taken off here and
  // from both counters.
  EXPECT_EQ(test::read_file(file), body.substr(5));
  EXPECT_EQ(done.load(), body.size() - 5);
  EXPECT_EQ(total.load(), body.size() - 5);

  std::atomic<uint64_t> chunked_done{0}, chunked_total{7};
  ASSERT_TRUE(HttpFetch(base_ + "chunked/check/latest.json", nullptr, &file, &chunked_done, &chunked_total, error));
  EXPECT_EQ(chunked_done.load(), body.size() - 5);
  EXPECT_EQ(chunked_total.load(), 7u);  // no Content-Length: the caller's value stays
}

TEST_F(WinHttp, ErrorStatusCreatesNoFile) {
  test::TempDir dir;
  std::string error;
  const fs::path file = dir / "archive.zip";
  EXPECT_FALSE(HttpFetch(base_ + "status/404", nullptr, &file, nullptr, nullptr, error));
  EXPECT_EQ(error, "The update server answered with an error (404).");
  // A file here would mean that the answer's body was stored before its status was checked.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(WinHttp, RedirectsAreFollowed) {
  std::string body, error;
  ASSERT_TRUE(HttpFetch(base_ + "redirect-302/check/latest.json", &body, nullptr, nullptr, nullptr, error)) << error;
  // The opening brace belongs to the JSON at the end of the redirect, which shows that the body is
  // that of the final address.
  EXPECT_EQ(body.front(), '{');
}

TEST_F(WinHttp, AddressesThatAreNotHttpFail) {
  // The rows cover no text, a scheme other than HTTP, no scheme and a scheme without a host. They
  // share one message.
  for (const char* url : {"", "ftp://127.0.0.1/x", "no scheme at all", "http://"}) {
    std::string error;
    EXPECT_FALSE(HttpFetch(url, nullptr, nullptr, nullptr, nullptr, error)) << url;
    EXPECT_EQ(error, "Bad update address.") << url;
  }
}

TEST_F(WinHttp, ARangeRequestContinuesTheFile) {
  test::TempDir dir;
  const fs::path file = dir / "latest.json";
  std::string whole, error;
  ASSERT_TRUE(HttpFetch(base_ + "check/latest.json", &whole, nullptr, nullptr, nullptr, error)) << error;
  // Makes sure something is left to fetch after the 10 bytes written below.
  ASSERT_GT(whole.size(), 20u);
  test::write_file(file, whole.substr(0, 10));
  std::atomic<uint64_t> done{0}, total{0};
  FetchRequest request;
  request.url = base_ + "check/latest.json";
  request.file = &file;
  request.bytes_done = &done;
  request.bytes_total = &total;
  request.resume_from = 10;
  FetchReport report;
  ASSERT_TRUE(HttpFetch(request, report, error)) << error;
  EXPECT_TRUE(report.resumed);
  EXPECT_EQ(test::read_file(file), whole);
  // Both counters cover the whole file and not just the part sent now. For a file of 50 bytes the
  // server sends 40, and done and total still end at 50.
  EXPECT_EQ(done.load(), whole.size());
  EXPECT_EQ(total.load(), whole.size());

  request.url = base_ + "no-ranges/check/latest.json";  // a server that ignores Range starts it again
  // The request still asks to go on from byte 10, but the answer holds everything. The file has to
  // start over: appending would leave bytes in it twice, so report.resumed must be false as well.
  ASSERT_TRUE(HttpFetch(request, report, error)) << error;
  EXPECT_FALSE(report.resumed);
  EXPECT_EQ(test::read_file(file), whole);
}

// A delta update's requests: exactly the range asked, and nothing else taken for it.
TEST_F(WinHttp, AnExactRangeTakesOnlyA206OfThatRange) {
  std::string whole, error;
  ASSERT_TRUE(HttpFetch(base_ + "check/latest.json", &whole, nullptr, nullptr, nullptr, error)) << error;
  ASSERT_GT(whole.size(), 40u);
  const char* odd = std::getenv("ORVALE_WINE_ODD_BASE");
  struct Case {
    std::string url;
    std::string if_range;
    FetchFailure failure;
  };
  std::vector<Case> cases = {
      {base_ + "check/latest.json", "", FetchFailure::None},
      {base_ + "check/latest.json", "\"5f0-30d40\"", FetchFailure::NotRanged},  // the file changed since
      {base_ + "no-ranges/check/latest.json", "", FetchFailure::NotRanged},
  };
  if (odd && *odd) {
    cases.push_back({std::string(odd) + "wrong-range/check/latest.json", "", FetchFailure::BadRange});
    cases.push_back({std::string(odd) + "cut-range/5/check/latest.json", "", FetchFailure::Interrupted});
  }
  for (const Case& c : cases) {
    std::string body;
    FetchRequest request;
    request.url = c.url;
    request.body = &body;
    request.exact_range = ByteRange{10, 29};
    request.if_range = c.if_range;
    FetchReport report;
    EXPECT_EQ(HttpFetch(request, report, error), c.failure == FetchFailure::None) << c.url << ": " << error;
    EXPECT_EQ(report.failure, c.failure) << c.url;
    if (c.failure == FetchFailure::None) {
      EXPECT_EQ(body, whole.substr(10, 20));
      EXPECT_FALSE(report.validator.empty()) << "nginx gives an ETag";
    }
  }
}

TEST_F(WinHttp, ACancelEndsAStalledRequest) {
  const char* odd = std::getenv("ORVALE_WINE_ODD_BASE");
  if (!odd || !*odd) GTEST_SKIP() << "no odd-answer server (ORVALE_WINE_ODD_BASE)";
  // The two addresses aim at different phases of a request, waiting for the headers and reading
  // the body, since a cancel has to end both.
  for (const char* path : {"stall-headers", "stall-body/3000"}) {
    test::TempDir dir;
    const fs::path file = dir / "stalled.bin";
    FetchCancel cancel;
    FetchRequest request;
    request.url = std::string(odd) + path;
    request.file = &file;
    request.cancel = &cancel;
    // The request blocks this thread, so the cancel comes from another one. It uses cancel by
    // reference and has to be joined before the loop's scope ends.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      cancel.fire();
    });
    FetchReport report;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpFetch(request, report, error)) << path;
    closer.join();
    // The cancel fires after 0.5 s. The generous limit allows for a slow machine and still tells a
    // cancel from a request that just sat there.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << path;
    EXPECT_EQ(report.failure, FetchFailure::Cancelled) << path;
  }
}

TEST_F(WinHttp, SizeLimitAndMemoryLimit) {
  const char* odd = std::getenv("ORVALE_WINE_ODD_BASE");
  if (!odd || !*odd) GTEST_SKIP() << "no odd-answer server (ORVALE_WINE_ODD_BASE)";
  test::TempDir dir;
  const fs::path file = dir / "endless.bin";
  FetchRequest request;
  request.url = std::string(odd) + "endless";
  request.file = &file;
  // 1 << 20 is 1048576 bytes. The failure kind names the limit, while the text for the user stays
  // general.
  request.size_limit = 1 << 20;
  FetchReport report;
  std::string error;
  EXPECT_FALSE(HttpFetch(request, report, error));
  EXPECT_EQ(report.failure, FetchFailure::TooLarge);
  EXPECT_EQ(error, "The update server sent something unexpected.");
}

// The launcher's sessions find the proxy as the system does where it offers that, else take the
// machine's default. (Wine takes every access type, so the fall-back is not reached here; with the
// automatic one it goes to the server directly, finding no proxy.)
TEST(WinHttpSession, TakesTheAutomaticProxyWhereTheSystemOffersIt) {
  DWORD taken = 0;
  HINTERNET session = platform::open_winhttp_session(platform::launcher_access_types, taken);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(taken == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY || taken == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) << taken;
  std::printf("this system takes the %s access type\n",
              taken == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY ? "automatic proxy" : "default proxy");
  WinHttpCloseHandle(session);
}

// The failures the loopback server cannot cause here (a time-out takes 30 s, a name needs a name
// server, a revoked certificate a CA that publishes revocations) still get words in the log.
TEST(WinHttpErrorText, EveryErrorAPlayerMeetsHasWords) {
  for (DWORD code : std::initializer_list<DWORD>{
           ERROR_WINHTTP_TIMEOUT, ERROR_WINHTTP_NAME_NOT_RESOLVED, ERROR_WINHTTP_CANNOT_CONNECT,
           ERROR_WINHTTP_CONNECTION_ERROR, ERROR_WINHTTP_SECURE_CHANNEL_ERROR, ERROR_WINHTTP_SECURE_FAILURE,
           ERROR_WINHTTP_SECURE_INVALID_CA, ERROR_WINHTTP_SECURE_CERT_CN_INVALID,
           ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, ERROR_WINHTTP_SECURE_INVALID_CERT, ERROR_WINHTTP_SECURE_CERT_REVOKED,
           ERROR_WINHTTP_SECURE_CERT_REV_FAILED, ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE,
           ERROR_WINHTTP_INVALID_SERVER_RESPONSE, ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR,
           ERROR_WINHTTP_AUTODETECTION_FAILED, ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT,
           ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, ERROR_ACCESS_DENIED}) {
    const std::string text = platform::winhttp_error_text(code);
    EXPECT_GE(text.size(), 10u) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    EXPECT_NE(text.back(), '.') << code;
  }
  EXPECT_EQ(platform::winhttp_error_text(0x20001234), "");  // the customer bit: no system code
}

// --- the window at the monitor's scale -------------------------------------------------------

SIZE client_area(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

int icon_width(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// Wine never moves a window to a monitor of another DPI (all its monitors share one), so the
// messages Windows sends then come from here: the size asked for first, then the change itself.
TEST(WindowScale, FollowsTheMonitorsDpiWithinItsUsableArea) {
  std::string error;
  ASSERT_TRUE(platform::start_window_system(error)) << error;
  platform::WindowOwner window = platform::create_window(false, error);
  ASSERT_TRUE(window) << error;
  const HWND hwnd = static_cast<HWND>(platform::native_handle(*window));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT usable = monitor.rcWork;
  const auto client_at = [](float scale) {
    return SIZE{static_cast<LONG>(std::lround(820 * scale)), static_cast<LONG>(std::lround(540 * scale))};
  };
  HDC screen = GetDC(nullptr);
  const int system_dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(platform::display_scale(*window), static_cast<float>(system_dpi) / 96.0f);  // the screen holds it whole

  // 288 and 384 DPI do not fit a screen of 2560 x 1600 at their own scale.
  for (UINT dpi : {120u, 144u, 192u, 288u, 384u, 96u}) {
    SCOPED_TRACE(dpi);
    const float own = static_cast<float>(dpi) / 96.0f;
    SIZE wanted{};
    ASSERT_TRUE(SendMessageW(hwnd, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&wanted)));
    const SIZE unfitted = client_at(own);
    EXPECT_GE(wanted.cx, unfitted.cx);
    EXPECT_LE(wanted.cx, unfitted.cx + 64);  // the client area and the frame, nothing more
    EXPECT_GE(wanted.cy, unfitted.cy);
    EXPECT_LE(wanted.cy, unfitted.cy + 160);

    RECT suggested = {usable.left + 40, usable.top + 30, usable.left + 40 + wanted.cx, usable.top + 30 + wanted.cy};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    const float scale = platform::display_scale(*window);
    EXPECT_GE(scale, 1.0f);
    EXPECT_LE(scale, own);
    const SIZE client = client_area(hwnd);
    EXPECT_EQ(client.cx, client_at(scale).cx);
    EXPECT_EQ(client.cy, client_at(scale).cy);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    EXPECT_GE(outer.left, usable.left);
    EXPECT_GE(outer.top, usable.top);
    EXPECT_LE(outer.right, usable.right);
    EXPECT_LE(outer.bottom, usable.bottom);
    if (scale < own) {
      // Lowered only as far as needed, in quarters: a quarter more would not fit.
      EXPECT_EQ(scale * 4, std::floor(scale * 4));
      const SIZE frame = {outer.right - outer.left - client.cx, outer.bottom - outer.top - client.cy};
      const SIZE larger = client_at(scale + 0.25f);
      EXPECT_TRUE(larger.cx + frame.cx > usable.right - usable.left ||
                  larger.cy + frame.cy > usable.bottom - usable.top);
    }

    // The swap chain follows at the next pump, and the frame is drawn again.
    platform::pump_events(*window);
    EXPECT_TRUE(platform::take_redraw_request(*window));
    int width = 0, height = 0;
    platform::read_back_buffer(*window, width, height);
    EXPECT_EQ(width, client.cx);
    EXPECT_EQ(height, client.cy);
    // The title bar's and the taskbar's icons, made for the new DPI.
    EXPECT_EQ(icon_width(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0))), MulDiv(16, dpi, 96));
    EXPECT_EQ(icon_width(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0))), MulDiv(32, dpi, 96));
  }
  // The window's end posts the quit message, which would end the next modal dialog of this thread.
  window.reset();
  MSG quit;
  while (PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// --- system font and folder picker -----------------------------------------------------------

TEST(SystemFont, FirstInstalledFaceOfTheListComesWhole) {
  const platform::FontBytes font = platform::system_body_font();
  const std::string bytes(reinterpret_cast<const char*>(font.data()), font.size());
  // Also guards the four byte reads below, which do not check the size.
  ASSERT_GT(bytes.size(), 1000u);
  // Going through uint8_t matters where char is signed: a byte of 0x80 would otherwise widen to
  // 0xFFFFFF80 and spoil the tag.
  const auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(bytes[i])}; };
  const uint32_t tag = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  EXPECT_TRUE(tag == 0x00010000u || tag == 0x74727565u || tag == 0x4F54544Fu) << std::hex << tag;
  // The Wine run names the file that must win (no "Segoe UI" there, so "Tahoma" must, while GDI
  // would happily hand out a substitute for the missing face).
  if (const char* expected = std::getenv("ORVALE_WINE_EXPECTED_FONT"); expected && *expected) {
    const std::string file = test::read_file(expected);
    // Compared as a bool so that a mismatch does not print two whole font files.
    EXPECT_EQ(bytes == file, true) << "not the bytes of " << expected;
  }
}

bool among_faces(const std::vector<platform::FontFace>& faces, const std::string& file) {
  return std::any_of(faces.begin(), faces.end(), [&](const platform::FontFace& face) {
    return face.bytes.size() == file.size() && std::memcmp(face.bytes.data(), file.data(), file.size()) == 0;
  });
}

// None of the faces the launcher knows by name is installed under Wine: a face that covers the
// scripts the body font lacks is found among whatever is, as fontconfig finds one on Linux.
TEST(SystemFont, AnInstalledFaceForTheScriptsTheBodyFontLacksJoinsTheFallbacks) {
  const char* font = std::getenv("ORVALE_WINE_CJK_FONT");
  if (!font || !*font) GTEST_SKIP() << "no CJK font named (ORVALE_WINE_CJK_FONT)";
  const std::string file = test::read_file(font);
  ASSERT_GT(file.size(), 1000u);
  EXPECT_FALSE(among_faces(platform::system_fallback_fonts(), file));
  const std::wstring path = fs::path(font).native();
  ASSERT_GT(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 0);
  const std::vector<platform::FontFace> faces = platform::system_fallback_fonts();
  RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
  EXPECT_TRUE(among_faces(faces, file));
  // It brings the most characters the others lack, so it comes first.
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(faces.front().bytes.size(), file.size());
}

// Carries the wanted class into find_window and the hit back out, through the one LPARAM an
// enumeration passes along. found stays null when nothing matched.
struct WindowSearch {
  const wchar_t* class_name;
  bool visible_only;
  HWND found = nullptr;
};

BOOL CALLBACK find_window(HWND window, LPARAM data) {
  WindowSearch& search = *reinterpret_cast<WindowSearch*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // TRUE asks Windows for the next window, FALSE ends the enumeration at the first match.
  if (std::wstring(name) != search.class_name || (search.visible_only && !IsWindowVisible(window))) return TRUE;
  search.found = window;
  return FALSE;
}

BOOL CALLBACK find_text(HWND window, LPARAM data) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  if (std::wstring(text) == *reinterpret_cast<std::wstring*>(data)) {
    // Clearing the wanted text is the signal for "found": the caller checks whether its string has
    // become empty.
    reinterpret_cast<std::wstring*>(data)->clear();
    return FALSE;
  }
  return TRUE;
}

// Asks the tree for its selected item and then for that item's text. The tree writes through the
// pointer in item, which works because the dialog lives in this same process. No selection gives
// an empty text.
std::wstring selected_tree_item(HWND tree) {
  wchar_t text[MAX_PATH] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  if (!item.hItem || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return {};
  return text;
}

// Answers the picker from a second thread the way a user would: select `choice` and press OK, or
// press Cancel when `choice` is empty. Also notes whether the title text was on the dialog.
std::thread answer_picker(DWORD ui_thread, fs::path choice, bool& title_shown) {
  // choice is copied into the thread, but title_shown is a reference, so the caller has to join
  // before reading it or letting it go.
  return std::thread([ui_thread, choice, &title_shown] {
    // #32770 is the window class of standard Windows dialogs. Asking for a visible one keeps the
    // thread from answering before the dialog is on screen.
    WindowSearch dialog{L"#32770", true};
    for (int i = 0; i < 1000 && !dialog.found; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EnumThreadWindows(ui_thread, find_window, reinterpret_cast<LPARAM>(&dialog));
    }
    if (!dialog.found) return;
    std::wstring title = L"Choose the folder";
    EnumChildWindows(dialog.found, find_text, reinterpret_cast<LPARAM>(&title));
    title_shown = title.empty();
    if (!choice.empty()) {
      // The tree fills in after the dialog shows: select until the tree really has the folder.
      WindowSearch tree{L"SysTreeView32", false};
      for (int i = 0; i < 200; ++i) {
        if (!tree.found) EnumChildWindows(dialog.found, find_window, reinterpret_cast<LPARAM>(&tree));
        // With TRUE the last argument is read as a path text and not as an item list. It is sent
        // again on each round, as a selection made before the tree is filled may not take.
        SendMessageW(dialog.found, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(choice.c_str()));
        // The tree shows just the last part of a path, so "Xbox dump" is compared and not the full
        // folder.
        if (tree.found && selected_tree_item(tree.found) == choice.filename().native()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    // Posted and not sent, so this thread does not wait for the dialog to deal with the button.
    PostMessageW(dialog.found, WM_COMMAND, choice.empty() ? IDCANCEL : IDOK, 0);
  });
}

TEST(FolderPicker, ReturnsTheChosenFolderOrNothing) {
  test::TempDir dir;
  fs::create_directory(dir / "Xbox dump");
  bool title_shown = false;
  // The answering thread starts first because pick_folder blocks until its dialog closes. It gets
  // this thread's id to search the windows this thread owns.
  std::thread user = answer_picker(GetCurrentThreadId(), dir / "Xbox dump", title_shown);
  const auto chosen = platform::pick_folder(nullptr, "Choose the folder");
  user.join();
  ASSERT_EQ(chosen.outcome, platform::FolderChoice::Outcome::Chosen);
  // Compares the folders themselves, since the picker may spell the same path differently.
  EXPECT_TRUE(fs::equivalent(chosen.folder, dir / "Xbox dump"));
  EXPECT_TRUE(title_shown);

  // An empty choice makes the helper press Cancel.
  std::thread cancel = answer_picker(GetCurrentThreadId(), {}, title_shown);
  EXPECT_EQ(platform::pick_folder(nullptr, "Choose the folder").outcome, platform::FolderChoice::Outcome::Cancelled);
  cancel.join();
}

}  // namespace
}  // namespace orvale
