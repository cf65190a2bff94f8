/*
 * Exercises how the launcher window answers the updater, first as a decision and then as its
 * effects. Each frame, react_to_updater turns the updater's state and mode into one reaction, and
 * carry_out applies that reaction to the window status and the running flag. The latches are
 * shared between the two and outlive a frame: they keep a result from being acted on twice, and
 * must be cleared when a new check or run starts. Later tests drive real runs against a local
 * server, including the hand-over to a new launcher and downloads that are stopped and continued.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "launcher/launcher_messages.h"
#include "launcher/options.h"
#include "launcher/update_reactions.h"
#include "log/log.h"
#include "platform/sha256.h"
#include "support/run_program.h"
#include "support/stand_ins.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tree_snapshot.h"
#include "update/download.h"
#include "update/policy.h"
#include "update/update_lock.h"
#include "update/update_messages.h"
#include "update/updater.h"

namespace orvale {
namespace {

using S = UpdaterState;
using M = UpdateMode;
using R = UpdateReaction;

// One frame's input and outcome. Both sets of latches are given because a frame can move a latch
// even when its reaction is None.
struct ReactionCase {
  const char* name;
  S state;
  M mode;
  bool launcher_update_available;
  UpdateLatches before;
  R expected;
  UpdateLatches after;
};

void PrintTo(const ReactionCase& c, std::ostream* os) { *os << c.name; }

// Shortens the table rows; the order is self-update allowed, check result handled, update result
// handled. The stop request is not set here.
UpdateLatches latches(bool allowed, bool check_handled, bool update_handled) {
  return UpdateLatches{allowed, check_handled, update_handled};
}

class ReactionTable : public ::testing::TestWithParam<ReactionCase> {};

TEST_P(ReactionTable, ActsOnceAndMovesTheLatches) {
  const ReactionCase& c = GetParam();
  // react_to_updater changes the latches it is given, so it works on a copy and the row stays as
  // written.
  UpdateLatches l = c.before;
  EXPECT_EQ(react_to_updater(c.state, c.mode, c.launcher_update_available, l), c.expected);
  EXPECT_EQ(l.self_update_allowed, c.after.self_update_allowed);
  EXPECT_EQ(l.check_result_handled, c.after.check_result_handled);
  EXPECT_EQ(l.update_result_handled, c.after.update_result_handled);
}

// In check_done_build_folder the self-update is not allowed, yet the check still becomes handled:
// (false, false, false) turns into (false, true, false). Downloading and Installing take the third
// latch from true back to false, which is what lets the next result through; Checking and Idle
// move nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ReactionTable,
    ::testing::Values(
        ReactionCase{"check_done_self_update_due", S::CheckDone, M::Game, true, latches(true, false, false),
                     R::StartLauncherUpdate, latches(true, true, false)},
        ReactionCase{"check_done_build_folder", S::CheckDone, M::Game, true, latches(false, false, false), R::None,
                     latches(false, true, false)},
        ReactionCase{"check_done_nothing_newer", S::CheckDone, M::Game, false, latches(true, false, false), R::None,
                     latches(true, true, false)},
        ReactionCase{"check_done_already_handled", S::CheckDone, M::Game, true, latches(true, true, false), R::None,
                     latches(true, true, false)},
        ReactionCase{"game_update_done", S::UpdateDone, M::Game, false, latches(true, true, false), R::GameUpdated,
                     latches(true, true, true)},
        ReactionCase{"game_update_failed", S::UpdateFailed, M::Game, false, latches(true, true, false),
                     R::GameUpdateFailed, latches(true, true, true)},
        ReactionCase{"launcher_update_done", S::UpdateDone, M::Launcher, true, latches(true, true, false),
                     R::LauncherUpdated, latches(true, true, true)},
        ReactionCase{"launcher_update_failed", S::UpdateFailed, M::Launcher, true, latches(true, true, false),
                     R::LauncherUpdateFailed, latches(true, true, true)},
        ReactionCase{"result_already_handled", S::UpdateDone, M::Game, false, latches(true, true, true), R::None,
                     latches(true, true, true)},
        ReactionCase{"downloading_clears_the_latch", S::Downloading, M::Game, false, latches(true, true, true),
                     R::None, latches(true, true, false)},
        ReactionCase{"installing_clears_the_latch", S::Installing, M::Launcher, false, latches(true, true, true),
                     R::None, latches(true, true, false)},
        ReactionCase{"checking_does_nothing", S::Checking, M::Game, true, latches(true, false, true), R::None,
                     latches(true, false, true)},
        ReactionCase{"idle_does_nothing", S::Idle, M::Game, true, latches(true, false, false), R::None,
                     latches(true, false, false)}),
    [](const ::testing::TestParamInfo<ReactionCase>& test_info) { return std::string(test_info.param.name); });

TEST(ReactionSequence, TwoGameUpdatesInARowAreEachActedOnOnce) {
  UpdateLatches l = latches(true, true, false);
  // The same latches go through all nine frames. The failure is acted on at frame 2 and ignored at
  // frame 3, Downloading at frame 4 clears the latch, and so the success at frame 7 counts as new
  // while frame 8 is ignored again.
  const S frames[] = {S::Downloading, S::Installing, S::UpdateFailed, S::UpdateFailed, S::Downloading,
                      S::Downloading, S::Installing, S::UpdateDone,  S::UpdateDone};
  const R expected[] = {R::None, R::None, R::GameUpdateFailed, R::None, R::None,
                        R::None, R::None, R::GameUpdated,      R::None};
  for (size_t i = 0; i < std::size(frames); ++i)
    EXPECT_EQ(react_to_updater(frames[i], M::Game, false, l), expected[i]) << "frame " << i;
}

TEST(ReactionSequence, CheckForUpdatesStartsTheSelfUpdateAgain) {
  UpdateLatches l = latches(true, false, false);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, true, l), R::StartLauncherUpdate);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, true, l), R::None);
  l.check_result_handled = false;  // what the Settings tab's button does
  // Checking must leave the cleared latch alone, or the result of the new check would be taken for
  // one already handled.
  EXPECT_EQ(react_to_updater(S::Checking, M::Game, true, l), R::None);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, true, l), R::StartLauncherUpdate);
}

// A required game update starts once after the check that found it, and after the launcher's own
// update when there is one to do first.
TEST(ReactionSequence, ARequiredGameUpdateStartsOnceAfterItsCheck) {
  UpdateLatches l = latches(true, false, false);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, false, l, true), R::StartGameUpdate);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, false, l, true), R::None);
  UpdateLatches with_launcher = latches(true, false, false);
  // Both updates are due here and one reaction is returned per frame, so the launcher's own goes
  // first.
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, true, with_launcher, true), R::StartLauncherUpdate);
  // With the self-update not allowed, an available launcher update must not hold back the required
  // game update: it starts from the same check.
  UpdateLatches put_off = latches(false, false, false);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, true, put_off, true), R::StartGameUpdate);
  UpdateLatches not_required = latches(true, false, false);
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Game, false, not_required, false), R::None);
}

// carry_out against a real updater that never reaches a server.
class CarryOut : public ::testing::Test {
 protected:
  // The folder has to be declared before the updater, which is built from its path and, as members
  // are destroyed in reverse, is gone before the folder object is.
  test::TempDir folder;
  Updater updater{folder.path(), "http://127.0.0.1:1/latest.json"};
  LauncherOptions options;
  UpdateLatches latch_state;
  WindowStatus ui;
  bool running = true;

  // Waits up to about ten seconds (1000 times 10 ms) and accepts success or failure alike, so a
  // test that needs one of them checks the state itself. FAIL() leaves only this helper, not the
  // test that called it.
  void wait_until_finished() {
    for (int i = 0; i < 1000; ++i) {
      const S s = updater.state.load();
      if (s == S::UpdateDone || s == S::UpdateFailed) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the update run did not finish";
  }

  void write_launcher_stand_in() { test::write_launcher_stand_in(folder / "Launcher", folder / "relaunch.txt"); }
  std::string relaunch_record() { return test::wait_for_record(folder / "relaunch.txt"); }
};

TEST_F(CarryOut, GameUpdatedRereadsTheVersionAndSaysSo) {
  test::write_file(game_version_path(folder.path()), "1.4.0\n");
  // The old text and warning are set beforehand to show that a success replaces both.
  ui.status_line = "old";
  ui.warning = true;
  carry_out(R::GameUpdated, updater, options, latch_state, ui, running);
  EXPECT_EQ(ui.installed_game_version, "1.4.0");
  EXPECT_EQ(ui.status_line, launcher_messages::game_up_to_date);
  EXPECT_FALSE(ui.warning);
  EXPECT_TRUE(running);
}

TEST_F(CarryOut, FailedRunsShowTheRunsMessage) {
  updater.start_update(M::Game);  // no manifest: the run fails with its own sentence
  wait_until_finished();
  ASSERT_EQ(updater.state.load(), S::UpdateFailed);
  const std::string error = updater.update_error();
  ASSERT_FALSE(error.empty());

  carry_out(R::GameUpdateFailed, updater, options, latch_state, ui, running);
  EXPECT_EQ(ui.status_line, error);
  EXPECT_TRUE(ui.warning);

  // A fresh status keeps the text and warning of the first call from satisfying the checks on the
  // second.
  ui = WindowStatus{};
  carry_out(R::LauncherUpdateFailed, updater, options, latch_state, ui, running);
  // A launcher failure puts its own words in front of the run's error, while a game failure shows
  // the error alone.
  EXPECT_EQ(ui.status_line, launcher_messages::launcher_update_failed + error);
  EXPECT_TRUE(ui.warning);
  EXPECT_TRUE(running);
}

TEST_F(CarryOut, SelfUpdateStartsALauncherRun) {
  carry_out(R::StartLauncherUpdate, updater, options, latch_state, ui, running);
  EXPECT_EQ(updater.mode.load(), M::Launcher);
  // The run must have left Idle by the time carry_out returns. It has no manifest and will fail,
  // but it is still waited for so that the test does not end in the middle of it.
  EXPECT_NE(updater.state.load(), S::Idle);
  wait_until_finished();
}

TEST_F(CarryOut, HandOverWithoutANewCopyKeepsTheLauncherOpen) {
  // No Launcher file exists in this folder, so the start fails. The window must then stay open,
  // since closing it would leave the player with no launcher at all.
  carry_out(R::LauncherUpdated, updater, options, latch_state, ui, running);
  EXPECT_TRUE(running);
  EXPECT_EQ(ui.status_line, update_messages::open_the_new_launcher);
  EXPECT_TRUE(ui.warning);
}

TEST_F(CarryOut, HandOverStartsTheNewCopyWithTheWindowedArguments) {
  write_launcher_stand_in();
  options.update_url = "http://127.0.0.1:1/latest.json";
  options.screenshot_path = "/tmp/shot with blanks.bmp";
  // Even a negative tab is passed on as it is, because a screenshot path is set.
  options.start_tab = -1;
  carry_out(R::LauncherUpdated, updater, options, latch_state, ui, running);
  EXPECT_FALSE(running);
  EXPECT_TRUE(ui.status_line.empty());
  // The record holds the folder in canonical form and then one argument per line, so the blanks in
  // the screenshot path show that it arrived as a single argument. There is no --update, as this
  // run had a window.
  EXPECT_EQ(relaunch_record(),
            std::filesystem::canonical(folder.path()).string() + "\n--updated\n--update-url=http://127.0.0.1:1/latest.json\n--screenshot=/tmp/shot with blanks.bmp\n"
            "--tab=-1\n");
}

TEST_F(CarryOut, HandOverFromADefaultRunPassesOnlyUpdated) {
  write_launcher_stand_in();
  options.start_tab = 2;  // dropped without a screenshot path
  carry_out(R::LauncherUpdated, updater, options, latch_state, ui, running);
  EXPECT_FALSE(running);
  EXPECT_EQ(relaunch_record(), std::filesystem::canonical(folder.path()).string() + "\n--updated\n");
}

// A run that ends before the frame loop looks again (a tiny archive, or one refused at once) goes
// from the previous run's result straight to its own: the loop never sees it downloading. Its
// result is still acted on, every time, because starting it cleared the latch.
class QuickRuns : public ::testing::Test {
 protected:
  test::TempDir site, folder;
  test::TestServer server;
  LauncherOptions options;
  WindowStatus status;
  bool running = true;

  // A fatal failure in SetUp makes the test framework skip the test body, so no test runs without
  // its server.
  void SetUp() override { ASSERT_TRUE(server.start(site.path())); }

  // A manifest whose game archive is good (a stand-in executable zipped by Python) or damaged.
  std::string publish(bool good) {
    const auto archive = site / "game.zip";
    const auto made = test::run_program(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('orvale','#!/bin/sh\\n'); "
        "z.close()\" " +
        test::quoted(archive.string()));
    EXPECT_EQ(made.exit_code, 0);
    const std::string bytes = test::read_file(archive);
    // The damaged case serves the same intact zip with a well-formed but wrong digest. Its size is
    // still stated correctly, so the digest is what fails, not the transfer or the length.
    const std::string digest = good ? platform::sha256_file(archive) : std::string(64, 'f');
    // The quote just before each )" belongs to the JSON text, not to C++: the pieces join into
    // "url": "...", "sha256": "...", and then bytes as a bare number.
    test::write_file(site / "latest.json", R"({"game": {"version": "1.5.0", "url": ")" + server.http_url("/game.zip") +
                                               R"(", "sha256": ")" + digest + R"(", "bytes": )" +
                                               std::to_string(bytes.size()) + "}}");
    return server.http_url("/latest.json");
  }

  // One Install press, the run finished before the next frame, then that frame's reaction.
  R press_install_and_react(Updater& updater, UpdateLatches& latches) {
    start_update_run(updater, M::Game, latches);
    // Running out of time is not reported here. The state would then not be a result, the reaction
    // would be None, and the caller's comparison would fail.
    for (int i = 0; i < 1000; ++i) {
      const S s = updater.state.load();
      if (s == S::UpdateDone || s == S::UpdateFailed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const R reaction = react_to_updater(updater.state.load(), M::Game, false, latches);
    // Writes into the fixture's status, so a caller that repeats runs has to reset it between
    // them.
    carry_out(reaction, updater, options, latches, status, running);
    return reaction;
  }
};

TEST_F(QuickRuns, EachRunsResultIsActedOnTwiceInARow) {
  for (const bool good : {false, true}) {
    SCOPED_TRACE(good ? "successful runs" : "failed runs");
    test::TempDir launcher;
    // publish() rewrites latest.json and returns its address, so it has to run before check()
    // reads the manifest.
    Updater updater(launcher.path(), publish(good));
    std::string error;
    ASSERT_TRUE(updater.check(error)) << error;
    // The latches live across both runs, as they do in the window. After the first run the update
    // result is marked handled, and the second run gets its reaction only if starting it cleared
    // that mark.
    UpdateLatches latches{true, true, false};
    for (int run = 0; run < 2; ++run) {
      // Without the reset, the second run could pass on the sentence left by the first.
      status = WindowStatus{};
      EXPECT_EQ(press_install_and_react(updater, latches), good ? R::GameUpdated : R::GameUpdateFailed) << run;
      EXPECT_EQ(status.status_line, good ? launcher_messages::game_up_to_date : updater.update_error()) << run;
      EXPECT_EQ(status.warning, !good) << run;
      // Acted on once: the next frame does nothing more.
      EXPECT_EQ(react_to_updater(updater.state.load(), M::Game, false, latches), R::None) << run;
    }
  }
}

// A launcher run on the worker: its folder lock and the running copy's backup come to the window's
// thread with the result, stay until the frame's hand-over, and are settled by it either way.
TEST_F(QuickRuns, ALauncherRunKeepsTheFolderUntilTheHandOverSettlesIt) {
  // The new copy confirms its start; it cannot start at all; it starts but ends before confirming.
  enum class NewCopy { Starts, CannotStart, EndsAtOnce };
  for (const NewCopy new_copy : {NewCopy::Starts, NewCopy::CannotStart, NewCopy::EndsAtOnce}) {
    const bool starts = new_copy == NewCopy::Starts;
    SCOPED_TRACE(static_cast<int>(new_copy));
    test::TempDir launcher, build;
    test::write_file(launcher / "Launcher", "the copy that runs");
    if (starts) {
      test::write_launcher_stand_in(build / "Launcher", launcher / "relaunch.txt");
    } else if (new_copy == NewCopy::CannotStart) {
      // Plain text without a #! line is no program the system can execute, whereas the script
      // below does start and then ends with 1.
      test::write_file(build / "Launcher", "not a program at all\n");
    } else {
      test::write_file(build / "Launcher", "#!/bin/sh\nexit 1\n");
      std::filesystem::permissions(build / "Launcher", std::filesystem::perms::owner_all);
    }
    // Changing into the build folder stores the entry as plain Launcher, without a path. The
    // archive stays in the site folder between rounds, and zip replaces the entry of that name, so
    // each round serves its own copy.
    const auto made = test::run_program("cd " + test::quoted(build.path().string()) + " && zip -q -X " +
                                        test::quoted((site / "launcher.zip").string()) + " Launcher");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The digest is taken after zipping, since every round changes the archive.
    test::write_file(site / "latest.json", R"({"launcher": {"version": "9.9.9", "url": ")" +
                                               server.http_url("/launcher.zip") + R"(", "sha256": ")" +
                                               platform::sha256_file(site / "launcher.zip") + R"("}})");
    Updater updater(launcher.path(), server.http_url("/latest.json"));
    std::string error;
    ASSERT_TRUE(updater.check(error)) << error;
    UpdateLatches latches{true, true, false};
    start_update_run(updater, M::Launcher, latches);
    for (int i = 0; i < 1000 && !update_run_finished(updater.state.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(updater.state.load(), S::UpdateDone) << updater.update_error();

    platform::FileLock other;
    // The run has already finished, yet a second lock object is refused: the lock was not released
    // with the result. The same object is tried again at the end, when it must succeed.
    EXPECT_EQ(take_update_lock(launcher.path(), other), platform::FileLock::Result::Held);
    // The single backup is the copy that was running; it is what makes putting the old launcher
    // back possible.
    EXPECT_EQ(test::backups_below(launcher.path()).size(), 1u);

    running = true;
    status = WindowStatus{};
    const R reaction = react_to_updater(updater.state.load(), M::Launcher, true, latches);
    ASSERT_EQ(reaction, R::LauncherUpdated);
    carry_out(reaction, updater, options, latches, status, running);
    // Only a new copy that confirmed its start may close this window.
    EXPECT_EQ(running, !starts);
    if (starts) {
      EXPECT_EQ(test::wait_for_record(launcher / "relaunch.txt"),
                std::filesystem::canonical(launcher.path()).string() + "\n--updated\n");
      EXPECT_EQ(test::read_file(launcher / "Launcher"), test::read_file(build / "Launcher"));
    } else {
      EXPECT_EQ(status.status_line, new_copy == NewCopy::CannotStart ? update_messages::open_the_new_launcher
                                                                     : update_messages::previous_launcher_put_back);
      EXPECT_TRUE(status.warning);
      EXPECT_EQ(test::read_file(launcher / "Launcher"), "the copy that runs");
    }
    // Whichever way the hand-over went, no backup may remain and the lock must be free, or the
    // folder would stay closed to the next update.
    EXPECT_TRUE(test::backups_below(launcher.path()).empty());
    EXPECT_EQ(take_update_lock(launcher.path(), other), platform::FileLock::Result::Acquired);
  }
}

TEST_F(QuickRuns, AFailedRunInTheWindowIsLogged) {
  test::TempDir launcher;
  open_log(log_file_path(launcher.path()));
  Updater updater(launcher.path(), publish(false));
  std::string error;
  ASSERT_TRUE(updater.check(error)) << error;
  // The update result starts out as handled, as it is after an earlier run. If starting the run
  // did not clear it, the reaction would be None and the test would stop here.
  UpdateLatches latches{true, true, true};
  ASSERT_EQ(press_install_and_react(updater, latches), R::GameUpdateFailed);
  // The log is still open when it is read back, so the line must already have reached the file.
  const std::string log = test::read_file(log_file_path(launcher.path()));
  EXPECT_NE(log.find("game update failed: " + updater.update_error()), std::string::npos) << log;
}

// The player's Pause and Cancel against a real trickled download: the run ends at once, what came
// stays on disk, and the next run (Resume, or Install again) asks only for the rest.
TEST_F(QuickRuns, APausedOrCancelledDownloadContinuesWhereItStopped) {
  const auto archive = site / "big.zip";
  // The random megabyte does not compress, so the archive is a little over 1 MiB and lasts long
  // enough to be stopped midway.
  const auto made = test::run_program(
      "python3 -c \"import zipfile,sys,os; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('orvale','#!/bin/sh\\n'); "
      "z.writestr('data.pak', os.urandom(1048576)); z.close()\" " +
      test::quoted(archive.string()));
  ASSERT_EQ(made.exit_code, 0);
  const uint64_t size = std::filesystem::file_size(archive);
  test::write_file(site / "latest.json", R"({"game": {"version": "1.5.0", "url": ")" +
                                             server.http_url("/slow/big.zip") + R"(", "sha256": ")" +
                                             platform::sha256_file(archive) + R"(", "bytes": )" + std::to_string(size) +
                                             "}}");
  for (const DownloadStop stop : {DownloadStop::Pause, DownloadStop::Cancel}) {
    const bool pause = stop == DownloadStop::Pause;
    SCOPED_TRACE(pause ? "paused" : "cancelled");
    test::TempDir launcher;
    open_log(log_file_path(launcher.path()));
    Updater updater(launcher.path(), server.http_url("/latest.json"));
    std::string error;
    ASSERT_TRUE(updater.check(error)) << error;
    UpdateLatches latches{true, true, false};
    status = WindowStatus{};
    start_update_run(updater, M::Game, latches);
    // Waits for 64 KiB, about a sixteenth of the archive, so that the stop comes after something
    // is on disk and well before the end.
    for (int i = 0; i < 3000 && updater.bytes_done.load() < 65536; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(updater.bytes_done.load(), 65536u);
    if (pause) {
      pause_download(updater, latches);
    } else {
      cancel_download(updater, latches, status);
    }
    for (int i = 0; i < 1000 && !update_run_finished(updater.state.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A stopped run has no state of its own and ends as UpdateFailed. The stop request kept in the
    // latches is what lets carry_out tell it from a real failure and show no warning.
    ASSERT_EQ(updater.state.load(), S::UpdateFailed);
    carry_out(react_to_updater(updater.state.load(), M::Game, false, latches), updater, options, latches, status,
              running);
    EXPECT_EQ(status.download_paused, pause);
    EXPECT_EQ(status.status_line, pause ? "" : launcher_messages::download_cancelled);
    EXPECT_FALSE(status.warning);
    // The unfinished download lies in the updates folder under the archive's own name, with a
    // resume note beside it. A later run needs both the bytes and the note.
    const auto partial = updates_folder_path(launcher.path()) / archive_file_name("game", "1.5.0");
    ASSERT_TRUE(std::filesystem::exists(partial));
    const uint64_t kept = std::filesystem::file_size(partial);
    // Strictly between nothing and everything: an empty file would leave nothing to continue from,
    // and a complete one would mean that the stop came too late to test.
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, size);
    EXPECT_TRUE(std::filesystem::exists(
        resume_note_path(updates_folder_path(launcher.path()) / archive_file_name("game", "1.5.0"))));

    if (pause) {
      resume_download(updater, latches, status);
    } else {
      start_update_run(updater, M::Game, latches);
    }
    // The pause mark must go as soon as the download is taken up again, not when it ends. After a
    // cancel it was never set.
    EXPECT_FALSE(status.download_paused);
    for (int i = 0; i < 3000 && !update_run_finished(updater.state.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(updater.state.load(), S::UpdateDone) << updater.update_error();
    carry_out(react_to_updater(updater.state.load(), M::Game, false, latches), updater, options, latches, status,
              running);
    EXPECT_EQ(status.status_line, launcher_messages::game_up_to_date);
    const std::string log = test::read_file(log_file_path(launcher.path()));
    EXPECT_NE(log.find("download stopped by the player"), std::string::npos) << log;
    // Reaching UpdateDone alone would not tell a continued download from one begun afresh; this
    // line in the log does.
    EXPECT_NE(log.find("resuming download at "), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(launcher / "orvale"));
  }
}

TEST_F(CarryOut, ACancelledLauncherUpdateIsPutOffForTheRun) {
  updater.start_update(M::Launcher);  // no manifest: the run ends at once, as a stopped one would
  wait_until_finished();
  latch_state.self_update_allowed = true;
  // Set by hand in place of a player's cancel. With no stop set, the same reaction shows the
  // failure sentence and a warning.
  latch_state.stop = DownloadStop::Cancel;
  ui.launcher_update_offered = true;
  carry_out(R::LauncherUpdateFailed, updater, options, latch_state, ui, running);
  EXPECT_EQ(ui.status_line, launcher_messages::launcher_update_put_off);
  EXPECT_FALSE(ui.warning);
  EXPECT_FALSE(latch_state.self_update_allowed);
  // The request is used up with the result it belonged to, so a later failure is not taken for a
  // cancelled run.
  EXPECT_EQ(latch_state.stop, DownloadStop::None);
  // The next check offers nothing more in this run.
  latch_state.check_result_handled = false;
  // An available launcher update is passed in and the check counts as new, so it is the withdrawn
  // permission alone that gives None.
  EXPECT_EQ(react_to_updater(S::CheckDone, M::Launcher, true, latch_state), R::None);
}

TEST_F(CarryOut, AStopThatCameTooLateLeavesTheSuccessAsItIs) {
  test::write_file(game_version_path(folder.path()), "1.5.0\n");
  // The pause was asked for, but the run had already succeeded. The result wins, and the request
  // is still cleared so that it cannot turn the next failure into a pause.
  latch_state.stop = DownloadStop::Pause;
  carry_out(R::GameUpdated, updater, options, latch_state, ui, running);
  EXPECT_EQ(ui.status_line, launcher_messages::game_up_to_date);
  EXPECT_FALSE(ui.download_paused);
  EXPECT_EQ(latch_state.stop, DownloadStop::None);
}

TEST(FailureSentence, TheSameDamagedDownloadTwiceInARowPointsAtTheServer) {
  const std::string damaged = update_messages::download_damaged;
  const std::string interrupted = "The download was interrupted.";
  const std::string again = launcher_messages::download_damaged_again;
  // Each row is one failed run in order, with the error it gave and the sentence the player should
  // see.
  const struct {
    std::string error;
    std::string shown;
  } runs[] = {
      {damaged, damaged},         {damaged, again},           {damaged, again},
      {interrupted, interrupted}, {interrupted, interrupted},  // only a damaged file says more the second time
      {damaged, damaged},                                      // not in a row any more
  };
  // One status serves all the runs because failure_sentence remembers the previous failure in it.
  // The two interruptions replace the damaged download as the last failure, so the final row gets
  // the first sentence again.
  WindowStatus status;
  for (const auto& run : runs) EXPECT_EQ(failure_sentence(run.error, status), run.shown) << run.error;
}

}  // namespace
}  // namespace orvale
