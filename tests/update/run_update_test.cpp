// run_update called directly in an Updater's folder, on what its check against the loopback nginx
// published.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "launcher/options.h"
#include "launcher/update_reactions.h"
#include "log/log.h"
#include "platform/file_lock.h"
#include "platform/sha256.h"
#include "support/running_game.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tree_snapshot.h"
#include "update/install_journal.h"
#include "update/run_update.h"
#include "update/update_lock.h"
#include "update/update_messages.h"
#include "update/updater.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// As the headless run does it: the updater's context and its last published manifest.
bool run_directly(Updater& updater, UpdateMode mode, std::string& message) {
  // Works on the calling thread and goes round start_update, so the updater's state is not
  // prepared or closed as in a worker's run. Tests that look at the state set it themselves first.
  return run_update(updater.run_context(), updater.manifest_snapshot(), mode, message).installed;
}

class RunUpdate : public ::testing::Test {
 protected:
  // The updater comes last because its address needs the port of the running server. The log is
  // opened before it, so that the tests can read what each run wrote there.
  void SetUp() override {
    fs::create_directories(site);
    fs::create_directories(updates_folder_path(launcher_folder));
    open_log(log_file_path(launcher_folder));
    ASSERT_TRUE(server.start(dir / "site"));
    updater_ = std::make_unique<Updater>(launcher_folder, server.http_url("/orvale/updates/latest.json"));
  }
  std::string url(const std::string& path) const { return server.http_url("/orvale/updates/" + path); }

  // A small archive made by Info-ZIP, published under `name`.
  std::string publish_archive(const std::string& name) {
    write_file(dir / "build" / "readme.txt", "hello");
    // The command runs inside the build folder so that the member is stored as plain readme.txt,
    // without the path of the temporary folder.
    EXPECT_EQ(std::system(("cd '" + (dir / "build").string() + "' && zip -q -X '" + (site / name).string() +
                           "' readme.txt").c_str()),
              0);
    return platform::sha256_file(site / name);
  }
  // An archive written by Python's zipfile as a Windows tool would: no Unix modes at all.
  // `members` is a Python literal list of (name, text) pairs.
  std::string publish_python_archive(const std::string& name, const std::string& members) {
    // The member list is pasted into the script as source, so a line end has to arrive there as
    // the two characters backslash and n; hence the doubled backslashes in the callers. The
    // archive's path goes in as an argument instead.
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    for member, text in " + members + ":\n"
                               "        info = zipfile.ZipInfo(member, (2020, 1, 1, 0, 0, 0))\n"
                               "        info.create_system = 0\n"
                               "        info.external_attr = 0\n"
                               "        z.writestr(info, text)\n";
    write_file(dir / "make_zip.py", script);
    EXPECT_EQ(std::system(("python3 '" + (dir / "make_zip.py").string() + "' '" + (site / name).string() + "'").c_str()), 0);
    return platform::sha256_file(site / name);
  }
  UpdaterState run_on_worker(UpdateMode mode = UpdateMode::Game) {
    // The loop below takes the first end state it sees as this run's result. That holds as long as
    // start_update has left the end state of an earlier run before it returns.
    updater().start_update(mode);
    for (int i = 0; i < 1000; ++i) {
      const UpdaterState state = updater().state.load();
      if (state == UpdaterState::UpdateDone || state == UpdaterState::UpdateFailed) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After about ten seconds the state is returned as it stands, so a run that hangs shows up as
    // a wrong state and does not block the tests.
    return updater().state.load();
  }
  void publish_manifest(const std::string& json) {
    write_file(site / "latest.json", json);
    std::string error;
    // The check makes the new manifest the updater's snapshot, which the next run works from;
    // writing the file alone would leave the old one in use. A failure here ends this helper and
    // marks the test, but the test's body goes on.
    ASSERT_TRUE(updater().check(error)) << error;
  }
  // The texts are pasted in unescaped, so they must hold no quotes or backslashes. The closing
  // brace must stay the last character: the mirrors helper inserts its list just before it.
  static std::string entry(const std::string& version, const std::string& url, const std::string& sha256,
                           uint64_t bytes = 0) {
    return "{\"version\": \"" + version + "\", \"url\": \"" + url + "\", \"sha256\": \"" + sha256 +
           "\", \"bytes\": " + std::to_string(bytes) + "}";
  }

  // The order of the members matters. The two paths below are built from this folder, so it comes
  // first. Members are destroyed in reverse, so the updater ends while the server still runs and
  // its folders still exist.
  test::TempDir dir;
  fs::path site = dir / "site" / "orvale" / "updates";
  fs::path launcher_folder = dir / "launcher";
  test::TestServer server;
  // Looked up at each use, because one test destroys the updater and makes another; a reference
  // kept across that would dangle.
  Updater& updater() { return *updater_; }
  std::unique_ptr<Updater> updater_;
  std::string message;
};

TEST_F(RunUpdate, BeforeAnyCheckThereIsNothingToDownload) {
  // No check is made, so the snapshot is empty. The run must stop there with its sentence and not
  // go looking for a manifest itself.
  Updater fresh(launcher_folder, "http://127.0.0.1:1/latest.json");
  for (UpdateMode mode : {UpdateMode::Game, UpdateMode::Launcher}) {
    EXPECT_FALSE(run_directly(fresh, mode, message));
    EXPECT_EQ(message, update_messages::nothing_to_download);
  }
}

TEST_F(RunUpdate, AManifestWithoutTheAskedForEntryHasNothingToDownload) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Launcher, message));
  EXPECT_EQ(message, update_messages::nothing_to_download);

  // The second manifest replaces the first altogether: the game entry published above must no
  // longer be found.
  publish_manifest("{\"launcher\": " + entry("9.0.0", url("game-1.0.0.zip"), sha) + "}");
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, update_messages::nothing_to_download);
}

