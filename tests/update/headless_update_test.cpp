// The launcher's `--update` run end to end: the real executable against the loopback nginx, with
// archives made by tools/make-release and by Info-ZIP zip.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "archive/archive_messages.h"
#include "core/launcher_paths.h"
#include "core/version.h"
#include "gamefiles/game_start.h"
#include "gamefiles/installed_version.h"
#include "launcher/paths.h"
#include "platform/sha256.h"
#include "support/launcher_folder.h"
#include "support/run_program.h"
#include "support/running_game.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tree_snapshot.h"
#include "ui/frame_inputs.h"
#include "update/install_journal.h"
#include "update/update_messages.h"
#include "update/updater.h"

extern char** environ;

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::read_file;
using test::snapshot_tree;
using test::write_file;

using test::quoted;

// Its output includes that of any copy it handed over to: they share the pipe, read to its end.
using LauncherRun = test::ProgramResult;

// A game build: an executable, data in a subfolder, and the default settings file.
void make_game_build(const fs::path& folder, const std::string& version, unsigned seed) {
  write_file(folder / "orvale", "#!/bin/sh\necho game " + version + "\n");
  fs::permissions(folder / "orvale", fs::perms(0755));
  write_file(folder / "data" / "pak0.bin", random_bytes(300000, seed));
  write_file(folder / "data" / "readme.txt", std::string(20000, 'r') + version);
  write_file(folder / settings_file_name, "[ui]\nfullscreen = true\n");
}

class HeadlessUpdate : public test::LauncherFolderTest {
 protected:
  void release_game(const std::string& version, unsigned seed) {
    const fs::path build = dir / ("game-build-" + version);
    make_game_build(build, version, seed);
    make_release("--game " + quoted(build) + " --game-version " + version);
  }

  // latest.json written by hand, for archives made by other tools or entries that lie.
  void write_manifest(const std::string& kind, const std::string& version, const std::string& url,
                      const std::string& sha256) {
    write_file(updates_site / "latest.json", "{\"" + kind + "\": {\"version\": \"" + version + "\", \"url\": \"" +
                                                 url + "\", \"sha256\": \"" + sha256 + "\"}}");
  }
  void publish_with_info_zip(const std::string& kind, const std::string& version, const fs::path& build) {
    const std::string name = kind + "-" + version + ".zip";
    const std::string command = "cd " + quoted(build) + " && zip -q -r -X " + quoted(updates_site / name) + " .";
    ASSERT_EQ(std::system(command.c_str()), 0);
    write_manifest(kind, version, base_url() + "/" + name, platform::sha256_file(updates_site / name));
  }

  // An archive as a Windows tool writes it: every file of `build`, no Unix modes at all.
  void publish_without_modes(const std::string& kind, const std::string& version, const fs::path& build) {
    const std::string name = kind + "-" + version + ".zip";
    write_file(dir / "zip_without_modes.py",
               "import os, sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for top, folders, files in os.walk(sys.argv[1]):\n"
               "        for f in files:\n"
               "            path = os.path.join(top, f)\n"
               "            info = zipfile.ZipInfo(os.path.relpath(path, sys.argv[1]), (2020, 1, 1, 0, 0, 0))\n"
               "            info.create_system = 0\n"
               "            info.external_attr = 0\n"
               "            z.writestr(info, open(path, 'rb').read())\n");
    ASSERT_EQ(std::system(("python3 " + quoted(dir / "zip_without_modes.py") + " " + quoted(build) + " " +
                           quoted(updates_site / name)).c_str()),
              0);
    write_manifest(kind, version, base_url() + "/" + name, platform::sha256_file(updates_site / name));
  }

  // A launcher update run in the background, its output in a file; returns its process id.
  pid_t start_update_in_background(const std::string& hook_variable = "", const std::string& hook_value = "") {
    std::vector<std::string> storage = {(launcher_folder / "Launcher").string(), "--update",
                                        "--update-url=" + manifest_url()};
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back("SSL_CERT_FILE=" + server.ca_file().string());
    if (!hook_variable.empty()) environment.push_back(hook_variable + "=" + hook_value);
    std::vector<char*> envp;
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (dir / "background.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  LauncherRun run(const std::string& executable = "Launcher") {
    return test::run_program("cd / && SSL_CERT_FILE=" + quoted(server.ca_file()) + " " +
                             quoted(launcher_folder / executable) + " --update --update-url=" + manifest_url() +
                             " 2>&1");
  }

  // The launcher folder without its working folder, for "left as it was".
  test::TreeSnapshot installed_tree() const {
    test::TreeSnapshot tree = snapshot_tree(launcher_folder);
    std::erase_if(tree, [](const auto& item) { return item.first.starts_with(updates_folder_name); });
    return tree;
  }
  // nginx's access log lines for `uri`, as they stand.
  std::string access_log_of(const std::string& uri) const {
    std::istringstream log(read_file(server.access_log()));
    std::string lines;
    for (std::string line; std::getline(log, line);)
      if (line.rfind(uri + "|", 0) == 0) lines += line + "\n";
    return lines;
  }
  // What a finished run leaves in the working folder, sorted: the release's list is kept as the
  // record of what was installed.
  const std::vector<std::string> working_folder_after_a_run = {std::string(game_version_file_name),
                                                               std::string(installed_files_name),
                                                               std::string(kept_documents_name),
                                                               std::string(log_file_name),
                                                               std::string(update_lock_name)};
  std::vector<std::string> updates_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(updates_folder_path(launcher_folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

bool has_line(const std::string& output, const std::string& line) {
  // Each line is "date time  text".
  return output.find("  " + line + "\n") != std::string::npos;
}

#define EXPECT_LINE(output, line) EXPECT_TRUE(has_line(output, line)) << "missing \"" << (line) << "\" in:\n" << (output)

TEST_F(HeadlessUpdate, FirstInstallIntoAnEmptyLauncherFolderOverHttps) {
  release_game("1.2.0", 1);
  // The manifest names the archive on the HTTPS port, checked against the test CA.
  std::string manifest = read_file(updates_site / "latest.json");
  const std::string http = base_url(), https = server.https_url("/orvale/updates");
  manifest.replace(manifest.find(http), http.size(), https);
  write_file(updates_site / "latest.json", manifest);

  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "installed: launcher " + std::string(launcher_version) + ", game -");
  EXPECT_LINE(result.output, "installing game 1.2.0");
  EXPECT_LINE(result.output, "installed game 1.2.0 (4 files)");  // the skipped settings file counts
  EXPECT_LINE(result.output, "up to date");
  EXPECT_LT(result.output.find("installed game 1.2.0"), result.output.find("up to date"));

  const fs::path build = dir / "game-build-1.2.0";
  EXPECT_EQ(read_file(launcher_folder / "orvale"), read_file(build / "orvale"));
  EXPECT_EQ(test::file_mode(launcher_folder / "orvale"), 0755u);
  EXPECT_EQ(read_file(launcher_folder / "data" / "pak0.bin"), read_file(build / "data" / "pak0.bin"));
  EXPECT_EQ(test::file_mode(launcher_folder / "data" / "pak0.bin"), 0644u);
  EXPECT_FALSE(fs::exists(launcher_folder / settings_file_name));  // never installed from an archive
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.2.0\n");
  EXPECT_EQ(updates_folder(), working_folder_after_a_run);
  EXPECT_LINE(read_file(log_file_path(launcher_folder)), "installed game 1.2.0 (4 files)");
  EXPECT_TRUE(test::backups_below(launcher_folder).empty());
}

TEST_F(HeadlessUpdate, AnUpdateOverAnInstalledGameFromAnInfoZipArchive) {
  release_game("1.2.0", 1);
  ASSERT_EQ(run().exit_code, 0);
  write_file(launcher_folder / settings_file_name, "[title]\ngame_root = \"/games/orvale\"\n");
  write_file(launcher_folder / "data" / "notes-by-the-player.txt", "mine");

  const fs::path build = dir / "game-build-1.3.0";
  make_game_build(build, "1.3.0", 2);
  write_file(build / "data" / "new" / "pak1.bin", random_bytes(100000, 3));
  fs::remove(build / "data" / "readme.txt");
  publish_with_info_zip("game", "1.3.0", build);

  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "installed: launcher " + std::string(launcher_version) + ", game 1.2.0");
  EXPECT_LINE(result.output, "installed game 1.3.0 (4 files)");  // zip's folder entries are no files
  EXPECT_EQ(read_file(launcher_folder / "orvale"), read_file(build / "orvale"));
  EXPECT_EQ(test::file_mode(launcher_folder / "orvale"), 0755u);
  EXPECT_EQ(read_file(launcher_folder / "data" / "pak0.bin"), read_file(build / "data" / "pak0.bin"));
  EXPECT_EQ(read_file(launcher_folder / "data" / "new" / "pak1.bin"), read_file(build / "data" / "new" / "pak1.bin"));
  // What the archive does not name stays, the player's settings above all.
  EXPECT_EQ(read_file(launcher_folder / settings_file_name), "[title]\ngame_root = \"/games/orvale\"\n");
  EXPECT_EQ(read_file(launcher_folder / "data" / "notes-by-the-player.txt"), "mine");
  EXPECT_TRUE(fs::exists(launcher_folder / "data" / "readme.txt"));
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.3.0\n");
  EXPECT_TRUE(test::backups_below(launcher_folder).empty());

  // Nothing newer: the next run only checks.
  result = run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output.find("installing"), std::string::npos) << result.output;
  EXPECT_LINE(result.output, "up to date");
}

TEST_F(HeadlessUpdate, AMissingGameExecutableIsInstalledAgainAtTheSameVersion) {
  release_game("1.2.0", 1);
  ASSERT_EQ(run().exit_code, 0);
  fs::remove(launcher_folder / "orvale");
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "installing game 1.2.0");
  EXPECT_TRUE(fs::exists(launcher_folder / "orvale"));
}

