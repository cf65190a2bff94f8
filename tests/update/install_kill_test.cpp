// Real launchers killed with SIGKILL in the middle of updates: before every single change an
// install makes (ORVALE_TEST_KILL_AT, the test build's hook), and at random moments of the download
// and the extraction. After each kill the folder must hold every path with its old or its new
// bytes, and after the next start exactly the old build or exactly the new one.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "core/launcher_paths.h"
#include "core/text.h"
#include "gamefiles/installed_version.h"
#include "platform/sha256.h"
#include "support/launcher_folder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tree_snapshot.h"
#include "update/install_journal.h"
#include "update/installed_files.h"

extern char** environ;

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::random_bytes;
using test::read_file;
using test::snapshot_tree;
using test::TreeSnapshot;
using test::write_file;

using test::quoted;

// Twenty files in four folders, 3 MB in all; the newer build changes most of them, adds five
// (two in folders that do not exist yet), keeps two as they were and drops one.
void make_game_build(const fs::path& folder, int generation) {
  const unsigned seed = static_cast<unsigned>(generation) * 1000;
  write_file(folder / "orvale", "#!/bin/sh\necho game " + std::to_string(generation) + "\n");
  fs::permissions(folder / "orvale", fs::perms(0755));
  for (int i = 0; i < 6; ++i)
    write_file(folder / "data" / ("pak" + std::to_string(i) + ".bin"), random_bytes(250000, seed + i));
  write_file(folder / "data" / "text" / "readme.txt", std::string(30000, 'r') + std::to_string(generation));
  write_file(folder / "data" / "text" / "credits.txt", "the same in both builds\n");
  for (int i = 0; i < 4; ++i)
    write_file(folder / "data" / "maps" / ("m" + std::to_string(i) + ".bin"), random_bytes(40000, seed + 10 + i));
  write_file(folder / "movies" / "intro.bin", random_bytes(600000, 7));  // unchanged
  write_file(folder / settings_file_name, "[ui]\nfullscreen = true\n");
  if (generation == 1) {
    write_file(folder / "data" / "maps" / "m9.bin", "only in the older build");
    return;
  }
  for (int i = 0; i < 3; ++i)
    write_file(folder / "data" / "new" / "deep" / ("extra" + std::to_string(i) + ".bin"), random_bytes(90000, seed + 20 + i));
  write_file(folder / "movies" / "outro.bin", random_bytes(300000, seed + 30));
  write_file(folder / "movies" / "subtitles" / "en.txt", "subtitles");
}

// The same folders, but the newer build changes only a few files, adds two (one in a new folder)
// and drops two (one the last of its folder): a release a delta update takes.
void make_small_change_build(const fs::path& folder, int generation) {
  write_file(folder / "orvale", "#!/bin/sh\necho game " + std::to_string(generation) + "\n");
  fs::permissions(folder / "orvale", fs::perms(0755));
  for (int i = 0; i < 6; ++i) {
    const unsigned seed = static_cast<unsigned>(i < 2 ? generation * 1000 + i : i);
    write_file(folder / "data" / ("pak" + std::to_string(i) + ".bin"), random_bytes(250000, seed));
  }
  write_file(folder / "data" / "text" / "readme.txt", std::string(30000, 'r') + std::to_string(generation));
  write_file(folder / "movies" / "intro.bin", random_bytes(600000, 7));
  write_file(folder / settings_file_name, "[ui]\nfullscreen = true\n");
  if (generation == 1) {
    write_file(folder / "data" / "maps" / "m9.bin", "only in the older build");
    write_file(folder / "old" / "only.bin", "a folder of its own");
    return;
  }
  write_file(folder / "data" / "new" / "deep" / "extra.bin", random_bytes(90000, 21));
  write_file(folder / "movies" / "outro.bin", random_bytes(30000, 22));
}

// Hundreds of files in two dozen folders, enough for the ways an install takes for whole games
// (flushes of the whole volume, backups deleted on several threads); the newer build changes
// every file but the first of each folder and adds four folders and a file in each old one.
void make_many_file_build(const fs::path& folder, int generation) {
  write_file(folder / "orvale", "#!/bin/sh\necho game " + std::to_string(generation) + "\n");
  fs::permissions(folder / "orvale", fs::perms(0755));
  const int folders = generation == 1 ? 20 : 24, files = generation == 1 ? 11 : 12;
  for (int f = 0; f < folders; ++f)
    for (int i = 0; i < files; ++i) {
      const unsigned seed = static_cast<unsigned>((i == 0 ? 0 : generation) * 10000 + f * 100 + i);
      write_file(folder / "data" / ("d" + std::to_string(f)) / ("f" + std::to_string(i) + ".bin"),
                 random_bytes(3000, seed));
    }
}