// Only this folder's game holds the files a game update replaces: a program of the same name
// elsewhere (another checkout, a copy of sleep) does not stop it. A launcher update goes on anyway.
TEST_F(RunUpdate, OnlyThisFoldersRunningGameStopsAGameUpdate) {
  struct Case {
    const char* name;
    fs::path folder;
    std::string file;
    bool stops;
  };
  // The last row is another file on a file system that tells letter case apart, so a comparison
  // that ignored case would wrongly stop the update.
  const std::vector<Case> cases = {
      {"this_folders_game", launcher_folder, "orvale", true},
      {"same_name_in_another_folder", dir.path(), "orvale", false},
      {"another_file_of_this_folder_in_another_letter_case", launcher_folder, "ORVALE", false},
  };
  publish_archive("launcher-9.0.0.zip");
  publish_archive("game-1.0.0.zip");
  // Both digests are wrong on purpose. A run that gets past the running-game check downloads,
  // fails on the digest and installs nothing, so every row starts from the same folder.
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'a')) +
                   ", \"launcher\": " + entry("9.0.0", url("launcher-9.0.0.zip"), std::string(64, 'a')) + "}");
  for (const Case& c : cases) {
    test::RunningProgram game(c.folder, c.file);
    // The log keeps growing over the rows; the search starts at this length so that requests of
    // earlier rows are not counted.
    const size_t requests_before = read_file(server.access_log()).size();
    EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message)) << c.name;
    // Past the check, the run gets as far as the digest.
    EXPECT_EQ(message, c.stops ? update_messages::close_the_game : update_messages::download_damaged) << c.name;

    EXPECT_FALSE(run_directly(updater(), UpdateMode::Launcher, message)) << c.name;
    EXPECT_EQ(message, update_messages::download_damaged) << c.name;
    // The launcher's archive, asked for last, is logged after any request for the game's.
    const std::string requests = server.access_log_with("launcher-9.0.0.zip", requests_before).substr(requests_before);
    // The message alone would not show when the run stopped. The log does: with this folder's game
    // running, the archive must not even have been asked for.
    EXPECT_EQ(requests.find("game-1.0.0.zip") != std::string::npos, !c.stops) << c.name;
  }
}

TEST_F(RunUpdate, TheStateIsInstallingOnceTheDownloadSucceeded) {
  publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'b')) + "}");
  // A direct run does not set the starting state, so it is put in place by hand to make the change
  // to Installing visible.
  updater().state = UpdaterState::Downloading;
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  // The wrong digest fails the run after the download, by which time the state has already moved
  // on. It stays at Installing because closing a run is not done here.
  EXPECT_EQ(updater().state.load(), UpdaterState::Installing);

  // A failed download leaves the state alone.
  publish_manifest("{\"game\": " + entry("1.0.1", url("missing.zip"), std::string(64, 'b')) + "}");
  // Set back by hand again. This address has no file behind it, so the run fails before there is
  // anything to install.
  updater().state = UpdaterState::Downloading;
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  EXPECT_EQ(updater().state.load(), UpdaterState::Downloading);
  EXPECT_FALSE(fs::exists(game_version_path(launcher_folder)));
}

TEST_F(RunUpdate, TheManifestSizeStandsUntilTheServerGivesOne) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  // The manifest claims 777777 bytes, far more than this small archive has. The claim must be the
  // larger one: a download longer than the manifest says is refused, and then neither figure could
  // be read.
  const uint64_t real_size = fs::file_size(site / "game-1.0.0.zip");
  // Chunked: no Content-Length, so the manifest's figure is the total to the end.
  publish_manifest("{\"game\": " +
                   entry("1.0.0", server.http_url("/chunked/orvale/updates/game-1.0.0.zip"), std::string(64, 'c'),
                         777777) +
                   "}");
  run_directly(updater(), UpdateMode::Game, message);
  EXPECT_EQ(updater().bytes_total.load(), 777777u);
  // The two figures differ at the end: the total is still the manifest's claim, and the count is
  // what really came.
  EXPECT_EQ(updater().bytes_done.load(), real_size);

  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'c'), 777777) + "}");
  run_directly(updater(), UpdateMode::Game, message);
  // With a Content-Length the server's figure replaces the manifest's, so the total drops from
  // 777777 to the true size.
  EXPECT_EQ(updater().bytes_total.load(), real_size);
}

TEST_F(RunUpdate, ADigestMismatchDeletesTheArchiveAndLogsBothDigests) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'd')) + "}");
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, update_messages::download_damaged);
  // Left in place, the damaged archive would look to the next run like a download of this version
  // to be continued.
  EXPECT_FALSE(fs::exists(updates_folder_path(launcher_folder) / archive_file_name("game", "1.0.0")));
  EXPECT_NE(
      read_file(log_file_path(launcher_folder)).find("sha256 mismatch: got " + sha + ", want " + std::string(64, 'd')),
      std::string::npos);
}

TEST_F(RunUpdate, ALauncherUpdateLeavesTheGameVersionAlone) {
  // Written beforehand so that the test can tell an untouched record from one never made. A
  // launcher run that recorded its own version would leave 9.0.0 here.
  write_file(game_version_path(launcher_folder), "1.0.0\n");
  const std::string sha = publish_python_archive("launcher-9.0.0.zip",
                                                 "[('Launcher', '#!/bin/sh\\n'), ('readme.txt', 'hello')]");
  publish_manifest("{\"launcher\": " + entry("9.0.0", url("launcher-9.0.0.zip"), sha) + "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Launcher, message)) << message;
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.0.0\n");
  EXPECT_FALSE(fs::exists(updates_folder_path(launcher_folder) / archive_file_name("launcher", "9.0.0")));
  EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "launcher")));
}

TEST_F(RunUpdate, AnUpperCaseDigestInTheManifestStillMatches) {
  std::string sha = publish_archive("game-1.0.0.zip");
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  EXPECT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
}

