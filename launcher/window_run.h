#pragma once
#include <filesystem>

#include "core/launcher_paths.h"
#include "launcher/options.h"
#include "platform/window_claim.h"

namespace orvale {

class SettingsFile;
class GamepadWatcher;
struct GameFolderCheck;

// The window and its frame loop. Returns 0, or 1 when no renderer can be made. With a claim, a later
// start in the same folder brings this window to the front.
int run_windowed(const LauncherOptions& options, const LauncherPaths& paths, SettingsFile& settings,
                 std::filesystem::path& game_root, GameFolderCheck& game_check, GamepadWatcher& gamepads,
                 platform::WindowClaimOwner claim);

}  // namespace orvale
