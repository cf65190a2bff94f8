// The Updater against the real test server: what a check publishes, in which order, and what a
// reader on another thread may rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/file_lock.h"
#include "support/shared_server.h"
#include "support/temp_dir.h"
#include "update/update_lock.h"
#include "update/updater.h"

namespace orvale::test {
namespace {

// Has the length of a SHA-256 in hex digits. The "short digest" case below shows that an entry
// with a digest of another length is left out of the manifest, so a shorter text here would empty
// the manifests these tests build.
const std::string digest(64, 'b');

// The version goes into the JSON as it is, without escaping, so it must hold no quotes or
// backslashes. The tests read back the size of 10; no archive stands behind the address.
std::string entry(const std::string& version) {
  return R"({"version": ")" + version + R"(", "url": "https://127.0.0.1:1/x.zip", "sha256": ")" + digest +
         R"(", "bytes": 10})";
}

// An empty argument leaves its member out altogether, which is how a test asks for a manifest with
// no game or no changelog. The "padding" member always comes last, so each optional member can end
// in a comma and the JSON stays valid; it also gives the slow manifest below a place for its
// filler.
std::string manifest(const std::string& launcher, const std::string& game, const std::string& changelog_url) {
  std::string body = "{";
  if (!launcher.empty()) body += "\"launcher\": " + entry(launcher) + ", ";
  if (!game.empty()) body += "\"game\": " + entry(game) + ", ";
  if (!changelog_url.empty()) body += "\"changelog_url\": \"" + changelog_url + "\", ";
  return body + "\"padding\": \"\"}";
}

// The second entry has neither date nor notes and must still count, so a whole read gives two
// entries.
const std::string two_entries =
    R"({"entries": [{"title": "1.0.2", "date": "2025-02-01", "notes": ["a", "b"]}, {"title": "1.0.1"}]})";