TEST_F(RunUpdate, AnArchiveOfOnlyTheSettingsFileInstallsNothingAndCountsIt) {
  // The archive's one member is a file that updates do not install, so the run has nothing to
  // place. It still succeeds, records the version and counts the member it skipped.
  write_file(dir / "build" / settings_file_name, "[ui]\n");
  ASSERT_EQ(std::system(("cd '" + (dir / "build").string() + "' && zip -q -X '" + (site / "game-1.0.0.zip").string() +
                         "' " + std::string(settings_file_name))
                            .c_str()),
            0);
  publish_manifest("{\"game\": " +
                   entry("1.0.0", url("game-1.0.0.zip"), platform::sha256_file(site / "game-1.0.0.zip")) + "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_FALSE(fs::exists(launcher_folder / settings_file_name));
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.0.0\n");
  EXPECT_NE(read_file(log_file_path(launcher_folder)).find("installed game 1.0.0 (1 files)"), std::string::npos);
}

TEST_F(RunUpdate, AStagingFolderLeftByAnEarlierRunIsClearedFirst) {
  write_file(staging_folder_path(launcher_folder, "game") / "readme.txt", "stale");
  // This file is in no archive. Were the old staging folder reused as it was, it would be
  // installed along with the new files.
  write_file(staging_folder_path(launcher_folder, "game") / "stale" / "x.bin", "stale");
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
  EXPECT_FALSE(fs::exists(launcher_folder / "stale"));
  EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "game")));
}

// Through the worker: a failed run publishes its message, and the next successful run clears it.
TEST_F(RunUpdate, ASuccessfulRunAfterAFailedOneClearsTheUpdateError) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  // The digest fails the first run while the archive itself is good, so publishing the right
  // digest is all the second run needs to succeed.
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, '0')) + "}");
  ASSERT_EQ(run_on_worker(), UpdaterState::UpdateFailed);
  EXPECT_EQ(updater().update_error(), update_messages::download_damaged);

  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  ASSERT_EQ(run_on_worker(), UpdaterState::UpdateDone);
  EXPECT_EQ(updater().update_error(), "");
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
}

// --- the download: resuming, retrying, limits ---------------------------------------------------

class RunUpdateDownload : public RunUpdate {
 protected:
  // The variable cuts the pauses between attempts to 20 ms and its multiples, so that runs with
  // three retries take under a second of waiting. The teardown removes it again for the tests that
  // follow in this process.
  void SetUp() override {
    RunUpdate::SetUp();
    ::setenv("ORVALE_TEST_RETRY_PAUSE_MS", "20", 1);
  }
  void TearDown() override { ::unsetenv("ORVALE_TEST_RETRY_PAUSE_MS"); }

  // A stored archive of `size` random bytes, so every byte of it is on the wire as written.
  std::string publish_big_archive(const std::string& name, size_t size, unsigned seed) {
    std::string data(size, '\0');
    // Each byte is taken from the generator's higher bits, since the low bits of such a generator
    // repeat after a short cycle. The same seed gives the same bytes, and unsigned arithmetic
    // makes the overflow well defined.
    for (char& c : data) c = static_cast<char>(seed = seed * 1103515245u + 12345u, seed >> 16);
    write_file(dir / "big" / "pak.bin", data);
    // Given an existing archive, zip updates it in place; removing it first makes each upload a
    // new file.
    fs::remove(site / name);
    EXPECT_EQ(
        std::system(
            ("cd '" + (dir / "big").string() + "' && zip -q -0 -X '" + (site / name).string() + "' pak.bin").c_str()),
        0);
    return platform::sha256_file(site / name);
  }
  fs::path updates() const { return updates_folder_path(launcher_folder); }
  std::string log_text() const { return read_file(log_file_path(launcher_folder)); }
  // The two spaces in front and the line end behind tie the text to a whole message, so that "at
  // 5000 bytes" would not be found in a longer line.
  bool logged(const std::string& line) const { return log_text().find("  " + line + "\n") != std::string::npos; }
  // nginx's lines for `path` in the range log, once the answer has gone out.
  std::vector<std::string> range_lines(const std::string& path, size_t count) const {
    std::vector<std::string> lines;
    // The server writes its line after the answer has gone out, which may be later than the
    // client's return. The file is read anew for up to about five seconds, with the list emptied
    // each time so that no line counts twice. On a timeout the caller gets fewer lines and checks
    // the number itself.
    for (int i = 0; i < 250 && lines.size() < count; ++i) {
      lines.clear();
      std::istringstream log(read_file(server.ranges_log()));
      for (std::string line; std::getline(log, line);)
        if (line.rfind(path + "|", 0) == 0) lines.push_back(line);
      if (lines.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }
  // nginx's ETag for a file it serves.
  static std::string etag(const fs::path& file) {
    // The tag is built from the file's time in whole seconds and its size, both in hex. Two
    // uploads within one second therefore get different tags through their sizes alone.
    struct stat info {};
    ::stat(file.c_str(), &info);
    char text[64];
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_mtime),
                  static_cast<unsigned long long>(info.st_size));
    return text;
  }
};

