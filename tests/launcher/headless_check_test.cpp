// The launcher's "--check" and "--update" runs as a user's script sees them: a copy of the built
// Launcher in a folder of its own, its standard output and its exit code.
#include <gtest/gtest.h>

#include <sstream>

#include "core/launcher_paths.h"
#include "core/version.h"
#include "gamefiles/installed_version.h"
#include "support/loopback_proxy.h"
#include "support/shared_server.h"

namespace orvale::test {
namespace {

// As long as a SHA-256 in hex, 64 digits, so a manifest that carries it is well formed. No archive
// in these tests has to match it.
const std::string digest(64, 'c');

// The archive address is on the loopback at port 1, where nothing is expected to answer. A run
// that tries to install this game therefore fails, which lets the tests tell an attempted update
// from a skipped one.
std::string game_entry(const std::string& version) {
  return R"("game": {"version": ")" + version + R"(", "url": "http://127.0.0.1:1/game.zip", "sha256": ")" + digest +
         R"("})";
}

struct LauncherRun {
  int exit_code = -1;
  std::vector<std::string> lines;  // messages without their time stamps
  std::string output;
};

class HeadlessRun : public ::testing::Test {
 protected:
  HeadlessRun() {
    // A copy outside the build folder: the build's own Launcher would never update itself.
    std::filesystem::copy_file(launcher_path(), launcher / "Launcher");
  }

  // `variables`: more assignments for the launcher's environment.
  LauncherRun run(const std::string& arguments, const std::string& variables = "") {
    // SSL_CERT_FILE makes the test server's own CA the trusted one, so https_url addresses pass
    // the certificate check and other_ca_url ones do not. The cd lets ./Launcher name the copy,
    // and 2>&1 puts errors into the same captured output.
    std::string command = "cd '" + launcher.path().string() + "' && " + variables + " SSL_CERT_FILE='" +
                          server.ca_file().string() + "' ./Launcher " + arguments + " 2>&1";
    ProgramResult ran = run_program(command);
    LauncherRun result;
    result.exit_code = ran.exit_code;
    result.output = ran.output;
    std::istringstream in(result.output);
    // The stamp fills positions 0 to 18 and the two blanks are at 19 and 20, so the message starts
    // at 21. A line without that shape, or one with no text after the blanks, is kept whole.
    for (std::string line; std::getline(in, line);) {
      // "YYYY-MM-DD HH:MM:SS  message"
      result.lines.push_back(line.size() > 21 && line.compare(19, 2, "  ") == 0 ? line.substr(21) : line);
    }
    return result;
  }

  // The server is shared between tests, so each test serves its manifest under a name of its own.
  std::string served_manifest(const std::string& name, const std::string& body) {
    return server.https_url(serve("headless/" + name, body));
  }

  TestServer& server = shared_server();
  TempDir launcher;
};

TEST_F(HeadlessRun, CheckLogsWhatItFound) {
  std::string changelog = server.https_url(
      serve("headless/changes.json", R"({"entries": [{"title": "2.0"}, {"title": "1.9", "notes": ["x"]}]})"));
  // Offers a game but no launcher, which is why the expected output shows "launcher -".
  std::string url = served_manifest("full.json", "{" + game_entry("2.0") + R"(, "changelog_url": ")" + changelog + "\"}");
  write_file(game_version_path(launcher.path()), "1.5\n");

  LauncherRun r = run("--check --update-url=" + url);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> expected = {"checking " + url, "manifest: launcher -, game 2.0",
                                       "installed: launcher " + std::string(launcher_version) + ", game 1.5",
                                       "changelog entries: 2"};
  EXPECT_EQ(r.lines, expected) << r.output;
  // The same messages go to the log file. The two blanks in front are the end of the time stamp.
  std::string log = read_file(log_file_path(launcher.path()));
  EXPECT_NE(log.find("  changelog entries: 2\n"), std::string::npos) << log;
}

TEST_F(HeadlessRun, CheckWithoutInstalledGameShowsDash) {
  // An empty object is a valid manifest that offers nothing, not an error.
  std::string url = served_manifest("empty.json", "{}");
  LauncherRun r = run("--check --update-url=" + url);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> expected = {"checking " + url, "manifest: launcher -, game -",
                                       "installed: launcher " + std::string(launcher_version) + ", game -",
                                       "changelog entries: 0"};
  EXPECT_EQ(r.lines, expected) << r.output;
}

struct FailedCheck {
  const char* name;
  std::string url;
  std::string message;
};

