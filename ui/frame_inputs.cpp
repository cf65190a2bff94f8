#include <system_error>

#include "core/launcher_paths.h"
#include "core/version.h"
#include "ui/launcher_ui.h"
#include "update/updater.h"
#include "update/version.h"

namespace orvale {

UiFrameInputs compute_frame_inputs(Updater& updater, const LauncherPaths& paths,
                                   const std::string& installed_game_version) {
  UiFrameInputs inputs;
  inputs.updater_state = updater.state.load();
  inputs.update_mode = updater.mode.load();
  inputs.snapshot = updater.manifest_snapshot();
  std::error_code ignored;
  inputs.game_installed = std::filesystem::exists(paths.game_exe, ignored);
  if (inputs.snapshot) {
    const UpdateManifest& manifest = *inputs.snapshot;
    inputs.launcher_update_available =
        manifest.launcher && is_newer_version(manifest.launcher->version, launcher_version);
    inputs.game_download_offered = manifest.game.has_value();
    inputs.game_update_available =
        inputs.game_download_offered &&
        (!inputs.game_installed || is_newer_version(manifest.game->version, installed_game_version));
  }
  return inputs;
}

}  // namespace orvale