TEST_F(RunUpdateDownload, PassingFailuresAreTriedAgainWithGrowingPausesOthersAreNot) {
  struct Case {
    const char* name;
    std::string url;
    int retries;
    std::string message;
  };
  std::string plain_port_over_tls = server.http_url("/game.zip");
  // The first four characters, http, become https while the port stays the plain one, so the
  // client starts a TLS handshake with a server that answers in clear text.
  plain_port_over_tls.replace(0, 4, "https");
  const std::vector<Case> cases = {
      {"connection refused", server.refused_url("/game.zip"), 3,
       "Could not reach the update server. Check your internet connection."},
      {"server error", server.http_url("/status/500"), 3, "The update server answered with an error (500)."},
      {"cut answer", server.odd_url("/cut-body/1000"), 3, "The download was interrupted."},
      {"not found", server.http_url("/status/404"), 0, "The update server answered with an error (404)."},
      {"forbidden", server.http_url("/status/403"), 0, "The update server answered with an error (403)."},
      // Certificate and TLS failures say the same again until the server or the clock changes.
      {"untrusted certificate", server.other_ca_url("/game.zip"), 0,
       "Could not check the update server's certificate. Check the computer's date and time, or tell the maintainers."},
      {"no TLS at the https address", plain_port_over_tls, 0,
       "Could not make a secure connection to the update server. Check the computer's date and time, and that no "
       "proxy or security program is in the way."},
  };
  for (const Case& c : cases) {
    publish_manifest("{\"game\": " + entry("1.0.0", c.url, std::string(64, 'a')) + "}");
    // The log is cut at its present length, so that the retries of an earlier case are not taken
    // for this one's.
    const size_t log_start = log_text().size();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::string log = log_text().substr(log_start);
    for (int k = 2; k <= 4; ++k) {
      const bool retried = log.find("  retrying download (attempt " + std::to_string(k) + ")\n") != std::string::npos;
      // With 3 retries the attempts 2, 3 and 4 must all be logged, as k <= 4. With none the bound
      // is 1, so each of the three lines must be missing.
      EXPECT_EQ(retried, k <= c.retries + 1) << c.name << " attempt " << k << "\n" << log;
    }
    EXPECT_EQ(log.find("attempt 5"), std::string::npos) << c.name;
    // 20, 80 and 300 ms: the pauses keep the ratio of 1, 4 and 15 seconds.
    if (c.retries) {
      // 20 + 80 + 300 is 400 ms. Just the lower bound is checked, because a busy machine can make
      // the run longer.
      EXPECT_GE(waited, std::chrono::milliseconds(400)) << c.name;
    }
  }
}

TEST_F(RunUpdateDownload, ACutDownloadIsContinuedWithOnlyTheRest) {
  const std::string sha = publish_big_archive("game-1.0.0.zip", 400000, 1);
  const uint64_t size = fs::file_size(site / "game-1.0.0.zip");
  // Six tenths of the file arrive before the connection is cut, so both parts are large and the
  // resume point is neither end of the file.
  const uint64_t cut = size * 6 / 10;
  publish_manifest(
      "{\"game\": " +
      entry("1.0.0", server.odd_url("/cut-once/" + std::to_string(cut) + "/orvale/updates/game-1.0.0.zip"), sha, size) +
      "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message << "\n" << log_text();
  EXPECT_TRUE(logged("retrying download (attempt 2)")) << log_text();
  EXPECT_TRUE(logged("resuming download at " + std::to_string(cut) + " bytes")) << log_text();
  EXPECT_EQ(updater().bytes_done.load(), size);
  EXPECT_EQ(updater().bytes_total.load(), size);
  const auto lines = range_lines("/orvale/updates/game-1.0.0.zip", 1);
  ASSERT_EQ(lines.size(), 1u);
  // One request in this log, answered 206 with size - cut bytes for an open range starting at the
  // cut. A second line or a 200 would mean that bytes already on disk were sent again.
  EXPECT_EQ(lines[0], "/orvale/updates/game-1.0.0.zip|206|" + std::to_string(size - cut) +
                          "|bytes=" + std::to_string(cut) + "-|" + etag(site / "game-1.0.0.zip"));
  EXPECT_EQ(read_file(launcher_folder / "pak.bin").size(), 400000u);
  EXPECT_FALSE(fs::exists(updates() / archive_file_name("game", "1.0.0")));
  EXPECT_FALSE(fs::exists(resume_note_path(updates() / archive_file_name("game", "1.0.0"))));
}

// What is already there cannot always be continued; each case still ends with the right archive.
TEST_F(RunUpdateDownload, APartialFileThatCannotBeContinuedIsFetchedWhole) {
  struct Case {
    const char* name;
    bool give_size;
    std::function<void(const fs::path& partial, const std::string& etag_before)> leave;
    std::vector<std::string> statuses;  // nginx's answers, in order
    const char* log;                    // a line the run must write, or empty
  };
  // In the first case the note holds the old tag, so the server itself sends the new file whole.
  // In the second there is no note: the rest is joined to foreign bytes, the digest fails and the
  // file is fetched anew. In the third the partial has 1048576 bytes, more than the archive, so
  // the range starts past the end and gets a 416 first.
  const std::vector<Case> cases = {
      {"replaced on the server since",
       true,
       [](const fs::path& partial, const std::string& etag_before) {
         write_file(partial, std::string(100000, 'o'));
         write_file(resume_note_path(partial), etag_before + "\n");
       },
       {"200"},
       ""},
      {"continued, but not the same upload",
       true,
       [](const fs::path& partial, const std::string&) { write_file(partial, std::string(100000, 'o')); },
       {"206", "200"},
       "sha256 mismatch: got "},
      {"as long as the archive and no size known",
       false,
       [](const fs::path& partial, const std::string&) { write_file(partial, std::string(1 << 20, 'o')); },
       {"416", "200"},
       ""},
  };
  unsigned seed = 10;
  for (const Case& c : cases) {
    // Each case has its own version and so its own archive name, which keeps its lines in the
    // range log apart from those of the others.
    const std::string name = "game-" + std::to_string(seed) + ".0.zip";
    publish_big_archive(name, 300000, seed);
    // Taken before the file is replaced below; afterwards the old tag could no longer be worked
    // out from the file.
    const std::string etag_before = etag(site / name);
    // The upload changes: another size, so another ETag.
    const std::string sha = publish_big_archive(name, 300000 + seed, seed + 100);
    const uint64_t size = fs::file_size(site / name);
    c.leave(updates() / name, etag_before);
    // A size of 0 stands for a manifest that gives none. The third case needs it: with the size
    // known, the run could tell that the partial is too long without asking the server.
    publish_manifest("{\"game\": " + entry(std::to_string(seed) + ".0", url(name), sha, c.give_size ? size : 0) + "}");
    const size_t log_start = log_text().size();
    ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << c.name << ": " << message;
    EXPECT_EQ(read_file(launcher_folder / "pak.bin").size(), 300000u + seed) << c.name;
    const auto lines = range_lines("/orvale/updates/" + name, c.statuses.size());
    ASSERT_EQ(lines.size(), c.statuses.size()) << c.name;
    // The status is the three characters after the first bar of the line, and the order of the
    // answers counts as well as their number.
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(lines[i].find('|') + 1, 3), c.statuses[i]) << c.name << ": " << lines[i];
    EXPECT_NE(lines.back().find("|200|" + std::to_string(size) + "|"), std::string::npos) << lines.back();
    if (*c.log) {
      EXPECT_NE(log_text().find(c.log, log_start), std::string::npos) << c.name;
    }
    ++seed;
  }
}

