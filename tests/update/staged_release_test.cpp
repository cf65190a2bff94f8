// A maintainer's release day with tools/make-release, as launchers in three folders see it: beta
// first, then a share of the players, more, everyone; a rollout stopped and a fixed build; a
// required update. Real launchers against the loopback nginx.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "support/launcher_folder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "update/release_channel.h"
#include "update/rollout.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::read_file;
using test::write_file;

Rollout share_of(double percent) {
  Rollout rollout;
  rollout.percent = percent;
  return rollout;
}

// The first of a fixed list of ids that `fits` the release's draw.
std::string id_where(const std::function<bool(const std::string&)>& fits) {
  for (int i = 0; i < 10000; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
    if (fits(id)) return id;
  }
  return {};
}

bool in_share(const std::string& id, const std::string& release, double percent) {
  return rollout_admits(id, release, share_of(percent), 0);
}

class StagedRelease : public test::LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    for (const fs::path& folder : {second, third}) {
      fs::create_directories(folder);
      fs::copy_file(launcher_folder / "Launcher", folder / "Launcher");
    }
  }

  void release_game(const std::string& version, const std::string& options = "") {
    const fs::path build = dir / ("game-" + version);
    write_file(build / "orvale", "#!/bin/sh\necho game " + version + "\n");
    fs::permissions(build / "orvale", fs::perms(0755));
    make_release("--game " + quoted(build) + " --game-version " + version + " " + options);
  }

  test::ProgramResult launcher(const fs::path& folder, const std::string& arguments) {
    return test::run_program("cd / && " + quoted(folder / "Launcher") + " " + arguments +
                             " --update-url=" + manifest_url() + " 2>&1");
  }

  static std::string installed(const fs::path& folder) { return read_installed_game_version(folder); }

  static void give_id(const fs::path& folder, const std::string& id) {
    ASSERT_EQ(id.size(), 32u);
    write_file(folder / in_updates_folder(rollout_id_name), id + "\n");
  }

  fs::path second = dir / "second";
  fs::path third = dir / "third";
};

TEST_F(StagedRelease, BetaThenAShareThenEveryoneThenAStopAndAFix) {
  // Folder one is outside the first tenth of 1.1.0 and inside half; folder two outside half.
  const std::string one = id_where([](const std::string& id) {
    return !in_share(id, "game 1.1.0", 10.0) && in_share(id, "game 1.1.0", 50.0) && !in_share(id, "game 1.1.2", 10.0);
  });
  const std::string two = id_where([](const std::string& id) { return !in_share(id, "game 1.1.0", 50.0); });
  release_game("1.0.0");
  ASSERT_EQ(launcher(launcher_folder, "--update").exit_code, 0);
  ASSERT_EQ(launcher(second, "--update").exit_code, 0);
  give_id(launcher_folder, one);
  give_id(second, two);

  // Beta first: only the folder that chose it takes it, and keeps following it.
  release_game("1.1.0-beta1", "--channel beta");
  EXPECT_EQ(launcher(launcher_folder, "--update").exit_code, 0);
  EXPECT_EQ(installed(launcher_folder), "1.0.0");
  test::ProgramResult beta = launcher(second, "--channel=beta --update");
  EXPECT_EQ(beta.exit_code, 0) << beta.output;
  EXPECT_EQ(installed(second), "1.1.0-beta1");
  EXPECT_EQ(read_file(second / in_updates_folder(update_channel_name)), "beta\n");
  EXPECT_NE(launcher(second, "--check").output.find("channel: beta"), std::string::npos);

  // Leaving beta while stable is older keeps the beta build.
  test::ProgramResult left = launcher(second, "--channel=stable --update");
  EXPECT_EQ(left.exit_code, 0) << left.output;
  EXPECT_EQ(installed(second), "1.1.0-beta1");
  EXPECT_EQ(left.output.find("older than the installed"), std::string::npos) << left.output;

  // 10 %: neither folder is in it; 50 %: the first is.
  release_game("1.1.0", "--rollout 10");
  test::ProgramResult held = launcher(launcher_folder, "--update");
  EXPECT_EQ(held.exit_code, 0) << held.output;
  EXPECT_NE(held.output.find("rollout of game 1.1.0 at 10% does not include this install yet"), std::string::npos)
      << held.output;
  EXPECT_EQ(installed(launcher_folder), "1.0.0");
  make_release("--game-version 1.1.0 --rollout 50");
  EXPECT_EQ(launcher(launcher_folder, "--update").exit_code, 0);
  EXPECT_EQ(installed(launcher_folder), "1.1.0");
  EXPECT_EQ(launcher(second, "--update").exit_code, 0);
  EXPECT_EQ(installed(second), "1.1.0-beta1") << "outside half, on stable since it left beta";
  make_release("--game-version 1.1.0 --rollout 100");
  EXPECT_EQ(launcher(second, "--update").exit_code, 0);
  EXPECT_EQ(installed(second), "1.1.0") << "stable passed the beta build";

  // A bad build stopped at once: not even a first install takes it; then the fixed one for all.
  release_game("1.1.1", "--rollout 5");
  make_release("--game-version 1.1.1 --rollout 0");
  test::ProgramResult stopped = launcher(third, "--update");
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
  EXPECT_NE(stopped.output.find("rollout of game 1.1.1 is stopped"), std::string::npos) << stopped.output;
  EXPECT_FALSE(fs::exists(third / "orvale"));
  release_game("1.1.2", "--required-below 1.1.2 --rollout 10");
  test::ProgramResult check = launcher(launcher_folder, "--check");
  EXPECT_NE(check.output.find("update required: game 1.1.2 (games below 1.1.2 must update)"), std::string::npos)
      << check.output;
  for (const fs::path& folder : {launcher_folder, second, third}) {
    EXPECT_EQ(launcher(folder, "--update").exit_code, 0);
    EXPECT_EQ(installed(folder), "1.1.2") << folder;
  }

  // The ids stayed where they were made: in their folders, never in a request.
  const std::string requests = read_file(server.access_log()) + read_file(server.ranges_log());
  for (const fs::path& folder : {launcher_folder, second, third}) {
    const std::string id = read_file(folder / in_updates_folder(rollout_id_name)).substr(0, 32);
    EXPECT_EQ(requests.find(id), std::string::npos) << id;
  }
  EXPECT_EQ(read_file(launcher_folder / in_updates_folder(rollout_id_name)), one + "\n");
}