TEST_F(HeadlessRun, FailedCheckEndsWithTwo) {
  // The NUL case gives its length, 14, because a plain C string would end after "{}" and look like
  // a valid empty manifest. The TLS case swaps "http" for "https" in front of the plain server's
  // address, so the handshake meets a server that does not speak TLS.
  std::vector<FailedCheck> cases = {
      {"no server", server.refused_url("/latest.json"),
       "Could not reach the update server. Check your internet connection."},
      {"missing manifest", server.https_url("/headless/none.json"), "The update server answered with an error (404)."},
      {"bad manifest", served_manifest("bad.json", "[1, 2]"), "The update server sent something unexpected."},
      {"manifest with bytes after a NUL", served_manifest("nul.json", std::string("{}\0{\"game\": 1}", 14)),
       "The update server sent something unexpected."},
      {"certificate of another CA", server.other_ca_url("/headless/bad.json"),
       "Could not check the update server's certificate. Check the computer's date and time, or tell the maintainers."},
      {"no TLS at the https address", "https" + server.http_url("/headless/bad.json").substr(4),
       "Could not make a secure connection to the update server. Check the computer's date and time, and that no "
       "proxy or security program is in the way."},
      {"bad address", "ftp://127.0.0.1/latest.json", "Bad update address."},
  };
  for (const FailedCheck& c : cases) {
    LauncherRun r = run("--check '--update-url=" + c.url + "'");
    EXPECT_EQ(r.exit_code, 2) << c.name << "\n" << r.output;
    // back() needs at least one line, so an empty output ends the test here.
    ASSERT_FALSE(r.lines.empty()) << c.name;
    EXPECT_EQ(r.lines.back(), "check failed: " + c.message) << c.name << "\n" << r.output;
  }
}

// The launcher as a player on a network with a proxy starts it: the check goes through the proxy
// the variable names, or says that the proxy is the trouble.
TEST_F(HeadlessRun, ACheckGoesThroughTheProxyOfTheEnvironment) {
  test::LoopbackProxy proxy;
  ASSERT_TRUE(proxy.start());
  const std::string url = served_manifest("proxied.json", "{}");
  struct Case {
    const char* name;
    std::string proxy;
    int exit_code;
    std::string last_line;
  };
  const std::vector<Case> cases = {
      {"a working proxy", proxy.url(), 0, "changelog entries: 0"},
      {"nothing listens at the proxy", server.refused_url(""), 2,
       "check failed: Could not reach the update server through the proxy. Check the proxy settings and your internet "
       "connection."},
  };
  for (const Case& c : cases) {
    // As a player's shell has them: the proxy set, nothing exempt.
    LauncherRun r = run("--check --update-url=" + url, "https_proxy='" + c.proxy + "' no_proxy= NO_PROXY=");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.output;
    ASSERT_FALSE(r.lines.empty()) << c.name;
    EXPECT_EQ(r.lines.back(), c.last_line) << c.name << "\n" << r.output;
  }
  // The first case reaches the proxy and the second does not, so exactly one request is recorded.
  // The port is taken as the five digits after the last colon in url: with port 41234 the line is
  // "CONNECT localhost:41234 HTTP/1.1".
  EXPECT_EQ(proxy.requests(), "CONNECT localhost:" + url.substr(url.rfind(':') + 1, 5) + " HTTP/1.1\n");
}

TEST_F(HeadlessRun, UpdateWithNothingOfferedIsUpToDate) {
  LauncherRun r = run("--update --update-url=" + served_manifest("nothing.json", "{}"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // One line each for the address checked, the manifest, the installed versions, the changelog
  // count and the result. The size is asserted first because the lines below index into the list.
  ASSERT_EQ(r.lines.size(), 5u) << r.output;
  EXPECT_EQ(r.lines[1], "manifest: launcher -, game -");
  EXPECT_EQ(r.lines[4], "up to date");
}

TEST_F(HeadlessRun, UpdateWithGameInstalledAtThatVersionIsUpToDate) {
  write_file(game_version_path(launcher.path()), "2.0");
  // The game file has to exist as well as the version record. Without it the run installs the game
  // again, as the next test shows.
  write_file(launcher / "orvale", "game");
  LauncherRun r = run("--update --update-url=" + served_manifest("same.json", "{" + game_entry("2.0") + "}"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.lines.back(), "up to date") << r.output;
}

TEST_F(HeadlessRun, MissingGameIsInstalledEvenAtTheSameVersion) {
  write_file(game_version_path(launcher.path()), "2.0");
  LauncherRun r = run("--update --update-url=" + served_manifest("missing-game.json", "{" + game_entry("2.0") + "}"));
  // The archive's address answers nothing, so the run that was started fails.
  EXPECT_EQ(r.exit_code, 5) << r.output;
  // rfind with position 0 matches only at the start, so this is a prefix test. The reason after
  // the prefix is left open.
  EXPECT_EQ(r.lines.back().rfind("game update failed: ", 0), 0u) << r.output;
}

TEST_F(HeadlessRun, NewerLauncherIsSkippedInABuildFolder) {
  // The launcher takes a folder with this file for a build folder and leaves its own program alone
  // there, though 9.0 is offered.
  write_file(launcher / "CMakeCache.txt", "");
  write_file(launcher / "orvale", "game");
  std::string body = R"({"launcher": {"version": "9.0", "url": "http://127.0.0.1:1/l.zip", "sha256": ")" + digest +
                     "\"}}";
  LauncherRun r = run("--update --update-url=" + served_manifest("newer-launcher.json", body));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> tail(r.lines.end() - 2, r.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"launcher update skipped: running from a build folder", "up to date"}))
      << r.output;
}

}  // namespace
}  // namespace orvale::test