TEST_F(RunUpdateDownload, DownloadsLongerThanExpectedFailAndLeaveNothing) {
  const std::string sha = publish_big_archive("game-1.0.0.zip", 100000, 3);
  const uint64_t size = fs::file_size(site / "game-1.0.0.zip");
  // The limit is reached in three ways: by the announced length, by counting the bytes of an
  // answer without one, and by an answer with no end, which a limit of 1048576 bytes has to stop.
  // One byte too many is enough in the first two.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"announced longer than the manifest", entry("1.0.0", url("game-1.0.0.zip"), sha, size - 1)},
      {"chunked, longer than the manifest",
       entry("1.0.0", server.http_url("/chunked/orvale/updates/game-1.0.0.zip"), sha, size - 1)},
      {"endless", entry("1.0.0", server.odd_url("/endless"), sha, 1 << 20)},
  };
  for (const auto& [name, game] : cases) {
    publish_manifest("{\"game\": " + game + "}");
    EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message)) << name;
    EXPECT_EQ(message, "The update server sent something unexpected.") << name;
    EXPECT_FALSE(fs::exists(updates() / "game-1.0.0.zip")) << name;
    // The note must go with the archive, or it would describe a partial file that is no longer
    // there.
    EXPECT_FALSE(fs::exists(resume_note_path(updates() / archive_file_name("game", "1.0.0")))) << name;
  }
}

TEST_F(RunUpdateDownload, ADownloadThatCannotFitFailsBeforeAnyRequest) {
  // Two to the power of 60 is the 1152921504606846976 bytes of the log line below, more than the
  // test machine's disk can be expected to have free.
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'a'), uint64_t{1} << 60) +
                   "}");
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  const std::string sentence = update_messages::not_enough_space(0);  // the number differs
  // The sentence is cut in front of its number and compared as a prefix, because the number in the
  // real message depends on the disk.
  EXPECT_EQ(message.rfind(sentence.substr(0, sentence.find('0')), 0), 0u) << message;
  EXPECT_TRUE(log_text().find("  not enough disk space: the download needs 1152921504606846976 bytes, ") !=
              std::string::npos)
      << log_text();
  // The answer would be no use to the run, so the request must not be made at all; the failure
  // comes from the size in the manifest.
  EXPECT_EQ(read_file(server.access_log()).find("game-1.0.0.zip"), std::string::npos);
}

TEST_F(RunUpdateDownload, ArchivesOfOtherVersionsGoWhenARunStartsAPartialOfThisOneStays) {
  const std::string sha = publish_big_archive("game-1.0.0.zip", 200000, 4);
  const fs::path old = updates() / archive_file_name("game", "0.9.0");
  // This name begins with the same "game-1.0.0" as the wanted archive but belongs to another
  // version. A clean-up that compared prefixes would leave it behind.
  const fs::path candidate = updates() / archive_file_name("game", "1.0.0-rc1");
  const fs::path launchers = updates() / archive_file_name("launcher", "2.0.0");
  const fs::path partial = updates() / archive_file_name("game", "1.0.0");
  write_file(old, "old");
  write_file(resume_note_path(old), "\"x\"\n");
  write_file(candidate, "old");
  write_file(launchers, "the launcher's own");
  // These are the true first bytes of the archive. With anything else here the joined file would
  // fail its digest and a whole download would follow, which the test could mistake for a resumed
  // one.
  write_file(partial, read_file(site / "game-1.0.0.zip").substr(0, 50000));
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_TRUE(logged("resuming download at 50000 bytes")) << log_text();
  // The partial file is in this list as well: the run finished it and installed from it, after
  // which the archive is removed.
  for (const fs::path& gone : {old, resume_note_path(old), candidate, partial}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::exists(launchers));
}

TEST_F(RunUpdateDownload, ACompleteDownloadLeftByAnEarlierRunIsNotFetchedAgain) {
  const std::string sha = publish_big_archive("game-1.0.0.zip", 100000, 5);
  fs::copy_file(site / "game-1.0.0.zip", updates() / "game-1.0.0.zip");
  // The size is what lets the run see that nothing is left to fetch. Without it, it would have to
  // ask for the bytes after the end and be told there are none.
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha, fs::file_size(site / "game-1.0.0.zip")) +
                   "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_TRUE(logged("the download is already complete"));
  EXPECT_EQ(read_file(server.access_log()).find("game-1.0.0.zip"), std::string::npos);
}

