#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/version.h"
#include "launcher/options.h"
#include "launcher/relaunch.h"
#include "platform/process.h"
#include "support/running_game.h"
#include "support/temp_dir.h"
#include "update/self_update.h"
#include "update/update_messages.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ArgumentCase {
  const char* name;
  bool headless;
  std::string url;
  std::string screenshot;
  int32_t tab;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

const std::string custom_url = "http://127.0.0.1:8080/orvale/updates/latest.json";

class RelaunchArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(RelaunchArguments, CarryOnWhatThisRunWasDoing) {
  const ArgumentCase& c = GetParam();
  LauncherOptions options;
  options.update_url = c.url;
  options.screenshot_path = c.screenshot;
  options.start_tab = c.tab;
  EXPECT_EQ(build_relaunch_arguments(options, c.headless), c.expected);

  // The new copy reads back exactly what matters for it.
  LauncherOptions parsed = parse_command_line(build_relaunch_arguments(options, c.headless));
  EXPECT_TRUE(parsed.started_after_update);
  EXPECT_EQ(parsed.update_requested, c.headless);
  EXPECT_EQ(parsed.update_url, c.url);
  // A headless hand-over drops both screenshot and tab, and a windowed one passes the tab only
  // along with a screenshot. So tab 2 with an empty screenshot path reads back as 0, but with
  // "/tmp/shot dir/a.bmp" it reads back as 2.
  EXPECT_EQ(parsed.screenshot_path, c.headless ? "" : c.screenshot);
  EXPECT_EQ(parsed.start_tab, c.headless || c.screenshot.empty() ? 0 : c.tab);
}

const std::string default_url{default_manifest_url};

