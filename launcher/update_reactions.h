#pragma once
#include <string>

#include "update/types.h"

namespace orvale {

struct LauncherOptions;
class Updater;

// What the frame loop remembers between frames about the updater's results.
struct UpdateLatches {
  bool self_update_allowed = false;    // fixed for the run
  bool check_result_handled = false;   // cleared again by "Check for updates"
  bool update_result_handled = false;  // cleared by every start of a run, and while one runs
};

// What the window shows that the frame loop keeps for the whole run.
struct WindowStatus {
  std::string installed_game_version;
  std::string status_line;
  bool warning = false;
  std::string folder_note;
  std::string settings_problem;
  std::string last_check_text;
};

enum class UpdateReaction {
  None,
  StartLauncherUpdate,
  GameUpdated,
  GameUpdateFailed,
  LauncherUpdated,  // hand over to the new copy
  LauncherUpdateFailed,
};

// Decides this frame's reaction from the frame's copy of the updater and moves the latches, so each
// finished check or run is acted on exactly once.
UpdateReaction react_to_updater(UpdaterState state, UpdateMode mode, bool launcher_update_available,
                                UpdateLatches& latches);

// Every run goes through here: a run may end before the next frame sees it downloading, and its
// result must still be acted on rather than taken for the previous run's.
void start_update_run(Updater& updater, UpdateMode mode, UpdateLatches& latches);

// Carries the reaction out: starts the self-update, sets the status line (and logs a failed run),
// or hands over to the new launcher (clearing `running` when that copy started).
void carry_out(UpdateReaction reaction, Updater& updater, const LauncherOptions& options, UpdateLatches& latches,
               WindowStatus& status, bool& running);

}  // namespace orvale