// Closing the window: the download stops at once, and the next run continues it.
TEST_F(RunUpdateDownload, TheUpdatersEndStopsADownloadAndTheNextRunContinuesIt) {
  const std::string sha = publish_big_archive("game-1.0.0.zip", 1500000, 6);
  publish_manifest("{\"game\": " + entry("1.0.0", server.http_url("/slow/orvale/updates/game-1.0.0.zip"), sha) + "}");
  updater().start_update(UpdateMode::Game);
  // Waits up to about five seconds for 300000 of the 1500000 bytes, so that the stop falls in the
  // middle of the download and leaves something to continue.
  for (int i = 0; i < 500 && updater().bytes_done.load() < 300000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto started = std::chrono::steady_clock::now();
  // Destroying the updater has to stop the worker in the middle of a transfer. The time limit
  // shows that it does not wait for the slow download to finish.
  updater_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The lower bound shows that bytes already counted as done really are in the file, the upper one
  // that the download was indeed cut.
  const uint64_t kept = fs::file_size(updates() / "game-1.0.0.zip");
  EXPECT_GE(kept, 300000u);
  EXPECT_LT(kept, 1500000u);
  EXPECT_TRUE(log_text().find("  download stopped at ") != std::string::npos) << log_text();

  updater_ = std::make_unique<Updater>(launcher_folder, server.http_url("/orvale/updates/latest.json"));
  std::string error;
  // The new updater starts without a manifest, so it must check before it can run. The partial
  // file is what the first one hands on to it.
  ASSERT_TRUE(updater().check(error)) << error;
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_TRUE(logged("resuming download at " + std::to_string(kept) + " bytes")) << log_text();
  EXPECT_EQ(read_file(launcher_folder / "pak.bin").size(), 1500000u);
}

// --- mirrors ------------------------------------------------------------------------------------

class RunUpdateMirrors : public RunUpdateDownload {
 protected:
  // The certificate file belongs to the server, which the base set-up starts, so that has to run
  // first. With it in place the server's own https address is trusted, while the one signed by
  // another authority still fails.
  void SetUp() override {
    RunUpdateDownload::SetUp();
    ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("SSL_CERT_FILE");
    RunUpdateDownload::TearDown();
  }
  static std::string mirrored(const std::string& version, const std::string& url, const std::string& sha256,
                              uint64_t bytes, const std::vector<std::string>& mirrors) {
    std::string list;
    for (const std::string& mirror : mirrors) list += (list.empty() ? "\"" : ", \"") + mirror + "\"";
    std::string json = entry(version, url, sha256, bytes);
    // Put in before the last character, the closing brace, so that {"version": ...} becomes
    // {"version": ..., "mirrors": [...]}. With no mirrors the list is present but empty.
    json.insert(json.size() - 1, ", \"mirrors\": [" + list + "]");
    return json;
  }
  size_t count(const std::string& text, const std::string& needle) const {
    size_t n = 0;
    // The search moves on by one character after each hit. The needle must not be empty, or it
    // would match at every position.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
};

// Each way an address can fail moves the download to the next one at once, with a line saying so,
// and the archive comes whole from there.
TEST_F(RunUpdateMirrors, EachFailureOfAnAddressMovesToTheNextMirror) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& name)> first;  // the entry's url
    bool secure;                                                // the mirror is https too
    const char* logged;                                         // a line about the first address
  };
  // The first address is a function of the archive's name because the name changes with every
  // case. Each logged text belongs to one kind of failure, so that a move to the mirror for
  // another reason is noticed.
  const std::vector<Case> cases = {
      {"no answer", [&](const std::string&) { return server.refused_url("/game.zip"); }, false,
       "request failed for http://127.0.0.1:"},
      {"an error status", [&](const std::string&) { return server.http_url("/status/404"); }, false, "HTTP 404 for "},
      {"a server error", [&](const std::string&) { return server.http_url("/status/500"); }, false, "HTTP 500 for "},
      {"a shorter file", [&](const std::string&) { return url("shorter.zip"); }, false, "has 100000 bytes, not "},
      {"a longer file", [&](const std::string&) { return url("longer.zip"); }, false,
       "download larger than expected: "},
      {"another file of the same size", [&](const std::string&) { return url("same-size.zip"); }, false,
       "sha256 mismatch: got "},
      {"a redirect to plain http",
       [&](const std::string& name) { return server.https_url("/redirect-to-http/orvale/updates/" + name); }, true,
       "HTTP 302 for https://localhost:"},
      {"an untrusted certificate",
       [&](const std::string& name) { return server.other_ca_url("/orvale/updates/" + name); }, true,
       "request failed for https://localhost:"},
  };
  unsigned seed = 20;
  for (const Case& c : cases) {
    const std::string name = "game-" + std::to_string(seed) + ".0.zip";
    const std::string sha = publish_big_archive(name, 200000, seed);
    const uint64_t size = fs::file_size(site / name);
    write_file(site / "shorter.zip", std::string(100000, 's'));
    write_file(site / "longer.zip", std::string(size + 1000, 'l'));
    // The right length with other bytes: neither the status nor the size gives it away, so the
    // digest is the one check that can send the run on to the mirror.
    write_file(site / "same-size.zip", std::string(size, 'e'));
    // The mirror has the scheme of the first address, so the https cases do not depend on whether
    // a plain http mirror would be accepted beside an https address.
    const std::string mirror = c.secure ? server.https_url("/orvale/updates/" + name) : url(name);
    publish_manifest("{\"game\": " + mirrored(std::to_string(seed) + ".0", c.first(name), sha, size, {mirror}) + "}");
    const size_t log_start = log_text().size();
    ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << c.name << ": " << message << "\n" << log_text();
    const std::string log = log_text().substr(log_start);
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(count(log, "  trying the next mirror: " + mirror + "\n"), 1u) << c.name << "\n" << log;
    // The mirror answers within the first round, so there is no pause and no second attempt. A
    // retry line would mean that the run waited before it tried the other address.
    EXPECT_EQ(log.find("retrying download"), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(read_file(launcher_folder / "pak.bin").size(), 200000u) << c.name;
    EXPECT_EQ(updater().bytes_done.load(), size) << c.name;
    ++seed;
  }
}

