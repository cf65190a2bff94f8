#include "launcher/update_reactions.h"

#include "gamefiles/installed_version.h"
#include "launcher/options.h"
#include "launcher/relaunch.h"
#include "ui/launcher_ui.h"
#include "update/self_update.h"
#include "update/updater.h"
#include "update/policy.h"

namespace orvale {

UpdateReaction react_to_updater(UpdaterState state, UpdateMode mode, bool launcher_update_available,
                                UpdateLatches& latches) {
  UpdateReaction reaction = UpdateReaction::None;
  if (state == UpdaterState::CheckDone && !latches.check_result_handled) {
    latches.check_result_handled = true;
    if (launcher_update_available && latches.self_update_allowed) reaction = UpdateReaction::StartLauncherUpdate;
  } else if ((state == UpdaterState::UpdateDone || state == UpdaterState::UpdateFailed) &&
             !latches.update_result_handled) {
    latches.update_result_handled = true;
    const bool done = state == UpdaterState::UpdateDone;
    if (mode == UpdateMode::Game)
      reaction = done ? UpdateReaction::GameUpdated : UpdateReaction::GameUpdateFailed;
    else
      reaction = done ? UpdateReaction::LauncherUpdated : UpdateReaction::LauncherUpdateFailed;
  }
  // A new run is under way: its result must be acted on when it comes.
  if (update_run_in_progress(state)) latches.update_result_handled = false;
  return reaction;
}

void carry_out(UpdateReaction reaction, Updater& updater, const LauncherOptions& options, UiState& ui,
               bool& running) {
  switch (reaction) {
    case UpdateReaction::None:
      return;
    case UpdateReaction::StartLauncherUpdate:
      updater.start_update(UpdateMode::Launcher);
      return;
    case UpdateReaction::GameUpdated:
      ui.installed_game_version = read_installed_game_version(updater.launcher_folder());
      ui.status_line = "The game is up to date.";
      ui.warning = false;
      return;
    case UpdateReaction::GameUpdateFailed:
      ui.status_line = updater.update_error();
      ui.warning = true;
      return;
    case UpdateReaction::LauncherUpdated: {
      std::string message;
      if (start_new_launcher(updater.launcher_folder(), build_relaunch_arguments(options, false), message)) {
        running = false;
        return;
      }
      ui.status_line = message;
      ui.warning = true;
      return;
    }
    case UpdateReaction::LauncherUpdateFailed:
      ui.status_line = "Couldn't update the launcher: " + updater.update_error();
      ui.warning = true;
      return;
  }
}

}  // namespace orvale