// The launcher folder without its working folder: each entry's kind and mode, and its bytes'
// digest (a link's target), by relative path. Digests keep the many comparisons cheap.
TreeSnapshot installed(const fs::path& folder) {
  TreeSnapshot tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), folder).string();
    if (relative == updates_folder_name) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    lstat(it->path().c_str(), &st);
    std::string value = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode))
      value += platform::sha256_file(it->path());
    else if (S_ISLNK(st.st_mode))
      value += fs::read_symlink(it->path()).string();
    tree[relative] = value;
  }
  return tree;
}

// An install never writes into a file it replaces (it renames over it), so the copy can share the
// files of the pristine folder: far quicker than copying their bytes for every kill point.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

// Starts the launcher without a shell and kills it after `delay`; false when it had ended already.
bool kill_after(const fs::path& launcher, const std::string& url, std::chrono::microseconds delay) {
  std::vector<std::string> storage = {launcher.string(), "--update", "--update-url=" + url};
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  std::this_thread::sleep_for(delay);
  int status = 0;
  const bool running = waitpid(pid, &status, WNOHANG) == 0;
  if (running) ::kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return running;
}

struct Tally {
  int kill_points = 0, old_intact = 0, new_intact = 0, lost = 0;
};

class KilledInstall : public test::LauncherFolderTest {
 protected:
  void release_game(int generation, const std::string& version) {
    const fs::path build = dir / ("game-" + version);
    make_game_build(build, generation);
    make_release("--game " + quoted(build) + " --game-version " + version);
  }

  // The launcher as a script would run it, with `hook` (VARIABLE=N) in its environment. A kill
  // shows as 137 (the shell's report) or as no normal end at all.
  test::ProgramResult update(const std::string& hook = "") {
    return test::run_program("cd / && " + hook + " " + quoted(launcher_folder / "Launcher") +
                             " --update --update-url=" + manifest_url() + " 2>&1");
  }
  test::ProgramResult start_again(const std::string& hook = "") {
    return test::run_program("cd / && " + hook + " " + quoted(launcher_folder / "Launcher") + " --smoke-test 2>&1");
  }
  static bool killed(const test::ProgramResult& result) { return result.exit_code == 137 || result.exit_code == -1; }

  // Right after a kill: every path holds its old or its new bytes (a file the new build removed may
  // be gone); only backups are extra.
  void expect_each_path_old_or_new(const std::string& when) {
    const TreeSnapshot now = installed(launcher_folder);
    for (const auto& [path, value] : old_tree) {
      auto it = now.find(path);
      const auto in_new = new_tree.find(path);
      if (it == now.end() && in_new == new_tree.end()) continue;
      ASSERT_NE(it, now.end()) << path << " missing " << when;
      EXPECT_TRUE(it->second == value || (in_new != new_tree.end() && it->second == in_new->second))
          << path << " holds neither its old nor its new bytes " << when;
    }
    for (const auto& [path, value] : now) {
      if (old_tree.count(path)) continue;
      const auto in_new = new_tree.find(path);
      EXPECT_TRUE((in_new != new_tree.end() && in_new->second == value) || fs::path(path).extension() == ".old")
          << path << " is neither part of a build nor a backup " << when;
    }
  }