// A replayed older manifest (signed once, so a keyed launcher takes it too) never takes the game
// back, even with its executable gone; the maintainer's "downgrade": true does.
TEST_F(HeadlessUpdate, AnOlderGameIsInstalledOnlyWhenItsEntrySaysDowngrade) {
  release_game("1.0.0", 1);
  const std::string older_manifest = read_file(updates_site / "latest.json");
  ASSERT_EQ(run().exit_code, 0);
  release_game("2.0.0", 2);
  ASSERT_EQ(run().exit_code, 0);
  fs::remove(launcher_folder / "orvale");
  write_file(updates_site / "latest.json", older_manifest);
  const auto before = installed_tree();

  LauncherRun replayed = run();
  EXPECT_EQ(replayed.exit_code, 5) << replayed.output;
  EXPECT_LINE(replayed.output, "refusing game update: 1.0.0 is older than the installed 2.0.0");
  EXPECT_LINE(replayed.output, std::string("game update failed: ") + update_messages::game_older_than_installed);
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "2.0.0\n");
  EXPECT_TRUE(installed_tree() == before);  // a diff of the binary files would not help

  const fs::path build = dir / "game-build-1.0.0";
  make_release("--game " + quoted(build) + " --game-version 1.0.0 --allow-downgrade");
  EXPECT_EQ(nlohmann::json::parse(read_file(updates_site / "latest.json"))["game"]["downgrade"], true);
  LauncherRun allowed = run();
  ASSERT_EQ(allowed.exit_code, 0) << allowed.output;
  EXPECT_LINE(allowed.output, "installed game 1.0.0 (4 files)");
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.0.0\n");
  EXPECT_EQ(read_file(launcher_folder / "orvale"), read_file(build / "orvale"));
}

// One rule for "is the game there", in the window (Play or Install) and in the headless run
// (install again at the same version): a regular file, a link to one counting as well.
TEST_F(HeadlessUpdate, TheWindowAndTheHeadlessRunAgreeWhetherTheGameIsThere) {
  release_game("1.2.0", 1);
  ASSERT_EQ(run().exit_code, 0);
  const fs::path game = launcher_folder / "orvale";
  const std::string installed_bytes = read_file(game);
  struct Case {
    const char* name;
    std::function<void()> make;
    bool present;
  };
  const std::vector<Case> cases = {
      {"file", [] {}, true},
      {"link_to_the_file", [&] {
         fs::rename(game, launcher_folder / "orvale-real");
         fs::create_symlink("orvale-real", game);
       }, true},
      {"dangling_link", [&] {
         fs::remove(game);
         fs::create_symlink("nowhere", game);
       }, false},
      {"folder", [&] {
         fs::remove(game);
         fs::create_directory(game);
       }, false},
      {"nothing", [&] { fs::remove(game); }, false},
  };
  const LauncherPaths paths = derive_paths(launcher_folder / "Launcher");
  for (const Case& c : cases) {
    c.make();
    EXPECT_EQ(game_executable_present(paths.game_exe), c.present) << c.name;
    Updater updater(launcher_folder, manifest_url());
    std::string error;
    ASSERT_TRUE(updater.check(error)) << error;
    EXPECT_EQ(compute_frame_inputs(updater, paths, "1.2.0").game_installed, c.present) << c.name;
    const LauncherRun result = run();
    // A folder in the game's place cannot be replaced: the run says so rather than skipping it.
    EXPECT_EQ(result.exit_code, std::string(c.name) == "folder" ? 5 : 0) << c.name << "\n" << result.output;
    EXPECT_EQ(result.output.find("installing game 1.2.0") != std::string::npos, !c.present) << c.name;
    fs::remove_all(game);
    fs::remove(launcher_folder / "orvale-real");
    ASSERT_EQ(run().exit_code, 0);
    ASSERT_EQ(read_file(game), installed_bytes);
  }
}