// Counts line ends, so a last line not yet finished with '\n' is not counted.
size_t lines_in(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The folder is new for each test, but the server and its access log are shared. Each test
// therefore serves its files under a subfolder of its own, and one that reads the log must pick
// out its own part.
class UpdaterTest : public ::testing::Test {
 protected:
  TestServer& server = shared_server();
  TempDir launcher_folder;
};

// What a reader may see before any job has run: empty results and no error text, so an empty error
// cannot be taken as proof that a check has succeeded.
TEST_F(UpdaterTest, FreshUpdaterHasNothing) {
  Updater updater(launcher_folder.path(), server.http_url("/none.json"));
  EXPECT_EQ(updater.state.load(), UpdaterState::Idle);
  EXPECT_EQ(updater.mode.load(), UpdateMode::Game);
  EXPECT_EQ(updater.bytes_done.load(), 0u);
  EXPECT_EQ(updater.bytes_total.load(), 0u);
  EXPECT_FALSE(updater.manifest_snapshot().has_value());
  EXPECT_TRUE(updater.changelog_entries().empty());
  EXPECT_EQ(updater.check_error(), "");
  EXPECT_EQ(updater.update_error(), "");
}

// Runs the check on the test's own thread, so the results can be read as soon as it returns. The
// preset error text shows that a success leaves the caller's string alone.
TEST_F(UpdaterTest, CheckPublishesManifestAndChangelog) {
  std::string changelog = serve("check/changelog.json", two_entries);
  std::string url = server.http_url(serve("check/latest.json", manifest("1.0.2", "2.0", server.http_url(changelog))));
  Updater updater(launcher_folder.path(), url);
  LogCapture log;
  std::string error = "untouched";
  ASSERT_TRUE(updater.check(error)) << error;
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(log.has_line("checking " + url));
  EXPECT_TRUE(log.has_line("manifest: launcher 1.0.2, game 2.0"));
  UpdaterSnapshot snapshot = updater.manifest_snapshot();
  // Launcher and game are each optional inside an optional manifest, so all three are tested
  // before the lines below reach through them.
  ASSERT_TRUE(snapshot && snapshot->launcher && snapshot->game);
  EXPECT_EQ(snapshot->game->version, "2.0");
  EXPECT_EQ(snapshot->game->bytes, 10u);
  EXPECT_EQ(snapshot->changelog_url, server.http_url(changelog));
  std::vector<ChangelogEntry> entries = updater.changelog_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "1.0.2");
  EXPECT_EQ(entries[0].notes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(updater.state.load(), UpdaterState::Idle) << "check itself never touches the state";
}

// One served manifest and what a check must make of it. The texts are turned into real addresses
// in the loop, because the server's address is known only at run time.
struct CheckCase {
  const char* name;
  // Empty means the standard manifest, launcher 1.0.2 and game 2.0, built around changelog_url.
  // When a body is given, it is served as it is and changelog_url has no effect.
  std::string manifest_body;
  std::string changelog_url;  // "" to leave it out; "%" is replaced with the served changelog
  std::string changelog_body;
  bool ok;
  std::string error;
  size_t changelog_entries;
  std::vector<std::string> log_lines;
  std::string log_prefix;  // a line that starts so
};

// The rule behind the table: a manifest that is not JSON, or has the wrong shape or a member of
// the wrong type, fails the check, while trouble with the changelog never does. A digest of the
// wrong length costs only its entry, and a changelog with one bad entry keeps the good one before
// it.
TEST_F(UpdaterTest, CheckOutcomes) {
  const std::string unexpected = "The update server sent something unexpected.";
  std::vector<CheckCase> cases = {
      {"empty object", "{}", "", "", true, "", 0, {"manifest: launcher -, game -"}, ""},
      {"array", "[]", "", "", false, unexpected, 0, {}, "bad manifest: "},
      {"not json", "<html>", "", "", false, unexpected, 0, {}, "bad manifest: "},
      {"version as number", R"({"game": {"version": 2, "url": "u", "sha256": "x"}})", "", "", false, unexpected, 0,
       {}, "bad manifest: "},
      {"short digest", R"({"game": {"version": "2", "url": "u", "sha256": "abc"}})", "", "", true, "", 0,
       {"manifest: launcher -, game -"}, ""},
      {"changelog", "", "%", two_entries, true, "", 2, {"manifest: launcher 1.0.2, game 2.0"}, ""},
      {"changelog 404", "", "/status/404", "", true, "", 0, {}, ""},
      {"changelog broken", "", "%", "{\"entries\": [", true, "", 0, {"changelog could not be read"}, ""},
      {"changelog partly broken", "", "%", R"({"entries": [{"title": "A"}, 7]})", true, "", 1,
       {"changelog could not be read"}, ""},
      {"changelog never ends", "", "odd:/endless", "", true, "", 0, {}, ""},
      {"changelog bad address", "", "nowhere", "", true, "", 0, {"bad url: nowhere"}, ""},
  };
  // Numbers the folders ("outcome0/", "outcome1/" and so on), so no case can be answered with the
  // files of another.
  int n = 0;
  for (const CheckCase& c : cases) {
    std::string folder = "outcome" + std::to_string(n++) + "/";
    std::string changelog_url = c.changelog_url;
    // "%" serves this case's changelog, "odd:/endless" becomes the odd-answer server's address for
    // "/endless", and "/status/404" goes to the ordinary server. Anything else, such as "nowhere",
    // stays as written to test a bad address.
    if (changelog_url == "%") changelog_url = server.http_url(serve(folder + "changelog.json", c.changelog_body));
    else if (changelog_url.rfind("odd:", 0) == 0) changelog_url = server.odd_url(changelog_url.substr(4));
    else if (changelog_url.rfind("/", 0) == 0) changelog_url = server.http_url(changelog_url);
    // Built only now because the manifest has to carry the finished changelog address.
    std::string body = c.manifest_body.empty() ? manifest("1.0.2", "2.0", changelog_url) : c.manifest_body;
    std::string url = server.http_url(serve(folder + "latest.json", body));

    // A new Updater for each case: a failed check keeps the last good results, so a reused one
    // would still show an earlier case's manifest where none is expected.
    Updater updater(launcher_folder.path(), url);
    LogCapture log;
    std::string error;
    EXPECT_EQ(updater.check(error), c.ok) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(updater.check_error(), c.error) << c.name;
    EXPECT_EQ(updater.manifest_snapshot().has_value(), c.ok) << c.name;
    EXPECT_EQ(updater.changelog_entries().size(), c.changelog_entries) << c.name;
    for (const std::string& line : c.log_lines) EXPECT_TRUE(log.has_line(line)) << c.name << ": " << line;
    if (!c.log_prefix.empty()) {
      // The two blanks stand before the message in a log line, so the prefix is matched at the
      // start of a message and not somewhere inside one.
      EXPECT_NE(log.text().find("  " + c.log_prefix), std::string::npos) << c.name;
    }
  }
}

// With no changelog address there is nothing more to fetch, so the manifest's own line must be the
// only one in the log from that point on.
TEST_F(UpdaterTest, ManifestWithoutChangelogMakesOneRequest) {
  std::string url = server.http_url(serve("single/latest.json", manifest("1.0.2", "", "")));
  Updater updater(launcher_folder.path(), url);
  std::string error;
  ASSERT_TRUE(updater.check(error)) << error;
  std::string log = access_log_with("/single/latest.json|");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a request that should not come
  log = read_file(server.access_log());
  // Cuts off what earlier tests left in the shared log. The cut starts inside the manifest's line,
  // whose line end still counts, so one request gives 1 and a further one would give 2.
  std::string after = log.substr(log.find("/single/latest.json|"));
  EXPECT_EQ(lines_in(after), 1u) << after;
}

// Takes one Updater through a good check, broken JSON, a 404 and a good check again. A failure
// replaces only the error text; a success replaces manifest and changelog together, even when the
// new changelog is empty.
TEST_F(UpdaterTest, FailedCheckKeepsTheLastGoodResults) {
  std::string changelog = serve("flip/changelog.json", two_entries);
  std::string path = serve("flip/latest.json", manifest("1.0.2", "2.0", server.http_url(changelog)));
  Updater updater(launcher_folder.path(), server.http_url(path));
  std::string error;
  ASSERT_TRUE(updater.check(error));

  // Overwrites the file at the same address, since the Updater keeps the address it was made with.
  serve("flip/latest.json", "{\"game\": ");
  EXPECT_FALSE(updater.check(error));
  EXPECT_EQ(updater.check_error(), "The update server sent something unexpected.");
  ASSERT_TRUE(updater.manifest_snapshot());
  EXPECT_EQ(updater.manifest_snapshot()->game->version, "2.0");
  EXPECT_EQ(updater.changelog_entries().size(), 2u);

  std::filesystem::remove(served_root() / "flip" / "latest.json");
  EXPECT_FALSE(updater.check(error));
  EXPECT_EQ(updater.check_error(), "The update server answered with an error (404).");
  EXPECT_EQ(updater.changelog_entries().size(), 2u);

  // Success again, now with the game entry gone and the changelog unreachable: both replaced whole.
  std::filesystem::remove(served_root() / "flip" / "changelog.json");
  // The manifest still names the changelog that was just removed. The check succeeds all the same,
  // but the two old entries must go: they belong to the earlier manifest.
  serve("flip/latest.json", manifest("1.0.3", "", server.http_url(changelog)));
  ASSERT_TRUE(updater.check(error));
  EXPECT_EQ(updater.check_error(), "");
  EXPECT_FALSE(updater.manifest_snapshot()->game.has_value());
  EXPECT_EQ(updater.manifest_snapshot()->launcher->version, "1.0.3");
  EXPECT_TRUE(updater.changelog_entries().empty());
}

// Starts a job from Idle while another thread polls the state until `last`, calling `seen` for
// every state read; returns the distinct states in the order they were seen.
std::vector<UpdaterState> watch(Updater& updater, UpdaterState last, const std::function<void(UpdaterState)>& seen,
                                const std::function<void()>& start) {
  updater.state = UpdaterState::Idle;  // the previous job has stored its final state: rewind for this one
  // Starts with Idle so that back() is valid from the first poll. Only repeats in a row are
  // merged, so a state the job came back to would be listed twice.
  std::vector<UpdaterState> states = {UpdaterState::Idle};
  // Holds the job back until the reader thread runs; otherwise a quick job could pass through its
  // first states before anyone looked.
  std::atomic<bool> ready{false};
  std::thread reader([&] {
    ready = true;
    for (;;) {
      UpdaterState state = updater.state.load();
      // Called before the state is noted and before the loop ends, so the callback also gets
      // `last`, at the earliest moment a reader could act on it. It runs on the reader thread.
      seen(state);
      if (states.back() != state) states.push_back(state);
      // The only way out of the loop, so `last` must be the state in which the job really ends.
      if (state == last) return;
    }
  });
  while (!ready) std::this_thread::yield();
  start();
  // After the join, `states` and whatever `seen` wrote can be read here without a lock.
  reader.join();
  return states;
}

TEST_F(UpdaterTest, WorkerCheckPublishesBeforeCheckDone) {
  // A slow manifest keeps the worker in Checking long enough to be seen there.
  std::string body = manifest("1.0.2", "2.0", "");
  // The body ends in two quotes and a brace, so size() - 2 is the place of the closing quote. The
  // 60000 letters land inside the padding value, and the JSON stays valid.
  body.insert(body.size() - 2, std::string(60000, 'p'));
  std::string url = server.http_url("/slow" + serve("worker/latest.json", body));
  Updater updater(launcher_folder.path(), url);
  // The first round shows the manifest arriving in time, as there is none before it. In the second
  // the manifest is already there, and what counts is that a repeated check passes through the
  // same three states.
  for (int round = 0; round < 2; ++round) {
    bool published_in_time = true;
    std::vector<UpdaterState> states = watch(
        updater, UpdaterState::CheckDone,
        [&](UpdaterState state) {
          // The state is read first and the manifest after it, so a worker that stored CheckDone
          // before its results could be caught here.
          if (state == UpdaterState::CheckDone && !updater.manifest_snapshot()) published_in_time = false;
        },
        [&] { updater.start_check(); });
    EXPECT_TRUE(published_in_time);
    std::vector<UpdaterState> expected = {UpdaterState::Idle, UpdaterState::Checking, UpdaterState::CheckDone};
    EXPECT_EQ(states, expected) << "round " << round;
  }
  EXPECT_EQ(updater.check_error(), "");
}

// The same promise for a failure: whoever sees CheckDone can tell from the error text how the
// check went, as there is no separate failed state for it.
TEST_F(UpdaterTest, WorkerCheckFailurePublishesErrorBeforeCheckDone) {
  Updater updater(launcher_folder.path(), server.refused_url("/latest.json"));
  bool error_in_time = true;
  watch(
      updater, UpdaterState::CheckDone,
      [&](UpdaterState state) {
        if (state == UpdaterState::CheckDone && updater.check_error().empty()) error_in_time = false;
      },
      [&] { updater.start_check(); });
  EXPECT_TRUE(error_in_time);
  EXPECT_EQ(updater.check_error(), "Could not reach the update server. Check your internet connection.");
}

// A verify is a job of the slot like the others: its report, or why it could not be made, is there
// before its final state.
TEST_F(UpdaterTest, AVerifyPublishesItsReportOrItsFailureBeforeItsFinalState) {
  // The hand-written list names two files of 3 bytes, and only a.txt is on disk. The report must
  // therefore give 2 files checked, b.txt missing and none damaged. The progress ends at 3 + 3 =
  // 6, so the list's archive_bytes of 999 plays no part in it.
  const std::filesystem::path folder = launcher_folder.path();
  const std::string digest_of_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  write_file(folder / "data" / "a.txt", "abc");
  write_file(folder / "updates" / "installed-files.json",
             R"({"format": 1, "version": "1.0", "archive_bytes": 999, "files": [)"
             R"({"path": "data/a.txt", "size": 3, "sha256": ")" +
                 digest_of_abc +
                 R"(", "crc32": 0, "mode": 0, "header_offset": 0, "compressed_size": 3, "method": 0},)"
                 R"({"path": "data/b.txt", "size": 3, "sha256": ")" +
                 digest_of_abc +
                 R"(", "crc32": 0, "mode": 0, "header_offset": 100, "compressed_size": 3, "method": 0}]})");
  Updater updater(folder, server.refused_url("/latest.json"));
  bool report_in_time = true;
  std::vector<UpdaterState> states = watch(
      updater, UpdaterState::VerifyDone,
      [&](UpdaterState state) {
        // b.txt is missing by design, so an empty list at this moment means the report was not
        // there yet.
        if (state == UpdaterState::VerifyDone && updater.verify_report().missing.empty()) report_in_time = false;
      },
      [&] { updater.start_verify(); });
  EXPECT_TRUE(report_in_time);
  EXPECT_EQ(states.back(), UpdaterState::VerifyDone);
  const VerifyReport report = updater.verify_report();
  EXPECT_TRUE(report.has_list);
  EXPECT_EQ(report.files_checked, 2u);
  EXPECT_EQ(report.missing, std::vector<std::string>{"data/b.txt"});
  EXPECT_TRUE(report.damaged.empty());
  // The progress reaches its end: a missing file counts as done.
  EXPECT_EQ(updater.bytes_done.load(), 6u);
  EXPECT_EQ(updater.bytes_total.load(), 6u);

  // The test takes the folder's update lock itself, as another launcher would, so the second
  // verify cannot run and has to end in VerifyFailed with its reason.
  platform::FileLock held;
  ASSERT_EQ(held.try_lock(update_lock_path(folder)), platform::FileLock::Result::Acquired);
  bool error_in_time = true;
  watch(
      updater, UpdaterState::VerifyFailed,
      [&](UpdaterState state) {
        if (state == UpdaterState::VerifyFailed && updater.verify_error().empty()) error_in_time = false;
      },
      [&] { updater.start_verify(); });
  EXPECT_TRUE(error_in_time);
  EXPECT_EQ(updater.verify_error(), "Another launcher is updating the game. Try again when it has finished.");
}