  // After the next start: exactly one of the two builds (1.0.0 or 1.1.0), with its version recorded,
  // and nothing of the install left over.
  void expect_one_build(const std::string& when) {
    const TreeSnapshot now = installed(launcher_folder);
    const fs::path version_file = game_version_path(launcher_folder);
    const std::string recorded = fs::exists(version_file) ? read_file(version_file) : "";
    if (now == old_tree) {
      ++tally.old_intact;
      EXPECT_EQ(recorded, "1.0.0\n") << when;
    } else if (now == new_tree) {
      ++tally.new_intact;
      EXPECT_EQ(recorded, "1.1.0\n") << when;
    } else {
      ++tally.lost;
      ADD_FAILURE() << "neither the old nor the new build " << when;
    }
    // The list of the installed files is the one of the build in place.
    const fs::path site_list = updates_site / ("game-" + std::string(trim_end(recorded)) + ".files.json");
    const fs::path kept_list = installed_files_path(launcher_folder);
    if (fs::exists(site_list)) {
      EXPECT_TRUE(fs::exists(kept_list) && read_file(kept_list) == read_file(site_list)) << when;
    }
    EXPECT_FALSE(fs::exists(staged_installed_files_path(launcher_folder))) << when;
    EXPECT_FALSE(fs::exists(install_journal_path(launcher_folder))) << when;
    EXPECT_FALSE(fs::exists(staged_game_version_path(launcher_folder))) << when;
    EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "game"))) << when;
    EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "launcher"))) << when;
  }

  // The older build installed and kept as the pristine copy, then the newer one installed without
  // interruption: the two trees every run must end in, and how long a whole run takes.
  // `whole` says which way the second update takes: the builds decide (most of a whole-archive
  // pair's bytes change, too many for a delta update).
  void install_two_builds(const std::function<void(int generation, const std::string& version)>& release,
                          bool whole = true) {
    release(1, "1.0.0");
    ASSERT_EQ(update().exit_code, 0);
    fs::remove(log_file_path(launcher_folder));
    copy_tree(launcher_folder, pristine);
    old_tree = installed(pristine);
    release(2, "1.1.0");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(update().exit_code, 0);
    whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    new_tree = installed(launcher_folder);
    ASSERT_NE(old_tree, new_tree);
    const std::string log = read_file(log_file_path(launcher_folder));
    ASSERT_EQ(log.find("delta update: ") == std::string::npos, whole) << log;
  }

  // From the pristine copy each time: a kill before change 1, 1 + step, ... until a run reaches
  // its end; returns the number that let it.
  int kill_before_every_change(int step, int limit) {
    for (int n = 1; n < limit; n += step) {
      copy_tree(pristine, launcher_folder);
      const test::ProgramResult result = update("ORVALE_TEST_KILL_AT=" + std::to_string(n));
      if (!killed(result)) {
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_EQ(installed(launcher_folder), new_tree);
        return n;
      }
      ++tally.kill_points;
      const std::string when = "after a kill before change " + std::to_string(n);
      expect_each_path_old_or_new(when);
      const test::ProgramResult again = start_again();
      EXPECT_EQ(again.exit_code, 0) << again.output;
      expect_one_build(when);
    }
    ADD_FAILURE() << "the install never ran to its end";
    return limit;
  }

  // Kills at random moments of the download, the digest and the extraction.
  void kill_at_random_moments(int count, unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
      copy_tree(pristine, launcher_folder);
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(whole_run.count() / 10, whole_run.count())(rng));
      if (kill_after(launcher_folder / "Launcher", manifest_url(), delay)) ++tally.kill_points;
      expect_each_path_old_or_new("after a kill at a random moment");
      EXPECT_EQ(start_again().exit_code, 0);
      expect_one_build("after a kill at a random moment");
    }
  }

  fs::path pristine = dir / "pristine";
  TreeSnapshot old_tree, new_tree;
  std::chrono::microseconds whole_run{};
  Tally tally;
};

TEST_F(KilledInstall, AGameUpdateKilledAnywhereLeavesTheOldOrTheNewBuild) {
  ASSERT_NO_FATAL_FAILURE(
      install_two_builds([&](int generation, const std::string& version) { release_game(generation, version); }));
  const int aimed = kill_before_every_change(1, 400) - 1;
  // Some of the points fall before the commit (rolled back), some after it (finished).
  EXPECT_GT(tally.old_intact, 20);
  EXPECT_GT(tally.new_intact, 10);

  // A kill during the roll-back itself: the next start carries on from where it stopped.
  const int middle = tally.old_intact / 2 + 1;
  int recovery_points = 0;
  for (int m = 1;; ++m) {
    ASSERT_LT(m, 200);
    copy_tree(pristine, launcher_folder);
    ASSERT_TRUE(killed(update("ORVALE_TEST_KILL_AT=" + std::to_string(middle))));
    if (!killed(start_again("ORVALE_TEST_KILL_AT=" + std::to_string(m)))) break;
    ++recovery_points;
    expect_each_path_old_or_new("after killing the roll-back at " + std::to_string(m));
    EXPECT_EQ(start_again().exit_code, 0);
    expect_one_build("after killing the roll-back");
  }
  EXPECT_GT(recovery_points, 3);

  kill_at_random_moments(8, 11);
  // The interrupted update is simply done again by the next run.
  ASSERT_EQ(update().exit_code, 0);
  EXPECT_EQ(installed(launcher_folder), new_tree);

  EXPECT_EQ(tally.lost, 0);
  std::cout << "kill points " << tally.kill_points << " (" << aimed << " aimed, " << recovery_points
            << " in the roll-back), old intact " << tally.old_intact << ", new intact " << tally.new_intact << ", lost "
            << tally.lost << std::endl;
  RecordProperty("kill_points", tally.kill_points);
  RecordProperty("lost", tally.lost);
}