TEST_F(HeadlessUpdate, AVersionBeyondAsciiNamesTheArchiveFaithfully) {
  release_game("1.3.0-\xc3\xa9t\xc3\xa9", 1);
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "installed game 1.3.0-\xc3\xa9t\xc3\xa9 (4 files)");
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.3.0-\xc3\xa9t\xc3\xa9\n");
}

// Failures: the launcher folder stays exactly as it was and the run ends with exit code 5.
class FailedGameUpdate : public HeadlessUpdate {
 protected:
  void SetUp() override {
    HeadlessUpdate::SetUp();
    release_game("1.2.0", 1);
    ASSERT_EQ(run().exit_code, 0);
    before = installed_tree();
  }
  LauncherRun expect_failure(const std::string& message) {
    LauncherRun result = run();
    EXPECT_EQ(result.exit_code, 5) << result.output;
    if (message.empty())
      EXPECT_NE(result.output.find("  game update failed: "), std::string::npos) << result.output;
    else
      EXPECT_LINE(result.output, "game update failed: " + message);
    EXPECT_EQ(result.output.find("up to date"), std::string::npos);
    EXPECT_EQ(installed_tree(), before);
    EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.2.0\n");
    return result;
  }
  test::TreeSnapshot before;

  // Game 1.3.0 with a large file, so that a slow download of it can be caught half-way.
  fs::path release_large_game(unsigned seed) {
    const fs::path build = dir / "game-build-1.3.0";
    make_game_build(build, "1.3.0", 2);
    write_file(build / "data" / "more.bin", random_bytes(1500000, seed));
    make_release("--game " + quoted(build) + " --game-version 1.3.0");
    return build;
  }
  // Starts an update run and ends it like kill -9 once `partial` holds 300000 bytes; `kept` is what
  // it held then.
  void kill_mid_download(const fs::path& partial, uint64_t& kept) {
    const std::string command = "cd / && exec " + quoted(launcher_folder / "Launcher") +
                                " --update --update-url=" + manifest_url() + " >/dev/null 2>&1";
    pid_t pid = -1;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    auto size_now = [&] {
      std::error_code ec;
      const uintmax_t size = fs::file_size(partial, ec);
      return ec ? uintmax_t{0} : size;
    };
    for (int i = 0; i < 1000 && size_now() < 300000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    kept = size_now();
    ASSERT_GE(kept, 300000u);
    ASSERT_LT(kept, fs::file_size(updates_site / "game-1.3.0.zip"));
  }
  // The slow location's answer with the rest of the archive after `kept` bytes, in the range log.
  std::string rest_asked_for(uint64_t kept) const {
    return "/slow/orvale/updates/game-1.3.0.zip|206|" +
           std::to_string(fs::file_size(updates_site / "game-1.3.0.zip") - kept) + "|bytes=" + std::to_string(kept) +
           "-|\"";
  }
};

TEST_F(FailedGameUpdate, ADownloadCutShort) {
  write_manifest("game", "1.3.0", server.odd_url("/cut-body/100000"), std::string(64, 'a'));
  LauncherRun result = expect_failure("");  // the fetch's own sentence
  EXPECT_EQ(result.output.find("sha256 mismatch"), std::string::npos);
}

TEST_F(FailedGameUpdate, AnArchiveDamagedOnTheWay) {
  release_game("1.3.0", 2);
  const fs::path archive = updates_site / "game-1.3.0.zip";
  std::string bytes = read_file(archive);
  bytes[bytes.size() / 2] ^= 0x40;
  write_file(archive, bytes);
  const std::string expected =
      nlohmann::json::parse(read_file(updates_site / "latest.json"))["game"]["sha256"].get<std::string>();
  LauncherRun result = expect_failure(update_messages::download_damaged);
  EXPECT_LINE(result.output, "sha256 mismatch: got " + platform::sha256_file(archive) + ", want " + expected);
  EXPECT_EQ(updates_folder(), working_folder_after_a_run);
}

TEST_F(FailedGameUpdate, AWrongDigestInTheManifest) {
  release_game("1.3.0", 2);
  write_manifest("game", "1.3.0", base_url() + "/game-1.3.0.zip", std::string(64, 'E'));
  LauncherRun result = expect_failure(update_messages::download_damaged);
  // The manifest reader lower-cases the digest it logs.
  EXPECT_LINE(result.output, "sha256 mismatch: got " + platform::sha256_file(updates_site / "game-1.3.0.zip") +
                                 ", want " + std::string(64, 'e'));
  EXPECT_FALSE(fs::exists(updates_folder_path(launcher_folder) / archive_file_name("game", "1.3.0")));
}

TEST_F(FailedGameUpdate, AnArchiveThatCannotBeUnpacked) {
  // A member's bytes changed after zip wrote its CRC, published with the digest of the damaged file.
  const fs::path build = dir / "game-build-1.3.0";
  make_game_build(build, "1.3.0", 2);
  const std::string name = "game-1.3.0.zip";
  ASSERT_EQ(std::system(("cd " + quoted(build) + " && zip -q -0 -r -X " + quoted(updates_site / name) + " .").c_str()), 0);
  std::string bytes = read_file(updates_site / name);
  const size_t data = bytes.find(read_file(build / "data" / "pak0.bin").substr(0, 64));
  ASSERT_NE(data, std::string::npos);
  bytes[data + 10] ^= 1;
  write_file(updates_site / name, bytes);
  write_manifest("game", "1.3.0", base_url() + "/" + name, platform::sha256_file(updates_site / name));

  LauncherRun result = expect_failure("");  // the reader's own sentence
  EXPECT_NE(result.output.find("  extract failed: "), std::string::npos) << result.output;
  // Left for the next attempt, which overwrites the archive and clears the staging folder.
  EXPECT_TRUE(fs::exists(updates_folder_path(launcher_folder) / archive_file_name("game", "1.3.0")));
}

TEST_F(FailedGameUpdate, RunningGameStopsTheUpdateBeforeAnyDownload) {
  release_game("1.3.0", 2);
  fs::remove(launcher_folder / "orvale");
  test::RunningProgram game(launcher_folder, "orvale");
  before = installed_tree();
  const std::string requests_before = read_file(server.access_log());
  expect_failure(update_messages::close_the_game);
  // Refused before any download.
  EXPECT_EQ(read_file(server.access_log()).find("game-1.3.0.zip", requests_before.size()), std::string::npos);
}

// Another folder's game is not this folder's, but a launcher that cannot read a process's path
// (another user's) goes by its name, as a game it cannot tell apart might be this folder's.
TEST_F(HeadlessUpdate, ARunningGameElsewhereCountsOnlyWhereItsPathCannotBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as another user";
  release_game("1.2.0", 1);
  test::RunningProgram game(dir.path(), "orvale");  // root's
  fs::permissions(dir.path(), fs::perms(0755));
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + quoted(launcher_folder)).c_str()), 0);
  const LauncherRun as_nobody = test::run_program("cd / && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                                  quoted(launcher_folder / "Launcher") +
                                                  " --update --update-url=" + manifest_url() + " 2>&1");
  EXPECT_EQ(as_nobody.exit_code, 5) << as_nobody.output;
  EXPECT_LINE(as_nobody.output, "game update failed: Close the game before updating it.");
  EXPECT_FALSE(fs::exists(launcher_folder / "orvale"));

  const LauncherRun as_root = run();
  EXPECT_EQ(as_root.exit_code, 0) << as_root.output;
  EXPECT_LINE(as_root.output, "installed game 1.2.0 (4 files)");
}

