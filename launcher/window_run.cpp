#include "launcher/exit_codes.h"
#include "input/gamepad_watcher.h"
#include "launcher/runs.h"

namespace orvale {

// Placeholder until the window lands: a plain start ends after the start-up steps.
int run_windowed(const LauncherOptions&, const LauncherPaths&, SettingsFile&, std::filesystem::path&,
                 GameFolderCheck&, GamepadWatcher& gamepads) {
  gamepads.stop();
  return exit_ok;
}

}  // namespace orvale