// An address that answered with an error is not asked again; one that failed passingly gets the
// rounds of retries a single url gets, and the run ends with the last address's sentence.
TEST_F(RunUpdateMirrors, OnlyAddressesThatFailedPassinglyAreAskedAgain) {
  const std::string not_found = server.http_url("/status/404"), failing = server.http_url("/status/500");
  publish_manifest("{\"game\": " + mirrored("1.0.0", not_found, std::string(64, 'a'), 0, {failing}) + "}");
  const size_t log_start = log_text().size();
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, "The update server answered with an error (500).");
  const std::string log = log_text().substr(log_start);
  EXPECT_EQ(count(log, "  HTTP 404 for " + not_found + "\n"), 1u) << log;
  // The first round and three retries make four requests to the failing mirror, against a single
  // one to the address that said 404. From the second round on just one address is left, so there
  // is also just one move to a next mirror.
  EXPECT_EQ(count(log, "  HTTP 500 for " + failing + "\n"), 4u) << log;
  EXPECT_EQ(count(log, "  trying the next mirror: "), 1u) << log;
  EXPECT_NE(log.find("  retrying download (attempt 4)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("attempt 5"), std::string::npos) << log;
}

// A partial file from one mirror, whose mirror no longer answers: another continues it only when the
// note's validator is its answer's too, and otherwise sends the archive whole.
TEST_F(RunUpdateMirrors, AnotherMirrorContinuesAPartialFileOnlyWhenTheValidatorSaysItIsTheSame) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& etag)> validator;  // in the note
    const char* status;                                             // the second mirror's answer
    bool ranged;                                                    // it was asked for the rest only
  };
  // With the same validator the second mirror sends the rest. With another it is asked for the
  // rest but sends everything, as its file is not the one begun. With none there is nothing to
  // compare, so the whole archive is asked for from the start.
  const std::vector<Case> cases = {
      {"the same validator", [](const std::string& etag) { return etag; }, "206", true},
      {"another validator", [](const std::string&) { return std::string("\"another\""); }, "200", true},
      {"no validator", [](const std::string&) { return std::string(); }, "200", false},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    const std::string name = "game-" + std::to_string(seed) + ".0.zip";
    const std::string sha = publish_big_archive(name, 300000, seed);
    const uint64_t size = fs::file_size(site / name);
    const std::string gone = server.refused_url("/orvale/updates/" + name), second = url(name);
    const fs::path partial = updates() / name;
    write_file(partial, read_file(site / name).substr(0, 100000));
    // The note has two lines, the validator and the address the bytes came from. An unknown
    // validator leaves the first line empty, so that the address stays on the second.
    write_file(resume_note_path(partial), c.validator(etag(site / name)) + "\n" + gone + "\n");
    // The note's mirror is listed second: it still goes first.
    publish_manifest("{\"game\": " + mirrored(std::to_string(seed) + ".0", second, sha, size, {gone}) + "}");
    const size_t log_start = log_text().size();
    ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << c.name << ": " << message;
    const std::string log = log_text().substr(log_start);
    // The positions in the log show the order: the address from the note fails first, and then
    // comes the move to the one the manifest puts in front.
    EXPECT_LT(log.find("request failed for " + gone), log.find("trying the next mirror: " + second)) << log;
    const auto lines = range_lines("/orvale/updates/" + name, 1);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].substr(lines[0].find('|') + 1, 3), c.status) << c.name << ": " << lines[0];
    EXPECT_EQ(lines[0].find("|bytes=100000-|") != std::string::npos, c.ranged) << c.name << ": " << lines[0];
    EXPECT_EQ(log.find("sha256 mismatch"), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(read_file(launcher_folder / "pak.bin").size(), 300000u) << c.name;
    ++seed;
  }
}

// Another holder of the folder's lock (here a second lock in this process, which the system treats
// as it treats another process's): the run refuses before any download, and the window's status
// line says why.
TEST_F(RunUpdate, AFolderAnotherRunHoldsIsRefusedWithTheSentenceOnTheStatusLine) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  platform::FileLock other;
  // Taken after the check and before the run, so that it is the run which meets the held lock.
  ASSERT_EQ(take_update_lock(launcher_folder, other), platform::FileLock::Result::Acquired);
  const std::string requests_before = read_file(server.access_log());
  ASSERT_EQ(run_on_worker(), UpdaterState::UpdateFailed);
  EXPECT_EQ(updater().update_error(), update_messages::another_launcher_is_updating);
  // The search starts where the log ended before the run. An archive request after that point
  // would mean that the lock was tested too late.
  EXPECT_EQ(read_file(server.access_log()).find("game-1.0.0.zip", requests_before.size()), std::string::npos);
  EXPECT_NE(
      read_file(log_file_path(launcher_folder)).find("game update refused: another launcher is updating this folder"),
      std::string::npos);

  UpdateLatches latches;
  WindowStatus status;
  LauncherOptions options;
  bool running = true;
  // Passes the failed state by hand through the two steps that lead to the window: one decides the
  // reaction, the other carries it out on the status. No window is needed for that.
  carry_out(react_to_updater(UpdaterState::UpdateFailed, UpdateMode::Game, false, latches), updater(), options,
            latches, status, running);
  EXPECT_EQ(status.status_line, update_messages::another_launcher_is_updating);
  EXPECT_TRUE(status.warning);

  // Once the holder lets go (or its process dies), the next run goes ahead.
  other.unlock();
  // The same updater and manifest succeed now, so the refusal left nothing behind that would hold
  // back a later run.
  ASSERT_EQ(run_on_worker(), UpdaterState::UpdateDone) << updater().update_error();
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
}

