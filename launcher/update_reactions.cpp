/*
 * Turns the updater's state into what the launcher does next and what its window shows. Each
 * frame, react_to_updater picks a reaction and sets the latches, then carry_out performs it by
 * starting a run, updating the status or handing over. The button functions run between those
 * steps: stopping a running download only leaves a wish in the latches, which carry_out settles
 * once that run's result arrives. Latches and status belong to the caller and must be the same
 * objects from frame to frame.
 */
#include "launcher/update_reactions.h"

#include <utility>

#include "gamefiles/installed_version.h"
#include "launcher/launcher_messages.h"
#include "launcher/options.h"
#include "launcher/relaunch.h"
#include "log/log.h"
#include "update/download.h"
#include "update/policy.h"
#include "update/self_update.h"
#include "update/update_messages.h"
#include "update/updater.h"

namespace orvale {

UpdateReaction react_to_updater(UpdaterState state, UpdateMode mode, bool launcher_update_available,
                                UpdateLatches& latches, bool game_update_required) {
  UpdateReaction reaction = UpdateReaction::None;
  if (check_finished(state) && !latches.check_result_handled) {
    // Set even when nothing is started below, so a finished state that lasts many frames gives one
    // reaction, not one per frame.
    latches.check_result_handled = true;
    // The launcher's own update goes first: with both due, the required game update is not started
    // by this check result.
    if (launcher_update_available && latches.self_update_allowed) {
      reaction = UpdateReaction::StartLauncherUpdate;
    } else if (game_update_required) {
      reaction = UpdateReaction::StartGameUpdate;
    }
  } else if (update_run_finished(state) && !latches.update_result_handled) {
    latches.update_result_handled = true;
    const bool done = !update_run_failed(state);
    if (mode == UpdateMode::Game)
      reaction = done ? UpdateReaction::GameUpdated : UpdateReaction::GameUpdateFailed;
    else
      reaction = done ? UpdateReaction::LauncherUpdated : UpdateReaction::LauncherUpdateFailed;
  }
  // A new run is under way: its result must be acted on when it comes.
  if (update_run_in_progress(state)) latches.update_result_handled = false;
  return reaction;
}

void start_update_run(Updater& updater, UpdateMode mode, UpdateLatches& latches) {
  latches.update_result_handled = false;
  updater.start_update(mode);
}

namespace {

void say_cancelled(UpdateMode mode, UpdateLatches& latches, WindowStatus& status) {
  status.download_paused = false;
  status.warning = false;
  if (mode == UpdateMode::Launcher) {
    // Without this, the next finished check would bring up the update the player has just
    // cancelled.
    put_off_launcher_update(latches, status);
    status.status_line = launcher_messages::launcher_update_put_off;
  } else {
    status.status_line = launcher_messages::download_cancelled;
  }
}

// A run the player stopped ends as a failure of its download: what shows is the pause or the
// cancel, not the failure.
bool settle_stopped_run(UpdateReaction reaction, Updater& updater, UpdateLatches& latches, WindowStatus& status) {
  // Emptied whatever the result: if Pause was clicked but the run still succeeded, a leftover
  // Pause would pass off a later, real failure as a pause.
  const DownloadStop stop = std::exchange(latches.stop, DownloadStop::None);
  const bool failed = reaction == UpdateReaction::GameUpdateFailed || reaction == UpdateReaction::LauncherUpdateFailed;
  if (stop == DownloadStop::None || !failed) return false;
  if (stop == DownloadStop::Pause) {
    status.download_paused = true;
    status.status_line.clear();
  } else {
    say_cancelled(updater.mode.load(), latches, status);
  }
  return true;
}

}  // namespace

std::string failure_sentence(const std::string& error, WindowStatus& status) {
  // Compared before last_failure is overwritten. Errors A, A, B give counts 1, 2, 1; a successful
  // game run resets the count to 0.
  status.same_failures = error == status.last_failure ? status.same_failures + 1 : 1;
  status.last_failure = error;
  if (error == update_messages::download_damaged && status.same_failures >= 2)
    return launcher_messages::download_damaged_again;
  return error;
}

void pause_download(Updater& updater, UpdateLatches& latches) {
  // Only the wish is noted, and only if the updater accepted the stop; download_paused turns true
  // later, in settle_stopped_run.
  if (updater.stop_download()) latches.stop = DownloadStop::Pause;
}

void resume_download(Updater& updater, UpdateLatches& latches, WindowStatus& status) {
  status.download_paused = false;
  status.status_line.clear();
  log_line("download resumed by the player");
  // The mode is still that of the stopped run, so a paused launcher download resumes as one.
  start_update_run(updater, updater.mode.load(), latches);
}

void cancel_download(Updater& updater, UpdateLatches& latches, WindowStatus& status) {
  // A paused download has no run left whose end could settle the cancel, so it is settled here at
  // once.
  if (status.download_paused) {
    say_cancelled(updater.mode.load(), latches, status);
    return;
  }
  if (updater.stop_download()) latches.stop = DownloadStop::Cancel;
}

void put_off_launcher_update(UpdateLatches& latches, WindowStatus& status) {
  // Logged only on the first call, while the permission still stands.
  if (latches.self_update_allowed) log_line("launcher update put off for this run");
  latches.self_update_allowed = false;
  status.launcher_update_offered = false;
}

void carry_out(UpdateReaction reaction, Updater& updater, const LauncherOptions& options, UpdateLatches& latches,
               WindowStatus& ui, bool& running) {
  // Only results of a run may reach settle_stopped_run, since it empties the stop wish: letting
  // None through would lose a Pause on the next frame, before its run had ended.
  if (reaction != UpdateReaction::None && reaction != UpdateReaction::StartLauncherUpdate &&
      reaction != UpdateReaction::StartGameUpdate && settle_stopped_run(reaction, updater, latches, ui))
    return;
  switch (reaction) {
    case UpdateReaction::None:
      return;
    case UpdateReaction::StartLauncherUpdate: start_update_run(updater, UpdateMode::Launcher, latches); return;
    case UpdateReaction::StartGameUpdate:
      log_line("required game update started");
      ui.status_line.clear();
      start_update_run(updater, UpdateMode::Game, latches);
      return;
    case UpdateReaction::GameUpdated:
      ui.last_failure.clear();
      ui.same_failures = 0;
      ui.installed_game_version = read_installed_game_version(updater.launcher_folder());
      ui.status_line = launcher_messages::game_up_to_date;
      ui.warning = false;
      return;
    case UpdateReaction::GameUpdateFailed: {
      // Logged as it came, even where failure_sentence shows another text.
      const std::string error = updater.update_error();
      ui.status_line = failure_sentence(error, ui);
      ui.warning = true;
      log_line("game update failed: " + error);
      return;
    }
    case UpdateReaction::LauncherUpdated: {
      std::string message;
      if (hand_over_to_new_launcher(updater.launcher_folder(), updater.take_hand_over(),
                                    build_relaunch_arguments(options, false), message)) {
        // Ends the frame loop; if the hand-over fails, this copy keeps running and shows the
        // message.
        running = false;
        return;
      }
      ui.status_line = message;
      ui.warning = true;
      return;
    }
    case UpdateReaction::LauncherUpdateFailed: {
      const std::string error = updater.update_error();
      ui.status_line = launcher_messages::launcher_update_failed + error;
      ui.warning = true;
      log_line("launcher update failed: " + error);
      return;
    }
  }
}

}  // namespace orvale