// What a player or a damaged folder gives the command line: a clear line, and the kept choice.
TEST_F(StagedRelease, AChannelThatIsNoNameIsIgnoredAndADamagedRecordFollowsStable) {
  release_game("1.0.0");
  release_game("1.1.0-beta1", "--channel beta");
  for (const std::string bad : {"Beta", "../beta", "", "be ta"}) {
    test::ProgramResult run = launcher(launcher_folder, "--check '--channel=" + bad + "'");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("ignored --channel=" + bad + ": " + channel_name_rule), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(launcher_folder / in_updates_folder(update_channel_name)));
  }
  write_file(launcher_folder / in_updates_folder(update_channel_name), "beta\x1b[2J\n");
  test::ProgramResult damaged = launcher(launcher_folder, "--update");
  EXPECT_EQ(damaged.exit_code, 0) << damaged.output;
  EXPECT_NE(damaged.output.find("update channel record damaged, following stable"), std::string::npos);
  EXPECT_EQ(installed(launcher_folder), "1.0.0");
  EXPECT_EQ(launcher(launcher_folder, "--channel=nightly --update").exit_code, 0);
  EXPECT_EQ(installed(launcher_folder), "1.0.0") << "a channel not published follows stable";
}

// Two launchers of one folder making its id at the same moment end up with one id, and no
// leftover beside it.
TEST_F(StagedRelease, TwoLaunchersMakingTheIdAtOnceKeepOne) {
  release_game("1.0.0", "--rollout 50");
  for (int round = 0; round < 5; ++round) {
    fs::remove(launcher_folder / in_updates_folder(rollout_id_name));
    std::vector<std::thread> runs;
    std::vector<test::ProgramResult> results(2);
    for (int i = 0; i < 2; ++i) runs.emplace_back([&, i] { results[i] = launcher(launcher_folder, "--check"); });
    for (std::thread& run : runs) run.join();
    for (const test::ProgramResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.output;
    const std::string id = read_file(launcher_folder / in_updates_folder(rollout_id_name));
    EXPECT_EQ(id.size(), 33u) << id;
    for (const auto& entry : fs::directory_iterator(launcher_folder / std::string(updates_folder_name)))
      EXPECT_EQ(entry.path().filename().string().find(std::string(rollout_id_name) + "."), std::string::npos)
          << entry.path();
  }
}

}  // namespace
}  // namespace orvale