// The address is left out only when it equals the default byte for byte; a difference in case, an
// extra "?" or an empty address is passed on. With a screenshot the tab is written even when it is
// 0.
INSTANTIATE_TEST_SUITE_P(
    Relaunch, RelaunchArguments,
    ::testing::Values(
        ArgumentCase{"windowed_default", false, default_url, "", 0, {"--updated"}},
        ArgumentCase{"headless_default", true, default_url, "", 0, {"--update", "--updated"}},
        // A separate copy with the same bytes is still the default.
        ArgumentCase{"default_url_copy", true, std::string(default_url.data(), default_url.size()), "", 0,
                     {"--update", "--updated"}},
        ArgumentCase{"custom_url", true, custom_url, "", 0, {"--update", "--updated", "--update-url=" + custom_url}},
        ArgumentCase{"url_differs_in_case", false, "HTTPS://updates.orvale-recomp.org/orvale/updates/latest.json", "",
                     0, {"--updated", "--update-url=HTTPS://updates.orvale-recomp.org/orvale/updates/latest.json"}},
        ArgumentCase{"url_longer", false, default_url + "?", "", 0, {"--updated", "--update-url=" + default_url + "?"}},
        ArgumentCase{"empty_url", false, "", "", 0, {"--updated", "--update-url="}},
        ArgumentCase{"screenshot_and_tab", false, custom_url, "/tmp/shot dir/a.bmp", 2,
                     {"--updated", "--update-url=" + custom_url, "--screenshot=/tmp/shot dir/a.bmp", "--tab=2"}},
        ArgumentCase{"screenshot_tab_zero", false, default_url, "a.bmp", 0, {"--updated", "--screenshot=a.bmp", "--tab=0"}},
        ArgumentCase{"screenshot_tab_negative", false, default_url, "a.bmp", -1,
                     {"--updated", "--screenshot=a.bmp", "--tab=-1"}},
        ArgumentCase{"tab_without_screenshot_dropped", false, default_url, "", 2, {"--updated"}},
        ArgumentCase{"headless_drops_screenshot", true, default_url, "a.bmp", 1, {"--update", "--updated"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The new copy follows the channel this run was told, even where the folder could not keep it; a
// text that names no channel is not passed on.
TEST(RelaunchArguments, CarryTheChannelGivenWhenItIsOne) {
  struct Case {
    std::optional<std::string> channel;
    std::vector<NativeString> expected;
  };
  const Case cases[] = {{std::nullopt, {"--update", "--updated"}},
                        {"beta", {"--update", "--updated", "--channel=beta"}},
                        {"stable", {"--update", "--updated", "--channel=stable"}},
                        {"Not A Word", {"--update", "--updated"}},
                        {"", {"--update", "--updated"}}};
  for (const Case& c : cases) {
    LauncherOptions options;
    options.channel = c.channel;
    EXPECT_EQ(build_relaunch_arguments(options, true), c.expected) << c.channel.value_or("(none)");
  }
}

// A stand-in launcher that reports its arguments, working folder, session and open descriptors.
void write_reporting_launcher(const fs::path& folder, int watched_fd) {
  // The report is written under a partial name and renamed at the end, so whoever sees "report"
  // finds it complete. Its order is fixed (arguments, cwd, sigign, sid, then perhaps "leaked"),
  // and the tests cut the text at these labels. Field 6 of /proc/PID/stat is the session ID.
  write_file(folder / "Launcher",
             "#!/bin/sh\n"
             "out=\"$PWD/report\"\n"
             "for a in \"$@\"; do echo \"arg:$a\"; done > \"$out.partial\"\n"
             "echo \"cwd:$PWD\" >> \"$out.partial\"\n"
             "echo \"sigign:$(grep SigIgn /proc/$$/status | cut -f2)\" >> \"$out.partial\"\n"
             "echo \"sid:$(cut -d' ' -f6 /proc/$$/stat)\" >> \"$out.partial\"\n"
             "[ -e /proc/$$/fd/" + std::to_string(watched_fd) + " ] && echo leaked >> \"$out.partial\"\n"
             "mv \"$out.partial\" \"$out\"\n");
  fs::permissions(folder / "Launcher", fs::perms(0755));
}

// Polls up to 1000 times at 10 ms, about ten seconds, then reads the file whether or not it has
// appeared.
std::string wait_for(const fs::path& file) {
  for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return read_file(file);
}

TEST(StartNewLauncher, StartsLauncherFromItsFolderWithTheArgumentsInItsOwnSession) {
  test::TempDir dir;
  const fs::path folder = dir / "launcher folder with spaces";
  fs::create_directories(folder);
  // A close-on-exec descriptor would vanish by itself; this one reaches the script unless the
  // start keeps it from being inherited.
  int open_here = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  write_reporting_launcher(folder, open_here);

  std::string message = "untouched";
  // Ignored here (as a program using sockets may do), yet at its default in the new process.
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  // The folder and the last argument contain spaces, so any splitting on the way would show up as
  // extra "arg:" lines.
  ASSERT_TRUE(start_new_launcher(folder, {"--update", "--updated", "--update-url=http://a b/"}, message));
  ::signal(SIGPIPE, previous);
  EXPECT_EQ(message, "untouched");
  const std::string report = wait_for(folder / "report");
  ::close(open_here);
  // Holds the position of the "sigign:" line; everything before it must match exactly.
  const size_t sid = report.find("sigign:");
  ASSERT_NE(sid, std::string::npos) << report;
  EXPECT_EQ(report.substr(0, sid),
            "arg:--update\narg:--updated\narg:--update-url=http://a b/\ncwd:" + folder.string() + "\n");
  // Skips the 7 characters of "sigign:" and reads the mask as hex; stoull stops at the line end.
  const unsigned long long ignored = std::stoull(report.substr(sid + 7), nullptr, 16);
  // Bit n-1 of the mask stands for signal n. With SIGPIPE as 13, that is bit 12, or 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  const int session = std::stoi(report.substr(report.find("sid:") + 4));
  EXPECT_NE(session, ::getsid(0));
  EXPECT_EQ(report.find("leaked"), std::string::npos);
}

TEST(StartNewLauncher, EmptyArgumentsStartItWithNone) {
  test::TempDir dir;
  // The descriptor number does not matter here, since this test looks only at the start of the
  // report.
  write_reporting_launcher(dir.path(), 1000);
  std::string message;
  ASSERT_TRUE(start_new_launcher(dir.path(), {}, message));
  EXPECT_EQ(wait_for(dir / "report").substr(0, 4), "cwd:");
}

TEST(StartNewLauncher, AMissingOrUnrunnableLauncherGivesTheMessage) {
  test::TempDir dir;
  std::string message;
  EXPECT_FALSE(start_new_launcher(dir.path(), {"--updated"}, message));
  EXPECT_EQ(message, update_messages::open_the_new_launcher);

  write_file(dir / "Launcher", "#!/bin/sh\n");
  fs::permissions(dir / "Launcher", fs::perms(0644));
  message.clear();
  EXPECT_FALSE(start_new_launcher(dir.path(), {"--updated"}, message));
  EXPECT_EQ(message, update_messages::open_the_new_launcher);

  fs::remove(dir / "Launcher");
  fs::create_directory(dir / "Launcher");
  message.clear();
  EXPECT_FALSE(start_new_launcher(dir.path(), {"--updated"}, message));
  EXPECT_EQ(message, update_messages::open_the_new_launcher);
}

// Whether a process runs the executable `exe`; its name is then the executable's file name.
bool lists(const fs::path& exe) {
  auto processes = platform::running_processes();
  EXPECT_TRUE(processes.has_value());
  if (!processes) return false;
  return std::any_of(processes->begin(), processes->end(), [&](const platform::RunningProcess& p) {
    return platform::is_same_executable(p.executable, exe) && p.name == exe.filename().string();
  });
}

TEST(RunningGameProcess, IsListedWithThePathOfItsExecutable) {
  test::TempDir dir, other;
  EXPECT_FALSE(lists(dir / "orvale"));
  test::RunningProgram game(dir.path(), "orvale");
  EXPECT_TRUE(lists(dir / "orvale"));
  // The same name in another folder is another program.
  EXPECT_FALSE(lists(other / "orvale"));
  // A path through a link to its folder names the same file.
  fs::create_directory_symlink(dir.path(), other / "link");
  EXPECT_TRUE(lists(other / "link" / "orvale"));
  // A deleted (or replaced) image is still the running program's.
  fs::remove(game.exe());
  EXPECT_TRUE(lists(dir / "orvale"));
}

// The game that just quit but whose parent has not waited for it yet is not running: its entry
// still carries its name, and the update must not be refused for it.
TEST(RunningGameProcess, AnEndedProcessNotYetWaitedForIsNotListed) {
  test::TempDir dir;
  write_file(dir / "orvale", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "orvale", fs::perms::owner_all);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl((dir / "orvale").c_str(), "orvale", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ended once its stat line reads Z; it stays so until waited for.
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = read_file(fs::path("/proc") / std::to_string(pid) / "stat").find(") Z ") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  EXPECT_FALSE(lists(dir / "orvale"));
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace orvale