TEST_F(FailedGameUpdate, AVersionThatWouldLeaveTheUpdatesFolder) {
  release_game("1.3.0", 2);
  // Each would be newer than 1.2.0 by the version rule.
  // And what would not read as it is stored: a C1 control, bidirectional controls ("9.0" then a
  // right-to-left override and "piz.exe" shows as "9.0exe.zip").
  for (const std::string version : {"9/../../escape", "9.0/../../x", "9\\\\b", "9:0", "9.0\\n", "9..0", "9.0\\u0085",
                                    "9.0\\u202epiz.exe", "9.0\\u2066x\\u2069"}) {
    write_manifest("game", version, base_url() + "/game-1.3.0.zip", platform::sha256_file(updates_site / "game-1.3.0.zip"));
    expect_failure(update_messages::not_usable);
  }
  EXPECT_FALSE(fs::exists(launcher_folder / "escape.zip"));
  EXPECT_FALSE(fs::exists(launcher_folder / "x.zip"));
  EXPECT_EQ(updates_folder(), working_folder_after_a_run);
}

// A download that fails for lack of space leaves no partial file to fill the disk for the next run.
TEST_F(FailedGameUpdate, ADownloadThatRunsOutOfSpaceLeavesNoPartialFile) {
  const fs::path build = dir / "game-build-1.3.0";
  make_game_build(build, "1.3.0", 2);
  write_file(build / "data" / "more.bin", random_bytes(400000, 5));
  make_release("--game " + quoted(build) + " --game-version 1.3.0");
  // Files of this process may grow to 200 KB: the archive cannot, the log can.
  LauncherRun result = test::run_program("cd / && trap '' XFSZ && ulimit -f 400 && " +
                                         quoted(launcher_folder / "Launcher") +
                                         " --update --update-url=" + manifest_url() + " 2>&1");
  EXPECT_EQ(result.exit_code, 5) << result.output;
  EXPECT_LINE(result.output, "game update failed: Could not save the download. Is the disk full?");
  EXPECT_EQ(updates_folder(), working_folder_after_a_run);
  EXPECT_EQ(installed_tree(), before);
}

// make-release's --mirror as the launcher reads it: with the release's own address gone, the
// archive comes over https from the mirror.
TEST_F(FailedGameUpdate, AReleaseMadeWithAMirrorInstallsFromItWhenItsUrlIsGone) {
  const fs::path build = dir / "game-build-1.3.0";
  make_game_build(build, "1.3.0", 3);
  make_release("--game " + quoted(build) + " --game-version 1.3.0 --mirror " +
               server.https_url("/no-ranges/orvale/updates"));
  nlohmann::json manifest = nlohmann::json::parse(read_file(updates_site / "latest.json"));
  const std::string mirror = server.https_url("/no-ranges/orvale/updates/game-1.3.0.zip");
  ASSERT_EQ(manifest["game"]["mirrors"], nlohmann::json::array({mirror})) << manifest.dump();
  manifest["game"]["url"] = server.refused_url("/orvale/updates/game-1.3.0.zip");
  write_file(updates_site / "latest.json", manifest.dump());

  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "trying the next mirror: " + mirror);
  EXPECT_LINE(result.output, "installed game 1.3.0 (4 files)");
  EXPECT_EQ(read_file(launcher_folder / "data" / "pak0.bin"), read_file(build / "data" / "pak0.bin"));
}

// A launcher killed in the middle of a download: the next run asks only for the rest.
TEST_F(FailedGameUpdate, ADownloadKilledMidWayIsContinuedByTheNextRun) {
  const fs::path build = release_large_game(6);
  std::string manifest = read_file(updates_site / "latest.json");
  const std::string plain = base_url() + "/game-1.3.0.zip";
  manifest.replace(manifest.find(plain), plain.size(), server.http_url("/slow/orvale/updates/game-1.3.0.zip"));
  write_file(updates_site / "latest.json", manifest);

  const fs::path partial = updates_folder_path(launcher_folder) / archive_file_name("game", "1.3.0");
  uint64_t kept = 0;
  ASSERT_NO_FATAL_FAILURE(kill_mid_download(partial, kept));
  EXPECT_TRUE(fs::exists(resume_note_path(partial)));

  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "resuming download at " + std::to_string(kept) + " bytes");
  EXPECT_LINE(result.output, "installed game 1.3.0 (5 files)");
  EXPECT_EQ(read_file(launcher_folder / "data" / "more.bin"), read_file(build / "data" / "more.bin"));
  EXPECT_NE(read_file(server.ranges_log()).find(rest_asked_for(kept)), std::string::npos)
      << read_file(server.ranges_log());
}

// Killed while its second mirror sends the archive (the url answers 500): the next run goes back to
// that mirror for the rest, and asks the url nothing.
TEST_F(FailedGameUpdate, ADownloadKilledWhileFromASecondMirrorIsContinuedFromIt) {
  const fs::path build = release_large_game(7);
  nlohmann::json manifest = nlohmann::json::parse(read_file(updates_site / "latest.json"));
  const std::string second = server.http_url("/slow/orvale/updates/game-1.3.0.zip");
  manifest["game"]["url"] = server.http_url("/status/500");
  manifest["game"]["mirrors"] = {second};
  write_file(updates_site / "latest.json", manifest.dump());

  const fs::path partial = updates_folder_path(launcher_folder) / archive_file_name("game", "1.3.0");
  uint64_t kept = 0;
  ASSERT_NO_FATAL_FAILURE(kill_mid_download(partial, kept));
  const std::string note = read_file(resume_note_path(partial));
  EXPECT_NE(note.find("\n" + second + "\n"), std::string::npos) << note;
  const std::string asked_before = access_log_of("/status/500");

  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "resuming download at " + std::to_string(kept) + " bytes");
  EXPECT_LINE(result.output, "installed game 1.3.0 (5 files)");
  EXPECT_EQ(result.output.find("trying the next mirror"), std::string::npos) << result.output;
  EXPECT_EQ(read_file(launcher_folder / "data" / "more.bin"), read_file(build / "data" / "more.bin"));
  EXPECT_EQ(access_log_of("/status/500"), asked_before);
  EXPECT_NE(read_file(server.ranges_log()).find(rest_asked_for(kept)), std::string::npos)
      << read_file(server.ranges_log());
}

