#pragma once
#include "update/types.h"

namespace orvale {

struct LauncherOptions;
struct UiState;
class Updater;

// What the frame loop remembers between frames about the updater's results.
struct UpdateLatches {
  bool self_update_allowed = false;    // fixed for the run
  bool check_result_handled = false;   // cleared again by "Check for updates"
  bool update_result_handled = false;  // cleared while a run downloads or installs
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

// Carries the reaction out: starts the self-update, sets the status line, or hands over to the new
// launcher (clearing `running` when that copy started).
void carry_out(UpdateReaction reaction, Updater& updater, const LauncherOptions& options, UiState& ui,
               bool& running);

}  // namespace orvale
