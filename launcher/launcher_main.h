#pragma once

namespace orvale {

// The whole program: the options, the paths, the log and the first clean-up, then the headless
// run, the smoke test or the window. Returns an exit code (launcher/exit_codes.h).
int launcher_main(int argc, char** argv);

}  // namespace orvale
