#include "launcher/exit_codes.h"
#include "launcher/runs.h"

namespace orvale {

// Placeholder until the update service lands: the check and update runs do nothing yet.
int run_headless(const LauncherOptions&, const LauncherPaths&) { return exit_ok; }

}  // namespace orvale