TEST_F(UpdaterTest, StartUpdateSetsModeAndFreshCountersBeforeDownloading) {
  Updater updater(launcher_folder.path(), server.refused_url("/latest.json"));
  // A value no run here would reach, so finding it while Downloading means the counters were not
  // reset.
  const uint64_t stale = UINT64_MAX - 1;
  // The modes alternate, and a new Updater starts in Game, so every run has to change the mode;
  // one left over from the run before would show.
  for (UpdateMode mode : {UpdateMode::Launcher, UpdateMode::Game, UpdateMode::Launcher}) {
    updater.bytes_done = stale;
    updater.bytes_total = stale;
    bool fresh = true, error_in_time = true;
    std::vector<UpdaterState> states = watch(
        updater, UpdaterState::UpdateFailed,
        [&](UpdaterState state) {
          // Mode and counters must be in place before Downloading is stored, because a reader that
          // sees this state may draw the progress from them straight away.
          if (state == UpdaterState::Downloading &&
              (updater.mode.load() != mode || updater.bytes_done.load() == stale || updater.bytes_total.load() == stale))
            fresh = false;
          if (state == UpdaterState::UpdateFailed && updater.update_error().empty()) error_in_time = false;
        },
        [&] { updater.start_update(mode); });
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(error_in_time) << "nothing to install without a manifest: the run fails";
    EXPECT_EQ(updater.mode.load(), mode);
    EXPECT_EQ(states.back(), UpdaterState::UpdateFailed);
  }
}

