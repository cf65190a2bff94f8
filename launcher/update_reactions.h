#pragma once
#include <string>

#include "update/types.h"

namespace orvale {

struct LauncherOptions;
class Updater;

// The player's pause or cancel of the running download, acted on when its run has ended.
enum class DownloadStop { None, Pause, Cancel };

// What the frame loop remembers between frames about the updater's results.
struct UpdateLatches {
  bool self_update_allowed = false;    // fixed for the run, unless the player puts the update off
  bool check_result_handled = false;   // cleared again by "Check for updates"
  bool update_result_handled = false;  // cleared by every start of a run, and while one runs
  DownloadStop stop = DownloadStop::None;
};

// What the window shows that the frame loop keeps for the whole run.
struct WindowStatus {
  std::string installed_game_version;
  std::string status_line;
  bool warning = false;
  std::string folder_note;
  std::string settings_problem;
  std::string last_check_text;
  bool download_paused = false;          // a stopped download waits for Resume
  std::string last_failure;              // the last failed game run's sentence, and how many
  int same_failures = 0;                 // runs in a row ended with it
  bool launcher_update_offered = false;  // the self-update waits for the player's yes
};

enum class UpdateReaction {
  None,
  StartLauncherUpdate,
  StartGameUpdate,  // a required one, after the check that found it
  GameUpdated,
  GameUpdateFailed,
  LauncherUpdated,  // hand over to the new copy
  LauncherUpdateFailed,
};

// Decides this frame's reaction from the frame's copy of the updater and moves the latches, so each
// finished check or run is acted on exactly once.
UpdateReaction react_to_updater(UpdaterState state, UpdateMode mode, bool launcher_update_available,
                                UpdateLatches& latches, bool game_update_required = false);

// Every run goes through here: a run may end before the next frame sees it downloading, and its
// result must still be acted on rather than taken for the previous run's.
void start_update_run(Updater& updater, UpdateMode mode, UpdateLatches& latches);

// The player's buttons for the running or paused download. Pausing and cancelling keep what has
// come: the next run continues it.
void pause_download(Updater& updater, UpdateLatches& latches);
void resume_download(Updater& updater, UpdateLatches& latches, WindowStatus& status);
void cancel_download(Updater& updater, UpdateLatches& latches, WindowStatus& status);
// "Not now" on the launcher's update: no self-update in this run.
void put_off_launcher_update(UpdateLatches& latches, WindowStatus& status);

// What the status line says for a failed game run: its own sentence, except where the same
// damaged download came twice in a row, which says where the fault seems to be.
std::string failure_sentence(const std::string& error, WindowStatus& status);

// Carries the reaction out: starts the self-update, sets the status line (and logs a failed run),
// or hands over to the new launcher (clearing `running` when that copy started).
void carry_out(UpdateReaction reaction, Updater& updater, const LauncherOptions& options, UpdateLatches& latches,
               WindowStatus& status, bool& running);

}  // namespace orvale
