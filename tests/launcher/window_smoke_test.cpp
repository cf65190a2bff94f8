#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/launcher_paths.h"
#include "core/version.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;

// One child process with a chosen environment, ended at the latest by the destructor.
class Child {
 public:
  // With `output`, what the child prints (standard output and error) goes to that file.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::filesystem::path& cwd,
        const std::filesystem::path& output = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (!output.empty()) {
        const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0) _exit(126);
        dup2(file, 1);
        dup2(file, 2);
      }
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code, or -1 when it did not end in time (or died by a signal).
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!finished_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        finished_ = true;
        // A launcher ended by a signal (a sanitizer's abort) must end the waiting loops too.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (std::chrono::steady_clock::now() >= end) {
        return -1;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  bool finished_ = false;
  int code_ = -1;
};

// A private X server for the whole test program; Xvfb picks a free display number itself and
// tells it through a pipe, so parallel tests never share or race for one.
class Xvfb : public ::testing::Environment {
 public:
  static inline std::string display;
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // Xvfb reports each display number it finds taken; only the one it got matters.
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  void TearDown() override {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

const auto* xvfb = ::testing::AddGlobalTestEnvironment(new Xvfb);

class RealWindow : public ::testing::Test {
 protected:
  test::TempDir folder;
  std::filesystem::path launcher = folder / "Launcher";

  void SetUp() override {
    if (Xvfb::display.empty()) GTEST_SKIP() << "no X server could be started";
    // A launcher folder of its own: outside the build folder, so it behaves as installed.
    std::filesystem::copy_file(test::launcher_path(), launcher);
  }

  // The test's own variables come last, so they win.
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> all = {"DISPLAY=" + Xvfb::display, "SDL_VIDEO_DRIVER=x11",
                                    // In sanitizer builds: the GL driver and D-Bus leave allocations
                                    // behind at exit, from libraries unloaded by then, so the leak
                                    // report cannot tell them from ours. The other checks stay on.
                                    "ASAN_OPTIONS=detect_leaks=0",
                                    // A failed download is tried again after 20, 80 and 300 ms
                                    // instead of 1, 4 and 15 s.
                                    "ORVALE_TEST_RETRY_PAUSE_MS=20"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  Child start(std::vector<std::string> arguments, std::vector<std::string> extra_env = {}) {
    arguments.insert(arguments.begin(), launcher.string());
    return Child(arguments, env(std::move(extra_env)), folder.path());
  }
};

// Output of a shell command run against the test's X server.
std::string x_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(("DISPLAY=" + Xvfb::display + " " + command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::string visible_launcher_window() {
  const std::string ids = x_command("xdotool search --onlyvisible --name '^Orvale Recomp$'");
  return ids.substr(0, ids.find('\n'));
}

// What a window manager does for the title bar's close button: WM_DELETE_WINDOW to the client.
void ask_window_to_close(const std::string& id) {
  Display* x = XOpenDisplay(Xvfb::display.c_str());
  ASSERT_NE(x, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(std::stoul(id));
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
}

std::string wait_for_visible_window(Child& run) {
  std::string id;
  for (int i = 0; i < 500 && id.empty() && run.wait(0ms) == -1; ++i) {
    std::this_thread::sleep_for(20ms);
    id = visible_launcher_window();
  }
  return id;
}

struct Bgra {
  int b, g, r, a;
};

Bgra pixel(const std::string& bmp, int x, int y) {
  const size_t at = 54 + (static_cast<size_t>(y) * 820 + static_cast<size_t>(x)) * 4;
  return Bgra{static_cast<uint8_t>(bmp[at]), static_cast<uint8_t>(bmp[at + 1]), static_cast<uint8_t>(bmp[at + 2]),
              static_cast<uint8_t>(bmp[at + 3])};
}

// Without a session bus, the window system's start has D-Bus fork a helper that works on before it
// execs: no other thread may exist then, or the child can wait for ever on a lock one of them held.
TEST_F(RealWindow, NoOtherThreadRunsWhenTheWindowSystemForksAHelper) {
  const std::filesystem::path record = folder / "forks.txt";
  Child run = start({"--screenshot=out.bmp", "--update-url=http://127.0.0.1:1/latest.json"},
                    {"LD_PRELOAD=" ORVALE_FORK_PROBE_PATH, "ORVALE_FORK_RECORD=" + record.string(),
                     "DBUS_SESSION_BUS_ADDRESS=",
                     // The probe is preloaded ahead of a sanitizer build's runtime.
                     "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
  ASSERT_EQ(run.wait(60s), 0);
  const std::string forks = test::read_file(record);
  ASSERT_FALSE(forks.empty()) << "no fork seen: D-Bus started no helper here";
  for (size_t at = 0; at < forks.size(); at = forks.find('\n', at) + 1)
    EXPECT_EQ(forks.substr(at, forks.find('\n', at) - at), "1") << "threads at each fork:\n" << forks;
}

TEST_F(RealWindow, ScreenshotRunWritesTheWindowAndExits) {
  Child run = start({"--screenshot=out.bmp", "--update-url=http://127.0.0.1:1/latest.json"});
  ASSERT_EQ(run.wait(60s), 0);
  const std::string bmp = test::read_file(folder / "out.bmp");
  ASSERT_EQ(bmp.size(), 1771254u);
  int32_t width = 0, height = 0;
  std::memcpy(&width, bmp.data() + 18, 4);
  std::memcpy(&height, bmp.data() + 22, 4);
  EXPECT_EQ(width, 820);
  EXPECT_EQ(height, -540);
  // Inside the panel's edge, where nothing is drawn: the background colour 0.075, 0.085, 0.10.
  for (auto [x, y] : {std::pair{4, 4}, std::pair{815, 4}, std::pair{4, 535}, std::pair{815, 535}}) {
    const Bgra p = pixel(bmp, x, y);
    EXPECT_NEAR(p.r, 19, 1) << x << "," << y;
    EXPECT_NEAR(p.g, 22, 1) << x << "," << y;
    EXPECT_NEAR(p.b, 26, 1) << x << "," << y;
    EXPECT_EQ(p.a, 255);
  }
}

TEST_F(RealWindow, PlainRunShowsAFixedSizeWindow) {
  Child run = start({"--update-url=http://127.0.0.1:1/latest.json"});
  const std::string id = wait_for_visible_window(run);
  ASSERT_FALSE(id.empty()) << "no visible window titled Orvale Recomp";
  EXPECT_NE(x_command("xdotool getwindowgeometry " + id).find("Geometry: 820x540"), std::string::npos);
  // Not resizable: the size hints pin the window to its size.
  const std::string hints = x_command("xprop -id " + id + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 820 by 540"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 820 by 540"), std::string::npos) << hints;
}

TEST_F(RealWindow, ASignalEndsTheWindowedRunAsItEndsAnyProcess) {
  // SDL would make SIGTERM a quit event, an orderly end with exit code 0, had the launcher let it
  // install its handlers when the video starts.
  Child run = start({"--update-url=http://127.0.0.1:1/latest.json"});
  ASSERT_FALSE(wait_for_visible_window(run).empty()) << "no visible window titled Orvale Recomp";
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait(10s), 128 + SIGTERM);
}

TEST_F(RealWindow, ScreenshotRunNeverShowsItsWindow) {
  // A manifest request that is never answered keeps the check open: the run lasts until its
  // last frame.
  test::TempDir root;
  test::TestServer server;
  ASSERT_TRUE(server.start(root.path()));
  const std::string url = server.odd_url("/stall-headers");

  Child run = start({"--screenshot=out.bmp", "--update-url=" + url});
  int seen = 0, code = -1;
  while ((code = run.wait(20ms)) == -1 && !std::filesystem::exists(folder / "out.bmp"))
    if (!visible_launcher_window().empty()) ++seen;
  server.stop();  // ends the check, which the shutdown waits for
  if (code == -1) code = run.wait(60s);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(std::filesystem::file_size(folder / "out.bmp"), 1771254u);
}

// The shared loopback server, with a manifest that offers a newer launcher whose archive download
// stalls after its headers until the server stops.
class StalledSelfUpdate {
 public:
  StalledSelfUpdate() {
    started_ = server_.start(root_.path());
    test::write_file(root_ / "latest.json", "{\"launcher\": {\"version\": \"9.0.0\", \"url\": \"" +
                                                 server_.odd_url("/stall-body/0") + "\", \"sha256\": \"" +
                                                 std::string(64, 'a') + "\"}}");
  }
  bool started() const { return started_; }
  std::string manifest_url() const { return server_.http_url("/latest.json"); }
  std::string silent_url() const { return server_.odd_url("/stall-headers"); }  // never answers
  void stop() { server_.stop(); }

 private:
  test::TempDir root_;
  test::TestServer server_;
  bool started_ = false;
};

// A self-update that is due holds the picture back while it downloads; once it has failed, the
// picture is taken (showing the failure) and the run ends.
TEST_F(RealWindow, DueSelfUpdateHoldsTheScreenshotUntilItEnds) {
  StalledSelfUpdate server;
  ASSERT_TRUE(server.started());
  Child run = start({"--screenshot=out.bmp", "--update-url=" + server.manifest_url()});
  // Until the self-update's download has begun (slow builds take seconds to get there), then far
  // past frame 21, where a run with nothing due would have taken its picture.
  const auto log_holds = [&](const char* text) {
    std::error_code ignored;
    return std::filesystem::exists(log_file_path(folder.path()), ignored) &&
           test::read_file(log_file_path(folder.path())).find(text) != std::string::npos;
  };
  for (int i = 0; i < 1500 && run.wait(20ms) == -1 && !log_holds("installing launcher 9.0.0"); ++i) {
  }
  for (int i = 0; i < 40 && run.wait(20ms) == -1; ++i) {
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "out.bmp"));
  server.stop();  // the download ends short: the archive's digest cannot match
  ASSERT_EQ(run.wait(60s), 0);
  EXPECT_EQ(std::filesystem::file_size(folder / "out.bmp"), 1771254u);
  const std::string log = test::read_file(log_file_path(folder.path()));
  EXPECT_NE(log.find("manifest: launcher 9.0.0"), std::string::npos) << log;
  EXPECT_NE(log.find("installing launcher 9.0.0"), std::string::npos) << log;
}

TEST_F(RealWindow, ClosingTheWindowEndsTheRun) {
  Child run = start({"--update-url=http://127.0.0.1:1/latest.json"});
  const std::string id = wait_for_visible_window(run);
  ASSERT_FALSE(id.empty());
  ask_window_to_close(id);
  EXPECT_EQ(run.wait(10s), 0);
}

// Closed during a download: the window goes at once, the process only when the run has ended.
// A check has nothing to undo: closing the window abandons one that waits for a silent server.
TEST_F(RealWindow, ClosedDuringACheckTheProcessEndsAtOnce) {
  StalledSelfUpdate server;
  ASSERT_TRUE(server.started());
  Child run = start({"--update-url=" + server.silent_url()});
  const std::string id = wait_for_visible_window(run);
  ASSERT_FALSE(id.empty());
  ask_window_to_close(id);
  EXPECT_EQ(run.wait(10s), 0) << "the silent server held the process";
  EXPECT_EQ(test::read_file(log_file_path(folder.path())).find("manifest:"), std::string::npos);
}

// Closing the window stops a download at once; its partial file stays for the next run.
TEST_F(RealWindow, ClosedDuringADownloadTheProcessEndsAtOnce) {
  StalledSelfUpdate server;
  ASSERT_TRUE(server.started());
  Child run = start({"--update-url=" + server.manifest_url()});
  const std::string id = wait_for_visible_window(run);
  ASSERT_FALSE(id.empty());
  const auto log = log_file_path(folder.path());
  // The launcher's update waits for the player's yes: "Update launcher", where the action button is.
  for (int i = 0; i < 100 && test::read_file(log).find("installing launcher 9.0.0") == std::string::npos; ++i) {
    x_command("xdotool mousemove --window " + id + " 158 326 click 1");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(test::read_file(log).find("installing launcher 9.0.0"), std::string::npos) << "no self-update started";
  ask_window_to_close(id);
  EXPECT_EQ(run.wait(10s), 0) << "the stalled download held the process";
  EXPECT_NE(test::read_file(log).find("download stopped at 0 bytes"), std::string::npos) << test::read_file(log);
  EXPECT_TRUE(std::filesystem::exists(updates_folder_path(folder.path()) / archive_file_name("launcher", "9.0.0")));
}

TEST_F(RealWindow, RestartAfterAnUpdateIsLogged) {
  Child run = start({"--updated", "--screenshot=out.bmp", "--update-url=http://127.0.0.1:1/latest.json"});
  ASSERT_EQ(run.wait(60s), 0);
  EXPECT_NE(
      test::read_file(log_file_path(folder.path())).find("started after updating to " + std::string(launcher_version)),
      std::string::npos);
}

// No window: exit code 1, and one log line with SDL's own reason, so a failed start is never
// silent. Without an X server the video start is tried a few times before it gives up.
TEST_F(RealWindow, NoWindowEndsWithExitCodeOneAndSaysWhy) {
  const struct {
    const char* what;
    std::vector<std::string> variables;
    const char* reason;
  } cases[] = {
      // EGL without a vendor library, then GLX without its library: the error is the last try's.
      {"no GL library",
       {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json", "SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1"},
       "libGL.so.1"},
      {"no X server", {"DISPLAY=:9876"}, "x11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(updates_folder_path(folder.path()));
    Child run = start({"--screenshot=out.bmp", "--update-url=http://127.0.0.1:1/latest.json"}, c.variables);
    EXPECT_EQ(run.wait(60s), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.bmp"));
    const std::string log = test::read_file(log_file_path(folder.path()));
    const size_t line = log.find("the window could not be made: ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find(c.reason, line), std::string::npos) << log;
    EXPECT_EQ(log.find("the window could not be made: ", line + 1), std::string::npos) << "one line only:\n" << log;
  }
}

// No display named at all (a start from a text console or over ssh without X forwarding): one
// line that says so, and no try that would have Wayland's library complain again and again.
TEST_F(RealWindow, WithoutAnyDisplayItSaysSoOnce) {
  const std::filesystem::path output = folder / "output.txt";
  Child run({launcher.string(), "--update-url=http://127.0.0.1:1/latest.json"},
            env({"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEO_DRIVER=", "XDG_RUNTIME_DIR="}), folder.path(), output);
  EXPECT_EQ(run.wait(60s), 1);
  const std::string printed = test::read_file(output);
  EXPECT_EQ(printed.find("XDG_RUNTIME_DIR"), std::string::npos) << printed;
  const std::string log = test::read_file(log_file_path(folder.path()));
  EXPECT_NE(log.find("the window could not be made: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"),
            std::string::npos)
      << log;
}

TEST_F(RealWindow, WithoutEglTheWindowComesThroughGlx) {
  // A system whose EGL has no vendor library for the display still gets its window.
  Child run = start({"--screenshot=out.bmp", "--update-url=http://127.0.0.1:1/latest.json"},
                    {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"});
  ASSERT_EQ(run.wait(60s), 0);
  EXPECT_EQ(test::read_file(folder / "out.bmp").size(), 1771254u);
  EXPECT_EQ(test::read_file(log_file_path(folder.path())).find("the window could not be made"), std::string::npos);
}

TEST_F(RealWindow, SecondCleanUpPassRunsAfterFourSeconds) {
  Child run = start({"--update-url=http://127.0.0.1:1/latest.json"});
  // Past the first pass at start-up (the log is written by then).
  for (int i = 0; i < 500 && !std::filesystem::exists(log_file_path(folder.path())); ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(500ms);
  test::write_file(folder / "Launcher.exe.old", "previous copy");
  test::write_file(folder / "notes.old.txt", "kept");
  const auto written = std::chrono::steady_clock::now();
  while (std::filesystem::exists(folder / "Launcher.exe.old") && std::chrono::steady_clock::now() - written < 15s)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(std::filesystem::exists(folder / "Launcher.exe.old"));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.old.txt"));
  EXPECT_EQ(run.wait(10ms), -1) << "the plain run keeps its window open";
}

}  // namespace
}  // namespace orvale