// The launcher replaces itself with a build that reports 9.9.9 and hands over to it.
// A reader that went away (`Launcher --update | head -n 1`) must not end the run, perhaps in the
// middle of a file swap: the launcher's standard output is a pipe whose reading end is closed.
TEST_F(HeadlessUpdate, AClosedStandardOutputDoesNotStopTheRun) {
  release_game("1.2.0", 1);
  const std::string closed_pipe =
      "import os, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "code = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.DEVNULL).returncode\n"
      "print(code)\n";
  const std::string command = "cd / && SSL_CERT_FILE=" + quoted(server.ca_file()) + " python3 -c " +
                              test::quoted(closed_pipe) + " " + quoted(launcher_folder / "Launcher") +
                              " --update --update-url=" + manifest_url();
  const LauncherRun result = test::run_program(command);
  EXPECT_EQ(result.output, "0\n");  // a signal shows as a negative number
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.2.0\n");
  EXPECT_NE(read_file(log_file_path(launcher_folder)).find("installed game 1.2.0"), std::string::npos);
}

// A run with its flushes watched and failed from outside (sync_fault_preload.cpp).
class FlushedRun : public HeadlessUpdate {
 protected:
  LauncherRun run_watched(const std::string& variables) {
    return test::run_program(
        "cd / && SSL_CERT_FILE=" + quoted(server.ca_file()) +
        " LD_PRELOAD=" ORVALE_SYNC_FAULT_PRELOAD_PATH " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " +
        variables + " " + quoted(launcher_folder / "Launcher") + " --update --update-url=" + manifest_url() + " 2>&1");
  }
};

struct FlushFault {
  const char* name;
  std::string path;  // the end of the flushed path that fails, below the test's folder
  int at;            // which of the flushes of that path
  std::string line;  // the log's detail
};

// Each flush an install waits for, failing: the run ends with the game update's failure before its
// commit, the folder and the recorded version as they were; the next run installs it all.
TEST_F(FlushedRun, AFailedFlushFailsTheRunBeforeItsCommit) {
  const std::string updates = "/" + std::string(updates_folder_name);
  const std::string staged_version = staged_file_path(game_version_file_name).string();
  const std::string staged_list = staged_file_path(installed_files_name).string();
  const FlushFault faults[] = {
      {"staged version", updates + "/" + staged_version, 1, "could not write " + staged_version + " (errno 5)"},
      {"updates folder after the staged version", "/launcher" + updates, 2,
       "could not write " + staged_version + " (errno 5)"},
      {"staged file list", updates + "/" + staged_list, 1, "could not write " + staged_list + " (errno 5)"},
      {"updates folder after the staged file list", "/launcher" + updates, 3,
       "could not write " + staged_list + " (errno 5)"},
      {"updates folder after the journal", "/launcher" + updates, 4, "could not write the install journal (errno 5)"},
      {"updates folder at the commit", "/launcher" + updates, 5,
       "could not flush the changed folders to the disk (errno 5)"},
      {"staged file", "/" + std::string(staging_folder_prefix) + "game/data/pak0.bin", 1,
       "could not flush the staged files to the disk (errno 5)"},
      {"changed folder", "/launcher/data", 1, "could not flush the changed folders to the disk (errno 5)"},
      {"made folder", "/launcher/data/new", 1, "could not flush the changed folders to the disk (errno 5)"},
  };
  release_game("1.2.0", 1);
  ASSERT_EQ(run().exit_code, 0);
  const fs::path build = dir / "game-build-1.3.0";
  make_game_build(build, "1.3.0", 2);
  write_file(build / "data" / "new" / "pak1.bin", "in a new folder");
  make_release("--game " + quoted(build) + " --game-version 1.3.0");
  const auto before = installed_tree();
  // The check writes its kept documents whenever they differ from the last ones, which includes
  // the time of a full fetch, so whether it flushes the updates folder would depend on the clock.
  // Without them it always does, first: the updates folder's counts start at 2.
  const fs::path kept_documents = updates_folder_path(launcher_folder) / kept_documents_name;
  for (const FlushFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    fs::remove(kept_documents);
    LauncherRun result = run_watched("ORVALE_FAIL_SYNC_OF=" + quoted(fault.path) +
                                     " ORVALE_FAIL_SYNC_AT=" + std::to_string(fault.at));
    EXPECT_EQ(result.exit_code, 5) << result.output;
    EXPECT_LINE(result.output, fault.line);
    EXPECT_LINE(result.output, std::string("game update failed: ") + archive_messages::cannot_create);
    EXPECT_EQ(result.output.find("installed game"), std::string::npos) << result.output;
    EXPECT_TRUE(installed_tree() == before);  // a diff of the binary files would not help
    EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.2.0\n");
    EXPECT_FALSE(fs::exists(install_journal_path(launcher_folder)));
  }
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.3.0\n");
}

