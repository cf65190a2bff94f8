#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "launcher/options.h"
#include "update/run_context.h"
#include "update/types.h"

namespace orvale {

// Arguments for the freshly installed copy, so it carries on with what this one was doing.
std::vector<NativeString> build_relaunch_arguments(const LauncherOptions& options, bool headless);

// The launcher steps of a headless update run: an exit code when they end the run, nothing when
// the game step should follow.
std::optional<int> run_headless_launcher_update(const UpdateRunContext& run, const UpdaterSnapshot& manifest,
                                                const LauncherOptions& options);

}  // namespace orvale
