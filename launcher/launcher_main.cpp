#include "launcher/launcher_main.h"

#include <cstdio>
#include <utility>

#include "gamefiles/game_folder.h"
#include "input/gamepad_watcher.h"
#include "launcher/cleanup.h"
#include "launcher/exit_codes.h"
#include "launcher/headless_run.h"
#include "launcher/options.h"
#include "launcher/paths.h"
#include "launcher/window_run.h"
#include "log/log.h"
#include "platform/executable_path.h"
#include "settings/settings_file.h"

namespace orvale {

int launcher_main(int argc, char** argv) {
  auto arguments = platform::command_line_arguments(argc, argv);
  LauncherOptions options = arguments ? parse_command_line(*arguments) : LauncherOptions{};
  // Answered before anything else: no log file, no window, no network.
  if (options.help_requested || options.version_requested) {
    std::fputs((options.help_requested ? usage_text() : version_text()).c_str(), stdout);
    std::fflush(stdout);
    return exit_ok;
  }
  LauncherPaths paths = derive_paths(platform::executable_path());
  open_log(paths.log_file);
  for (const std::string& argument : options.ignored_arguments) log_line("ignored unknown option " + argument);
  // A copy just started by a hand-over leaves the old executable's backup alone until it has
  // confirmed that it runs: the old copy puts it back if this one ends first. The old copy takes it
  // itself, or a later pass does.
  if (!options.started_after_update) clean_leftover_backups(paths.launcher_folder);

  if (options.headless()) return run_headless(options, paths);

  SettingsFile settings(paths.settings_file);
  std::filesystem::path game_root = resolve_game_folder(settings, paths.launcher_folder);
  GameFolderCheck game_check = check_game_folder(game_root);
  // A windowed run starts the gamepads after its first frame is on screen, which does not wait
  // for SDL's device scan.
  GamepadWatcher gamepads;

  if (options.smoke_test) {
    gamepads.start();
    std::printf("Orvale Recomp launcher %s OK (controllers=%d, game_files=%d)\n",
                std::string(launcher_version).c_str(), gamepads.connected_count(), game_check.ok ? 1 : 0);
    std::fflush(stdout);
    gamepads.stop();
    return exit_ok;
  }
  platform::WindowClaimOwner claim;
  // Screenshot runs show no window and keep their own rules, as headless runs do. A copy started by
  // a hand-over takes the claim once the old copy, which holds it, has let go (run_windowed).
  if (options.screenshot_path.empty() && !options.started_after_update) {
    platform::ClaimResult result = platform::claim_folder_window(paths.launcher_folder);
    if (result.outcome == platform::ClaimOutcome::HeldElsewhere) {
      log_line(result.brought_forward
                   ? "the launcher is already open in this folder: its window was brought to the front"
                   : "the launcher is already open in this folder");
      return exit_ok;
    }
    claim = std::move(result.claim);
  }
  return run_windowed(options, paths, settings, game_root, game_check, gamepads, std::move(claim));
}

}  // namespace orvale
