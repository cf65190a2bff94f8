#pragma once
#include "core/launcher_paths.h"
#include "launcher/options.h"

namespace orvale {

// "--check" / "--update" / "--verify" / "--repair": on the main thread, without a window. Returns an exit code.
int run_headless(const LauncherOptions& options, const LauncherPaths& paths);

}  // namespace orvale