// Before the commit every name the install made is on the disk: each folder it made is flushed
// itself (for the names in it) and so is the folder that holds it (for its own name).
TEST_F(FlushedRun, EveryFolderMadeAndItsParentAreFlushedBeforeTheCommit) {
  release_game("1.2.0", 1);
  ASSERT_EQ(run().exit_code, 0);
  const fs::path build = dir / "game-build-1.3.0";
  make_game_build(build, "1.3.0", 2);
  write_file(build / "data" / "new" / "deep" / "pak1.bin", "two levels down");
  write_file(build / "extras" / "sub" / "a.bin", "below a new top-level folder");
  make_release("--game " + quoted(build) + " --game-version 1.3.0");
  const fs::path record = dir / "syncs.txt";
  ASSERT_EQ(run_watched("ORVALE_SYNC_RECORD=" + quoted(record)).exit_code, 0);

  std::vector<std::string> lines;
  std::istringstream in(read_file(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The journal's second flush is its commit line.
  const std::string journal = "fdatasync " + (install_journal_path(launcher_folder)).string();
  std::vector<size_t> journal_flushes;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == journal) journal_flushes.push_back(i);
  ASSERT_EQ(journal_flushes.size(), 2u) << read_file(record);
  const auto commit = lines.begin() + static_cast<std::ptrdiff_t>(journal_flushes[1]);
  for (const fs::path& folder :
       {launcher_folder, launcher_folder / "data", launcher_folder / "data" / "new",
        launcher_folder / "data" / "new" / "deep", launcher_folder / "extras", launcher_folder / "extras" / "sub"})
    EXPECT_NE(std::find(lines.begin(), commit, "fsync " + folder.string()), commit)
        << folder << " not flushed before the commit:\n"
        << read_file(record);
}

#if !defined(__SANITIZE_ADDRESS__)
// An archive of 600 KB whose one member unpacks to 600 MiB, run with less address space than that:
// the process must end with the game update's exit code (or install it, where members are
// streamed), never die of an allocation failure. (AddressSanitizer needs more address space than
// any limit that would show it, so the sanitizer build leaves this test out.)
TEST_F(HeadlessUpdate, AMemberTooLargeForMemoryEndsAsAFailedRun) {
  const fs::path archive = updates_site / "game-1.2.0.zip";
  const std::string writer =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('orvale', 'w', force_zip64=False) as member:\n"
      "        block = bytes(1 << 20)\n"
      "        for _ in range(600): member.write(block)\n";
  ASSERT_EQ(test::run_program("python3 -c " + test::quoted(writer) + " " + quoted(archive)).exit_code, 0);
  write_manifest("game", "1.2.0", base_url() + "/game-1.2.0.zip", platform::sha256_file(archive));
  const LauncherRun result = test::run_program("cd / && ulimit -v 400000 && " + quoted(launcher_folder / "Launcher") +
                                               " --update --update-url=" + manifest_url() + " 2>&1");
  if (result.exit_code == 0) {
    EXPECT_EQ(fs::file_size(launcher_folder / "orvale"), uintmax_t{600} << 20);
  } else {
    EXPECT_EQ(result.exit_code, 5) << result.output;
    EXPECT_NE(result.output.find("  game update failed: "), std::string::npos) << result.output;
  }
}
#endif

class SelfUpdate : public HeadlessUpdate {
 protected:
  void SetUp() override {
    HeadlessUpdate::SetUp();
    fs::create_directories(new_build);
    fs::copy_file(ORVALE_LAUNCHER_V2_PATH, new_build / "Launcher");
    write_file(new_build / "licenses" / "launcher.txt", "licence text");
  }
  void release_launcher(const std::string& version) {
    make_release("--launcher " + quoted(new_build) + " --launcher-version " + version);
  }
  // The manifest names a digest that the published archive does not have.
  void publish_wrong_digest_of(const std::string& archive) {
    std::string manifest = read_file(updates_site / "latest.json");
    const std::string digest = platform::sha256_file(updates_site / archive);
    manifest.replace(manifest.find(digest), digest.size(), std::string(64, '0'));
    write_file(updates_site / "latest.json", manifest);
  }
  fs::path new_build = dir / "launcher-build";
  // A Windows launcher 9.9.9 as make-release sees it on Linux: its version is its stamp.
  const std::string windows_build = "MZ\x90" + std::string(200, '\0') + "orvale-launcher-version=9.9.9" +
                                    std::string(1, '\0') + "the Windows build";
};

TEST_F(SelfUpdate, TheNewCopyStartsWithUpdateAndUpdatedAndInstallsTheGame) {
  release_game("1.2.0", 1);
  release_launcher("9.9.9");
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "installing launcher 9.9.9");
  EXPECT_LINE(result.output, "installed launcher 9.9.9 (2 files)");
  EXPECT_LINE(result.output, "launcher updated, handing over to the new one");
  // The old copy does not touch the game; the new one, started with --update, does. (The new copy's
  // check runs while the old one waits for it to confirm its start, so only the game's install is
  // sure to come after the hand-over's line.)
  const size_t handed_over = result.output.find("launcher updated, handing over");
  EXPECT_LINE(result.output, "installed: launcher 9.9.9, game -");
  EXPECT_GT(result.output.find("installing game 1.2.0"), handed_over);
  EXPECT_LINE(result.output, "up to date");

  EXPECT_EQ(read_file(launcher_folder / "Launcher"), read_file(ORVALE_LAUNCHER_V2_PATH));
  EXPECT_EQ(test::file_mode(launcher_folder / "Launcher"), 0755u);
  EXPECT_EQ(read_file(launcher_folder / "licenses" / "launcher.txt"), "licence text");
  EXPECT_EQ(read_file(game_version_path(launcher_folder)), "1.2.0\n");
  // Linux lets the running image's backup go at once; nothing is left for a later clean-up.
  EXPECT_TRUE(test::backups_below(launcher_folder).empty());
}

TEST_F(SelfUpdate, AServerThatStillAnnouncesANewerLauncherCannotCauseALoop) {
  // The manifest says 10.0.0 but the archive holds the 9.9.9 build (make-release refuses to write
  // that, so the manifest is changed afterwards): the new copy, started with --updated, skips.
  release_game("1.2.0", 1);
  release_launcher("9.9.9");
  nlohmann::json manifest = nlohmann::json::parse(read_file(updates_site / "latest.json"));
  manifest["launchers"]["linux"]["version"] = "10.0.0";
  write_file(updates_site / "latest.json", manifest.dump());
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "launcher updated, handing over to the new one");
  EXPECT_LINE(result.output,
              "launcher update skipped: this copy was just installed and is still older than the server says "
              "(check the upload)");
  EXPECT_LINE(result.output, "installed game 1.2.0 (4 files)");
  EXPECT_LINE(result.output, "up to date");
  EXPECT_EQ(read_file(launcher_folder / "Launcher"), read_file(ORVALE_LAUNCHER_V2_PATH));
}

TEST_F(SelfUpdate, ABuildFolderNeverReplacesItsLauncher) {
  write_file(launcher_folder / "CMakeCache.txt", "");
  release_game("1.2.0", 1);
  release_launcher("9.9.9");
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "launcher update skipped: running from a build folder");
  EXPECT_LINE(result.output, "installed game 1.2.0 (4 files)");
  EXPECT_EQ(read_file(launcher_folder / "Launcher"), read_file(test::launcher_path()));
}

// A CMakeCache.txt at the top of an archive would turn the launcher folder into a build folder, whose
// launcher never updates itself again: no install writes it there.
TEST_F(SelfUpdate, NoArchiveMakesTheLauncherFolderABuildFolder) {
  write_file(new_build / "CMakeCache.txt", "# from the launcher's build\n");
  publish_with_info_zip("launcher", "9.9.9", new_build);  // make-release refuses such a folder
  const fs::path game_build = dir / "game-build-1.2.0";
  make_game_build(game_build, "1.2.0", 1);
  write_file(game_build / "CMakeCache.txt", "# from the game's build\n");
  write_file(game_build / "data" / "CMakeCache.txt", "a file of the game, named so");
  make_release("--game " + quoted(game_build) + " --game-version 1.2.0");  // keeps the launcher entry

  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "not installing CMakeCache.txt: it would make this a build folder");
  EXPECT_LINE(result.output, "launcher updated, handing over to the new one");
  EXPECT_LINE(result.output, "installed game 1.2.0 (6 files)");  // skipped members count
  EXPECT_FALSE(fs::exists(launcher_folder / "CMakeCache.txt"));
  EXPECT_EQ(read_file(launcher_folder / "data" / "CMakeCache.txt"), "a file of the game, named so");
  EXPECT_EQ(read_file(launcher_folder / "Launcher"), read_file(ORVALE_LAUNCHER_V2_PATH));
}