// The same builds by a delta update: only the changed files come, and the one the new build
// dropped goes, in the same all-or-nothing step.
TEST_F(KilledInstall, ADeltaGameUpdateKilledAnywhereLeavesTheOldOrTheNewBuild) {
  ASSERT_NO_FATAL_FAILURE(install_two_builds(
      [&](int generation, const std::string& version) {
        const fs::path build = dir / ("small-" + version);
        make_small_change_build(build, generation);
        make_release("--game " + quoted(build) + " --game-version " + version);
      },
      false));
  ASSERT_EQ(new_tree.count("data/maps/m9.bin"), 0u) << "the dropped file is gone";
  ASSERT_EQ(new_tree.count("old"), 0u) << "and the folder it emptied";
  kill_before_every_change(1, 400);
  EXPECT_GT(tally.old_intact, 10);
  EXPECT_GT(tally.new_intact, 5);
  kill_at_random_moments(8, 17);
  EXPECT_EQ(tally.lost, 0);
  std::cout << "delta kill points " << tally.kill_points << ", old intact " << tally.old_intact << ", new intact "
            << tally.new_intact << ", lost " << tally.lost << std::endl;
}

TEST_F(KilledInstall, AManyFileGameUpdateKilledAnywhereLeavesTheOldOrTheNewBuild) {
  ASSERT_NO_FATAL_FAILURE(install_two_builds([&](int generation, const std::string& version) {
    const fs::path build = dir / ("many-" + version);
    make_many_file_build(build, generation);
    make_release("--game " + quoted(build) + " --game-version " + version);
  }));
  // Every 37th change: several threads make the changes after the commit, so the one a number
  // stops at varies from run to run, and the spread covers each phase.
  kill_before_every_change(37, 4000);
  EXPECT_GT(tally.old_intact, 5);
  EXPECT_GT(tally.new_intact, 3);

  kill_at_random_moments(6, 5);
  EXPECT_EQ(tally.lost, 0);
  std::cout << "many-file kill points " << tally.kill_points << ", old intact " << tally.old_intact << ", new intact "
            << tally.new_intact << ", lost " << tally.lost << std::endl;
}

// The self-update: at no point is the folder without a launcher that starts.
TEST_F(KilledInstall, ASelfUpdateKilledAtEveryChangeAlwaysLeavesALauncherThatStarts) {
  const fs::path new_build = dir / "launcher-build";
  fs::create_directories(new_build);
  fs::copy_file(ORVALE_LAUNCHER_V2_PATH, new_build / "Launcher");
  write_file(new_build / "licenses" / "launcher.txt", "licence text");
  make_release("--launcher " + quoted(new_build) + " --launcher-version 9.9.9");
  ASSERT_EQ(start_again().exit_code, 0);
  copy_tree(launcher_folder, pristine);
  const TreeSnapshot launcher_only = installed(pristine);
  const std::string old_launcher = read_file(test::launcher_path()), new_launcher = read_file(ORVALE_LAUNCHER_V2_PATH);

  for (int n = 1;; ++n) {
    ASSERT_LT(n, 200);
    copy_tree(pristine, launcher_folder);
    const test::ProgramResult result = update("ORVALE_TEST_KILL_AT=" + std::to_string(n));
    const std::string when = "after a kill before change " + std::to_string(n);
    // Checked before anything else runs: the launcher is there, whole and executable.
    ASSERT_TRUE(fs::exists(launcher_folder / "Launcher")) << when;
    const std::string bytes = read_file(launcher_folder / "Launcher");
    EXPECT_TRUE(bytes == old_launcher || bytes == new_launcher) << when;
    EXPECT_EQ(test::file_mode(launcher_folder / "Launcher"), 0755u) << when;
    if (!killed(result)) {
      ASSERT_EQ(result.exit_code, 0) << result.output;
      EXPECT_EQ(bytes, new_launcher);
      break;
    }
    ++tally.kill_points;
    const test::ProgramResult again = start_again();
    EXPECT_EQ(again.exit_code, 0) << when << "\n" << again.output;
    const TreeSnapshot now = installed(launcher_folder);
    const std::string now_launcher = read_file(launcher_folder / "Launcher");
    if (now == launcher_only) {
      ++tally.old_intact;
    } else if (now_launcher == new_launcher &&
               read_file(launcher_folder / "licenses" / "launcher.txt") == "licence text" &&
               test::backups_below(launcher_folder).empty()) {
      ++tally.new_intact;
    } else {
      ++tally.lost;
      ADD_FAILURE() << "neither the old nor the new launcher folder " << when;
    }
  }
  EXPECT_GT(tally.old_intact, 3);
  EXPECT_GT(tally.new_intact, 0);
  EXPECT_EQ(tally.lost, 0);
  std::cout << "self-update kill points " << tally.kill_points << ", old intact " << tally.old_intact
            << ", new intact " << tally.new_intact << ", lost " << tally.lost << std::endl;
}

}  // namespace
}  // namespace orvale