// A check has nothing to undo: the Updater's end abandons it at once, whatever the server does.
TEST_F(UpdaterTest, DestructionAbandonsTheRunningCheckAtOnce) {
  // One server answer stalls before the headers and the other within the body, so the check is
  // abandoned at both stages of a request.
  for (const std::string& url : {server.odd_url("/stall-headers"), server.odd_url("/stall-body/10")}) {
    LogCapture log;
    auto started = std::chrono::steady_clock::now();
    {
      // The inner block ends the Updater while the clock runs and the log is still captured. The
      // 300 ms let the request get under way first, and they count towards the 5 seconds.
      Updater updater(launcher_folder.path(), url);
      updater.start_check();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << url;
    // A finished check logs a "manifest:" line, so its absence shows the check was dropped and not
    // completed.
    EXPECT_EQ(log.text().find("manifest:"), std::string::npos) << log.text();
  }
}

// A server that trickles the manifest gets the check's time limit in all, not a stall per byte.
TEST_F(UpdaterTest, ACheckHasAnOverallTimeLimit) {
  ::setenv("ORVALE_TEST_CHECK_LIMIT_MS", "1500", 1);
  // The limit is set to 1.5 s through the environment beforehand. The wait must be at least 1.4 s,
  // which rules out a request that simply failed at once, and under 5 s, which shows the trickling
  // bytes do not extend it.
  Updater updater(launcher_folder.path(), server.odd_url("/drip/100"));
  std::string error;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(updater.check(error));
  const auto waited = std::chrono::steady_clock::now() - started;
  ::unsetenv("ORVALE_TEST_CHECK_LIMIT_MS");
  EXPECT_EQ(error, "The download was interrupted.");
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

// Seven starts in a row without waiting for any of them: each has to deal with a worker that may
// still be running. The last one is a check, so the state settles on CheckDone and not on the
// update's final state.
TEST_F(UpdaterTest, BackToBackStartsJoinThePreviousWorker) {
  std::string url = server.http_url(serve("twice/latest.json", manifest("1.0.2", "", "")));
  Updater updater(launcher_folder.path(), url);
  for (int i = 0; i < 5; ++i) updater.start_check();
  updater.start_update(UpdateMode::Launcher);
  updater.start_check();
  while (updater.state.load() != UpdaterState::CheckDone) std::this_thread::yield();
  EXPECT_TRUE(updater.manifest_snapshot());
}

}  // namespace
}  // namespace orvale::test