// A failed run leaves no staging folder behind, whatever step failed.
TEST_F(RunUpdate, AFailedRunRemovesItsStagingFolder) {
  struct Case {
    const char* name;
    std::string members;
    std::string expected;
  };
  // A folder where the archive has a file: the install step fails after extraction.
  fs::create_directories(launcher_folder / "taken" / "inside");
  // Both archives begin with a good a.txt and fail on their second member, one on a path that
  // leads out of the folder, the other on a folder in the way. An empty expectation means that the
  // message is not compared.
  const std::vector<Case> cases = {
      {"extraction", "[('a.txt', 'a'), ('../outside.txt', 'x')]", ""},
      {"install", "[('a.txt', 'a'), ('taken', 'a file where a folder is')]", update_messages::cannot_replace("taken")},
  };
  for (const Case& c : cases) {
    const std::string sha = publish_python_archive("game-1.0.0.zip", c.members);
    publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
    // The message outlives each pass, so it is emptied lest the text of one case satisfy the check
    // of the next.
    message.clear();
    EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message)) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(message, c.expected) << c.name;
    }
    EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "game"))) << c.name;
    // The good member before the failing one must not remain either: a failed run leaves no part
    // of the new version in the launcher's folder.
    EXPECT_FALSE(fs::exists(launcher_folder / "a.txt")) << c.name;
  }
}

// The launcher's own executable and its working folder are never a game archive's to replace.
TEST_F(RunUpdate, AGameArchiveNeverReplacesTheLauncherOrAnythingInTheUpdatesFolder) {
  write_file(launcher_folder / "Launcher", "the running launcher");
  write_file(game_version_path(launcher_folder), "0.9.0\n");
  // A member for each of the working folder's own files, as an archive names it.
  const auto own = [](std::string_view name) { return in_updates_folder(name).generic_string(); };
  // Seven members: the launcher, four of the working folder's files and two under data. Just the
  // last two are to be installed, and all seven are counted in the log's closing line.
  const std::string sha = publish_python_archive(
      "game-1.0.0.zip",
      "[('Launcher', 'a launcher from the game'), ('" + own(game_version_file_name) + "', '6.6.6\\n'), ('" +
          own(log_file_name) + "', 'forged'), ('" + own(install_journal_name) + "', 'forged'), ('" +
          own(update_lock_name) +
          "', 'x'), ('data/pak.bin', 'game data'), ('data/Launcher', 'a file of the game, named so')]");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  ASSERT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_EQ(read_file(launcher_folder / "Launcher"), "the running launcher");
  EXPECT_EQ(read_file(launcher_folder / "data" / "pak.bin"), "game data");
  // The protection holds for the launcher's place at the top of the folder and not for the name,
  // so a file called the same further down is installed as usual.
  EXPECT_EQ(read_file(launcher_folder / "data" / "Launcher"), "a file of the game, named so");
  // The run's own version must stand here, neither the 0.9.0 from before nor the 6.6.6 the archive
  // brought.
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.0.0\n");
  // The journal must be gone after a finished run. One planted by the archive and left here would
  // be there for a later start to find.
  EXPECT_FALSE(fs::exists(install_journal_path(launcher_folder)));
  const std::string log = read_file(log_file_path(launcher_folder));
  EXPECT_EQ(log.find("forged"), std::string::npos);
  EXPECT_NE(log.find("  not installing Launcher: a game update never replaces the launcher\n"), std::string::npos);
  for (std::string_view member : {game_version_file_name, log_file_name, install_journal_name, update_lock_name})
    EXPECT_NE(log.find("  not installing " + own(member) + ": the updates folder is the launcher's own\n"),
              std::string::npos)
        << member;
  EXPECT_NE(log.find("installed game 1.0.0 (7 files)"), std::string::npos);  // skipped members count
}

// Whatever the archive says about modes, the two executables must start.
TEST_F(RunUpdate, TheExecutablesAreInstalledExecutableFromAnArchiveWithoutUnixModes) {
  // The game goes first. Its archive carries a Launcher member too, but a game update does not
  // install it, so that file's mode is checked in the launcher's turn alone.
  for (const UpdateMode mode : {UpdateMode::Game, UpdateMode::Launcher}) {
    const std::string kind = mode == UpdateMode::Game ? "game" : "launcher";
    const std::string sha = publish_python_archive(
        kind + "-2.0.0.zip", "[('orvale', '#!/bin/sh\\n'), ('Launcher', '#!/bin/sh\\n'), ('data/pak.bin', 'data')]");
    publish_manifest("{\"" + kind + "\": " + entry("2.0.0", url(kind + "-2.0.0.zip"), sha) + "}");
    ASSERT_TRUE(run_directly(updater(), mode, message)) << kind << ": " << message;
    EXPECT_EQ(test::file_mode(launcher_folder / "orvale"), 0755u) << kind;
    if (mode == UpdateMode::Launcher) {
      EXPECT_EQ(test::file_mode(launcher_folder / "Launcher"), 0755u);
    }
    // The executable bit goes to the two programs and not to everything in an archive without
    // modes, so the data file must come out as an ordinary one.
    EXPECT_EQ(test::file_mode(launcher_folder / "data" / "pak.bin"), 0644u) << kind;
  }
}

// The version names the archive: one too long for a file name is said to be so, not taken for a
// read-only folder.
TEST_F(RunUpdate, AVersionTooLongForAFileNameIsRefusedWithASentenceAboutTheVersion) {
  const std::string sha = publish_archive("game.zip");
  // "game-" + version + ".zip" may be 255 bytes at most.
  const std::string longest = "1." + std::string(244, '1'), too_long = longest + "1";
  // The prefix takes 5 bytes and the suffix 4, which leaves 246 for the version: "1." and 244
  // digits. One digit more makes 247, the figure in the log line, and a name of 256 bytes.
  publish_manifest("{\"game\": " + entry(too_long, url("game.zip"), sha) + "}");
  EXPECT_FALSE(run_directly(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, update_messages::version_too_long);
  EXPECT_NE(read_file(log_file_path(launcher_folder))
                .find("refusing game update: its version text is longer than a file name allows (247 bytes)"),
            std::string::npos);

  publish_manifest("{\"game\": " + entry(longest, url("game.zip"), sha) + "}");
  message.clear();
  // At exactly 255 bytes the name still fits, and the run must go through to the end, the version
  // record included. That fixes the limit from the other side.
  EXPECT_TRUE(run_directly(updater(), UpdateMode::Game, message)) << message;
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), longest + "\n");
}

}  // namespace
}  // namespace orvale