TEST_F(SelfUpdate, AFailedLauncherUpdateEndsWithThreeAndKeepsTheRunningCopy) {
  release_game("1.2.0", 1);
  release_launcher("9.9.9");
  publish_wrong_digest_of("launcher-9.9.9-linux.zip");
  const auto before = installed_tree();

  LauncherRun result = run();
  EXPECT_EQ(result.exit_code, 3) << result.output;
  EXPECT_LINE(result.output, std::string("launcher update failed: ") + update_messages::download_damaged);
  EXPECT_EQ(result.output.find("installing game"), std::string::npos);
  EXPECT_EQ(installed_tree(), before);
}

// An archive without this system's launcher would hand over to this same copy, which would find
// the update again at every start: it is refused, and the verified archive is kept, so later runs
// refuse it without downloading it again.
TEST_F(SelfUpdate, ALauncherArchiveWithoutThisSystemsExecutableIsRefused) {
  // A release of the Windows launcher alone: "launchers" has no Linux entry, so this launcher reads
  // "launcher", as an older one would.
  fs::remove(new_build / "Launcher");
  write_file(new_build / "Launcher.exe", windows_build);
  release_launcher("9.9.9");
  const auto before = installed_tree();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    LauncherRun result = run();
    EXPECT_EQ(result.exit_code, 3) << result.output;
    EXPECT_LINE(result.output, "refusing launcher update: its archive has no Launcher at its top");
    EXPECT_LINE(result.output, std::string("launcher update failed: ") + update_messages::no_launcher_in_archive);
    EXPECT_EQ(installed_tree(), before) << "attempt " << attempt;
    EXPECT_EQ(result.output.find("download is already complete") != std::string::npos, attempt == 2) << result.output;
  }
  EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "launcher")));
}

// One release for both systems: each launcher installs its own build, and "launcher" (what
// older launchers read) names the Windows one.
TEST_F(SelfUpdate, EachSystemTakesItsOwnLauncherFromOneRelease) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;  // "linux", "windows", "both"
    std::string older_launchers_get;   // the archive "launcher" names
    bool installs;
  };
  const std::vector<Case> cases = {
      {"a_folder_for_each_system", {"linux", "windows"}, "launcher-9.9.9-windows.zip", true},
      {"one_folder_with_both", {"both"}, "launcher-9.9.9.zip", true},
      {"linux_alone", {"linux"}, "launcher-9.9.9-linux.zip", true},
      {"windows_alone", {"windows"}, "launcher-9.9.9-windows.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(updates_site);
    fs::remove_all(launcher_folder);
    fs::create_directories(launcher_folder);
    fs::copy_file(test::launcher_path(), launcher_folder / "Launcher");
    std::string folders;
    for (const std::string& system : c.folders) {
      const fs::path folder = dir / ("launcher-" + system);
      fs::remove_all(folder);
      if (system != "windows") fs::copy(new_build, folder, fs::copy_options::recursive);
      if (system != "linux") write_file(folder / "Launcher.exe", windows_build);
      folders += " --launcher " + quoted(folder);
    }
    make_release(folders + " --launcher-version 9.9.9");
    const nlohmann::json manifest = nlohmann::json::parse(read_file(updates_site / "latest.json"));
    EXPECT_EQ(manifest["launcher"]["url"], base_url() + "/" + c.older_launchers_get);

    LauncherRun result = run();
    EXPECT_EQ(result.exit_code, c.installs ? 0 : 3) << result.output;
    EXPECT_EQ(read_file(launcher_folder / "Launcher"),
              read_file(c.installs ? fs::path(ORVALE_LAUNCHER_V2_PATH) : test::launcher_path()));
    EXPECT_EQ(fs::exists(launcher_folder / "Launcher.exe"), c.folders == std::vector<std::string>{"both"});
  }
}

TEST_F(SelfUpdate, AnArchiveWithoutUnixModesStillGivesALauncherThatStarts) {
  publish_without_modes("launcher", "9.9.9", new_build);
  LauncherRun result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "launcher updated, handing over to the new one");
  EXPECT_LINE(result.output, "installed: launcher 9.9.9, game -");
  EXPECT_EQ(test::file_mode(launcher_folder / "Launcher"), 0755u);
  EXPECT_EQ(read_file(launcher_folder / "Launcher"), read_file(ORVALE_LAUNCHER_V2_PATH));
}

// The new copy does not start: the old one is put back, so the folder still has a launcher to open.
TEST_F(SelfUpdate, ANewCopyThatCannotStartIsReplacedByTheOldOneAgain) {
  // Written by hand: the release tool rightly refuses a launcher that cannot tell its version.
  write_file(new_build / "Launcher", "not a program at all\n");
  publish_without_modes("launcher", "9.9.9", new_build);
  LauncherRun result = run();
  EXPECT_EQ(result.exit_code, 4) << result.output;
  EXPECT_LINE(result.output, std::string("relaunch failed: ") + update_messages::open_the_new_launcher);
  EXPECT_LINE(result.output, "the new launcher did not start: putting the previous one back");
  EXPECT_EQ(read_file(launcher_folder / "Launcher"), read_file(test::launcher_path()));
  EXPECT_EQ(test::file_mode(launcher_folder / "Launcher"), 0755u);
  EXPECT_TRUE(test::backups_below(launcher_folder).empty());
  LauncherRun again = test::run_program(quoted(launcher_folder / "Launcher") + " --smoke-test");
  EXPECT_EQ(again.exit_code, 0) << again.output;
}

// The new copy starts but ends before it has come through its start-up (a build that cannot run
// here, or crashes at once): the old copy puts itself back and says so. One that is only slow to
// start is kept.
TEST_F(SelfUpdate, ANewCopyThatEndsBeforeItHasStartedIsUndoneAndASlowOneKept) {
  struct Case {
    const char* name;
    std::string script;
    int exit_code;  // of the old copy
    std::string line;
  };
  const Case cases[] = {
      {"exits at once", "#!/bin/sh\nexit 1\n", 4,
       "the new launcher ended before it had started (exit 1): putting the previous one back"},
      {"crashes at once", "#!/bin/sh\nkill -SEGV $$\n", 4,
       "the new launcher ended before it had started (exit 139): putting the previous one back"},
      {"slow to start", "#!/bin/sh\nsleep 1\nexec \"$(dirname \"$0\")/Launcher-9.9.9\" \"$@\"\n", 0,
       "launcher updated, handing over to the new one"},
  };
  fs::copy_file(ORVALE_LAUNCHER_V2_PATH, new_build / "Launcher-9.9.9");
  const fs::path pristine = dir / "pristine";
  fs::copy(launcher_folder, pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(launcher_folder);
    fs::copy(pristine, launcher_folder, fs::copy_options::recursive);
    write_file(new_build / "Launcher", c.script);
    publish_with_info_zip("launcher", "9.9.9", new_build);  // make-release rightly refuses a script
    LauncherRun result = run();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_LINE(result.output, c.line);
    EXPECT_TRUE(test::backups_below(launcher_folder).empty());
    EXPECT_FALSE(fs::exists(updates_folder_path(launcher_folder) / launcher_started_name));
    if (c.exit_code == 0) {
      EXPECT_TRUE(read_file(launcher_folder / "Launcher") == c.script);
      EXPECT_LINE(result.output, "installed: launcher 9.9.9, game -");
      continue;
    }
    EXPECT_LINE(result.output, std::string("relaunch failed: ") + update_messages::previous_launcher_put_back);
    EXPECT_TRUE(read_file(launcher_folder / "Launcher") == read_file(test::launcher_path()));
    EXPECT_EQ(test::file_mode(launcher_folder / "Launcher"), 0755u);
    LauncherRun again = test::run_program(quoted(launcher_folder / "Launcher") + " --smoke-test");
    EXPECT_EQ(again.exit_code, 0) << again.output;
  }
}

