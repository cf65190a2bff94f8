// run_update called directly on an Updater whose check ran against the loopback nginx.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "platform/sha256.h"
#include "running_game.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "update/run_update.h"
#include "update/updater.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The tests publish an archive, then a manifest, then call run_update. publish_archive returns the
// real digest, and a test chooses how far the run gets by passing that digest or an invented one
// to `entry`: the real one lets it install, an invented one stops it after the download.
class RunUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    fs::create_directories(launcher_folder / "updates");
    open_log(launcher_folder / "updates" / "launcher.log");
    ASSERT_TRUE(server.start(dir / "site"));
    // The Updater is made last because its URL is known only once the server runs.
    updater_ = std::make_unique<Updater>(launcher_folder, server.http_url("/orvale/updates/latest.json"));
  }
  std::string url(const std::string& path) const { return server.http_url("/orvale/updates/" + path); }

  // A small archive made by Info-ZIP, published under `name`.
  std::string publish_archive(const std::string& name) {
    // The archive is packed from inside the build folder, so its one entry is plain readme.txt and
    // lands directly in the launcher folder when installed.
    write_file(dir / "build" / "readme.txt", "hello");
    EXPECT_EQ(std::system(("cd '" + (dir / "build").string() + "' && zip -q -X '" + (site / name).string() +
                           "' readme.txt").c_str()),
              0);
    return platform::sha256_file(site / name);
  }
  void publish_manifest(const std::string& json) {
    write_file(site / "latest.json", json);
    std::string error;
    // The check makes the updater take in the new manifest; writing the file alone would leave it
    // with the previous one. A failed ASSERT leaves only this helper, and the test that called it
    // goes on.
    ASSERT_TRUE(updater().check(error)) << error;
  }
  static std::string entry(const std::string& version, const std::string& url, const std::string& sha256,
                           uint64_t bytes = 0) {
    return "{\"version\": \"" + version + "\", \"url\": \"" + url + "\", \"sha256\": \"" + sha256 +
           "\", \"bytes\": " + std::to_string(bytes) + "}";
  }

  test::TempDir dir;
  fs::path site = dir / "site" / "orvale" / "updates";
  fs::path launcher_folder = dir / "launcher";
  test::TestServer server;
  Updater& updater() { return *updater_; }
  // Declared after the server and the temp folder, so it is destroyed before them and they outlive
  // it.
  std::unique_ptr<Updater> updater_;
  std::string message;
};

TEST_F(RunUpdate, BeforeAnyCheckThereIsNothingToDownload) {
  Updater fresh(launcher_folder, "http://127.0.0.1:1/latest.json");
  for (UpdateMode mode : {UpdateMode::Game, UpdateMode::Launcher}) {
    EXPECT_FALSE(run_update(fresh, mode, message));
    EXPECT_EQ(message, "There is nothing to download right now.");
  }
}

TEST_F(RunUpdate, AManifestWithoutTheAskedForEntryHasNothingToDownload) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  EXPECT_FALSE(run_update(updater(), UpdateMode::Launcher, message));
  EXPECT_EQ(message, "There is nothing to download right now.");

  // This manifest replaces the first one, so the game entry seen earlier no longer counts. The
  // archive's name is of no importance, as no download is reached.
  publish_manifest("{\"launcher\": " + entry("9.0.0", url("game-1.0.0.zip"), sha) + "}");
  EXPECT_FALSE(run_update(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, "There is nothing to download right now.");
}

TEST_F(RunUpdate, RunningGameOfAnyLetterCaseStopsAGameUpdateButNotALauncherUpdate) {
  // The program runs under an upper-case name while the game is called orvale, so a match needs a
  // comparison that ignores case. It is meant to stay running for both updates below.
  test::RunningProgram game(dir.path(), "ORVALE");
  const std::string requests_before = read_file(server.access_log());
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'a')) +
                   ", \"launcher\": " + entry("9.0.0", url("launcher-9.0.0.zip"), std::string(64, 'a')) + "}");
  EXPECT_FALSE(run_update(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, "Close the game before updating it.");
  // The server never saw a request for the archive, so the refusal came before the download and
  // not after it.
  EXPECT_EQ(read_file(server.access_log()).find("game-1.0.0.zip"), std::string::npos);

  // The launcher archive really exists, but its digest can't be the one in the manifest. The
  // digest message therefore proves that the running game didn't stop this update.
  publish_archive("launcher-9.0.0.zip");
  EXPECT_FALSE(run_update(updater(), UpdateMode::Launcher, message));
  EXPECT_EQ(message, "The download was damaged. Try again.");  // it got as far as the digest
}

