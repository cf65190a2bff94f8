/*
 * Gathers what one frame shows from the updater and the installed game, then derives which updates
 * are offered and which are required. The manifest snapshot drives those decisions; fields the
 * frame loop owns, such as the gain, keep their defaults here.
 */
#include "ui/frame_inputs.h"

#include <system_error>

#include "core/launcher_paths.h"
#include "core/version.h"
#include "gamefiles/game_start.h"
#include "update/policy.h"
#include "update/release_selection.h"
#include "update/updater.h"

namespace orvale {

UiFrameInputs compute_frame_inputs(Updater& updater, const LauncherPaths& paths,
                                   const std::string& installed_game_version) {
  UiFrameInputs inputs;
  // The verify test below uses this copy instead of loading again, so it judges the same state the
  // frame shows.
  inputs.updater_state = updater.state.load();
  inputs.update_mode = updater.mode.load();
  inputs.snapshot = updater.manifest_snapshot();
  inputs.check_error = updater.check_error();
  inputs.changelog = updater.changelog_entries();
  inputs.changelog_error = updater.changelog_error();
  inputs.bytes_done = updater.bytes_done.load();
  inputs.bytes_total = updater.bytes_total.load();
  inputs.run_stage = updater.stage.load();
  if (meaning_of(inputs.updater_state).job == JobKind::Verify) {
    inputs.verify_report = updater.verify_report();
    inputs.verify_error = updater.verify_error();
  }
  inputs.installed_game_version = installed_game_version;
  inputs.game_installed = game_executable_present(paths.game_exe);
  inputs.channel = updater.channel();
  // Before there is a manifest, every offered, available and required flag stays false.
  if (inputs.snapshot) {
    const UpdateManifest& manifest = *inputs.snapshot;
    inputs.launcher_update_available = launcher_update_offered(manifest);
    inputs.game_download_offered = manifest.game.has_value();
    // The order matters: manifest.game may only be dereferenced once it is known to hold a value.
    inputs.game_update_available = inputs.game_download_offered &&
                                   game_update_needed(*manifest.game, inputs.game_installed, installed_game_version);
    // Relies on launcher_update_offered being true only when manifest.launcher is present.
    inputs.launcher_update_required = inputs.launcher_update_available &&
                                      update_required(*manifest.launcher, launcher_version);
    // A game that is not installed can be offered but is never required, so a first install is not
    // forced.
    inputs.game_update_required = inputs.game_installed && inputs.game_update_available &&
                                  update_required(*manifest.game, installed_game_version);
  }
  return inputs;
}

}  // namespace orvale