// A script reads the result of the whole update: the old copy ends with the new copy's exit code.
TEST_F(SelfUpdate, TheOldCopyEndsWithTheExitCodeOfTheNewOne) {
  release_game("1.2.0", 1);
  release_launcher("9.9.9");
  publish_wrong_digest_of("game-1.2.0.zip");
  LauncherRun result = run();
  EXPECT_EQ(result.exit_code, 5) << result.output;
  EXPECT_LINE(result.output, "launcher updated, handing over to the new one");
  EXPECT_LINE(result.output, std::string("game update failed: ") + update_messages::download_damaged);
}

// Two launcher processes in one folder: while one runs an update, the other runs none, and its
// clean-up takes nothing that the running install needs.
class TwoLaunchers : public HeadlessUpdate {
 protected:
  void SetUp() override {
    HeadlessUpdate::SetUp();
    release_game("1.2.0", 1);
    ASSERT_EQ(run().exit_code, 0);
    before = installed_tree();
  }
  void TearDown() override {
    if (background > 0) {
      ::kill(background, SIGKILL);
      waitpid(background, nullptr, 0);
    }
  }
  bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool stopped() const {
    const std::string stat = read_file(fs::path("/proc") / std::to_string(background) / "stat");
    return stat.find(") T ") != std::string::npos;
  }
  void kill_background() {
    ::kill(background, SIGKILL);
    waitpid(background, nullptr, 0);
    background = -1;
  }
  test::TreeSnapshot before;
  pid_t background = -1;
};

TEST_F(TwoLaunchers, ASecondUpdateRunIsRefusedAndAKilledHolderNeverBlocks) {
  release_game("1.3.0", 2);
  const std::string published = read_file(updates_site / "latest.json");
  // The first one's download never ends: it holds the folder until it is killed.
  write_manifest("game", "1.3.0", server.odd_url("/stall-body/100000"), std::string(64, 'a'));
  background = start_update_in_background();
  ASSERT_TRUE(wait_until(
      [&] { return read_file(log_file_path(launcher_folder)).find("installing game 1.3.0") != std::string::npos; }));

  write_file(updates_site / "latest.json", published);
  LauncherRun second = run();
  EXPECT_EQ(second.exit_code, 5) << second.output;
  EXPECT_LINE(second.output, "game update refused: another launcher is updating this folder");
  EXPECT_LINE(second.output, std::string("game update failed: ") + update_messages::another_launcher_is_updating);
  EXPECT_EQ(installed_tree(), before);

  // Killed, it leaves the lock file, but not the lock.
  kill_background();
  LauncherRun third = run();
  EXPECT_EQ(third.exit_code, 0) << third.output;
  EXPECT_LINE(third.output, "installed game 1.3.0 (4 files)");
}

// The first install is stopped in the middle of its swap, with backups of replaced top-level files
// made. Another launcher starts (its start-up clean-up runs): the backups stay. Then the first is
// either killed, and the next start puts the old build back whole, or let go on, and it finishes.
TEST_F(TwoLaunchers, AnotherProcessesCleanupKeepsClearOfARunningInstall) {
  release_game("1.3.0", 2);
  // What a complete install of 1.3.0 gives, from a copy of this folder.
  const fs::path saved = dir / "saved";
  fs::copy(launcher_folder, saved, fs::copy_options::recursive);
  ASSERT_EQ(run().exit_code, 0);
  const test::TreeSnapshot after = installed_tree();
  for (const bool kill_it : {true, false}) {
    // The first file change at which the swap has backups of the top-level files made: the run
    // deletes and writes a few files of its own before the swap, so the point is found, not fixed.
    bool stopped_in_swap = false;
    for (int stop_at = 2; stop_at < 40 && !stopped_in_swap; ++stop_at) {
      fs::remove_all(launcher_folder);
      fs::copy(saved, launcher_folder, fs::copy_options::recursive);
      before = installed_tree();
      background = start_update_in_background("ORVALE_TEST_STOP_AT", std::to_string(stop_at));
      ASSERT_TRUE(wait_until([&] { return stopped(); }));
      stopped_in_swap =
          fs::exists(launcher_folder / "orvale.old") && test::backups_below(launcher_folder).size() >= 3;
      if (!stopped_in_swap) kill_background();
    }
    ASSERT_TRUE(stopped_in_swap);
    // A leftover the other launcher would delete at any other time.
    write_file(launcher_folder / "left-behind.old", "a leftover of long ago");
    const std::vector<fs::path> backups = test::backups_below(launcher_folder);
    ASSERT_GE(backups.size(), 3u);

    LauncherRun other = test::run_program(quoted(launcher_folder / "Launcher") + " --smoke-test");
    EXPECT_EQ(other.exit_code, 0) << other.output;
    EXPECT_EQ(test::backups_below(launcher_folder), backups);

    if (kill_it) {
      kill_background();
      ASSERT_EQ(test::run_program(quoted(launcher_folder / "Launcher") + " --smoke-test").exit_code, 0);
      EXPECT_EQ(installed_tree(), before);  // the leftover goes now, with the roll-back done
      EXPECT_NE(read_file(log_file_path(launcher_folder)).find("rolled back an interrupted install"),
                std::string::npos);
    } else {
      ::kill(background, SIGCONT);
      int status = 0;
      waitpid(background, &status, 0);
      background = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "background.txt");
      test::TreeSnapshot now = installed_tree();
      EXPECT_EQ(now.erase("left-behind.old"), 1u);  // for the next start's clean-up
      EXPECT_EQ(now, after);
    }
    EXPECT_EQ(read_file(game_version_path(launcher_folder)), kill_it ? "1.2.0\n" : "1.3.0\n");
  }
}

}  // namespace
}  // namespace orvale