TEST_F(RunUpdate, TheStateIsInstallingOnceTheDownloadSucceeded) {
  publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'b')) + "}");
  // run_update is called directly here, so the test itself sets the state that goes with a
  // download in progress. The wrong digest then fails the run, yet the state has already moved on
  // to Installing.
  updater().state = UpdaterState::Downloading;
  EXPECT_FALSE(run_update(updater(), UpdateMode::Game, message));
  EXPECT_EQ(updater().state.load(), UpdaterState::Installing);

  // A failed download leaves the state alone.
  publish_manifest("{\"game\": " + entry("1.0.1", url("missing.zip"), std::string(64, 'b')) + "}");
  // The first run left Installing behind, so the state is set back before the second one.
  updater().state = UpdaterState::Downloading;
  EXPECT_FALSE(run_update(updater(), UpdateMode::Game, message));
  EXPECT_EQ(updater().state.load(), UpdaterState::Downloading);
  // Neither failed run may record a version.
  EXPECT_FALSE(fs::exists(launcher_folder / "updates" / "game-version.txt"));
}

TEST_F(RunUpdate, TheManifestSizeStandsUntilTheServerGivesOne) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  const uint64_t real_size = fs::file_size(site / "game-1.0.0.zip");
  // Chunked: no Content-Length, so the manifest's figure is the total to the end.
  publish_manifest("{\"game\": " +
                   entry("1.0.0", server.http_url("/chunked/orvale/updates/game-1.0.0.zip"), std::string(64, 'c'),
                         777777) +
                   "}");
  // The result is ignored: the invented digest makes the run fail, and only the counters it leaves
  // behind matter.
  run_update(updater(), UpdateMode::Game, message);
  // The total stays at the manifest's 777777 although far fewer bytes arrive, so the done count
  // doesn't have to reach the total.
  EXPECT_EQ(updater().bytes_total.load(), 777777u);
  EXPECT_EQ(updater().bytes_done.load(), real_size);

  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'c'), 777777) + "}");
  run_update(updater(), UpdateMode::Game, message);
  // This time the server sends a length, and it replaces the manifest's 777777.
  EXPECT_EQ(updater().bytes_total.load(), real_size);
}

TEST_F(RunUpdate, ADigestMismatchDeletesTheArchiveAndLogsBothDigests) {
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, 'd')) + "}");
  EXPECT_FALSE(run_update(updater(), UpdateMode::Game, message));
  EXPECT_EQ(message, "The download was damaged. Try again.");
  EXPECT_FALSE(fs::exists(launcher_folder / "updates" / "game-1.0.0.zip"));
  // The log line names the digest of the received file first and the manifest's second; swapping
  // them would mislead whoever reads it.
  EXPECT_NE(read_file(launcher_folder / "updates" / "launcher.log")
                .find("sha256 mismatch: got " + sha + ", want " + std::string(64, 'd')),
            std::string::npos);
}

TEST_F(RunUpdate, ALauncherUpdateLeavesTheGameVersionAlone) {
  // This is the record of a game installed earlier. The launcher's 9.0.0 must not end up in it.
  write_file(launcher_folder / "updates" / "game-version.txt", "1.0.0\n");
  const std::string sha = publish_archive("launcher-9.0.0.zip");
  publish_manifest("{\"launcher\": " + entry("9.0.0", url("launcher-9.0.0.zip"), sha) + "}");
  ASSERT_TRUE(run_update(updater(), UpdateMode::Launcher, message)) << message;
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
  EXPECT_EQ(read_file(launcher_folder / "updates" / "game-version.txt"), "1.0.0\n");
  // After a successful run neither the archive nor the unpacking folder stays behind.
  EXPECT_FALSE(fs::exists(launcher_folder / "updates" / "launcher-9.0.0.zip"));
  EXPECT_FALSE(fs::exists(launcher_folder / "updates" / "staging-launcher"));
}

TEST_F(RunUpdate, AnUpperCaseDigestInTheManifestStillMatches) {
  std::string sha = publish_archive("game-1.0.0.zip");
  // Only the letters a to f change. The cast to unsigned char is needed because toupper is
  // undefined for negative values other than EOF.
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  EXPECT_TRUE(run_update(updater(), UpdateMode::Game, message)) << message;
}

TEST_F(RunUpdate, AnArchiveOfOnlyTheSettingsFileInstallsNothingAndCountsIt) {
  // publish_archive always packs readme.txt, so this archive is made by hand with the settings
  // file as its only entry.
  write_file(dir / "build" / "orvale.toml", "[ui]\n");
  ASSERT_EQ(std::system(("cd '" + (dir / "build").string() + "' && zip -q -X '" + (site / "game-1.0.0.zip").string() +
                         "' orvale.toml").c_str()),
            0);
  publish_manifest("{\"game\": " +
                   entry("1.0.0", url("game-1.0.0.zip"), platform::sha256_file(site / "game-1.0.0.zip")) + "}");
  ASSERT_TRUE(run_update(updater(), UpdateMode::Game, message)) << message;
  // The settings file in an archive is passed over, so an update doesn't put one in the player's
  // folder. The run still succeeds and records the version, and the log counts the skipped file as
  // 1.
  EXPECT_FALSE(fs::exists(launcher_folder / "orvale.toml"));
  EXPECT_EQ(read_file(launcher_folder / "updates" / "game-version.txt"), "1.0.0\n");
  EXPECT_NE(read_file(launcher_folder / "updates" / "launcher.log").find("installed game 1.0.0 (1 files)"),
            std::string::npos);
}

TEST_F(RunUpdate, AStagingFolderLeftByAnEarlierRunIsClearedFirst) {
  // The two leftovers would show in different ways. The old readme.txt has the same name as the
  // archive's file and could be installed in its place; stale/x.bin isn't in the archive and would
  // be installed as an extra.
  write_file(launcher_folder / "updates" / "staging-game" / "readme.txt", "stale");
  write_file(launcher_folder / "updates" / "staging-game" / "stale" / "x.bin", "stale");
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  ASSERT_TRUE(run_update(updater(), UpdateMode::Game, message)) << message;
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
  EXPECT_FALSE(fs::exists(launcher_folder / "stale"));
  EXPECT_FALSE(fs::exists(launcher_folder / "updates" / "staging-game"));
}

// Through the worker: a failed run publishes its message, and the next successful run clears it.
TEST_F(RunUpdate, ASuccessfulRunAfterAFailedOneClearsTheUpdateError) {
  // Polls up to 1000 times with 10 ms between, about ten seconds. After that it returns whatever
  // state it finds, so a stuck worker fails the assertion instead of hanging the test. The second
  // call relies on start_update leaving the old UpdateFailed state before it returns, or the loop
  // would end at once.
  auto run_on_worker = [&] {
    updater().start_update(UpdateMode::Game);
    for (int i = 0; i < 1000; ++i) {
      const UpdaterState state = updater().state.load();
      if (state == UpdaterState::UpdateDone || state == UpdaterState::UpdateFailed) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return updater().state.load();
  };
  const std::string sha = publish_archive("game-1.0.0.zip");
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), std::string(64, '0')) + "}");
  ASSERT_EQ(run_on_worker(), UpdaterState::UpdateFailed);
  EXPECT_EQ(updater().update_error(), "The download was damaged. Try again.");

  // The archive is the same as before; only the digest in the manifest is now the right one.
  publish_manifest("{\"game\": " + entry("1.0.0", url("game-1.0.0.zip"), sha) + "}");
  ASSERT_EQ(run_on_worker(), UpdaterState::UpdateDone);
  // The text of the earlier failure must not outlive a successful run.
  EXPECT_EQ(updater().update_error(), "");
  EXPECT_EQ(read_file(launcher_folder / "readme.txt"), "hello");
}

}  // namespace
}  // namespace orvale
