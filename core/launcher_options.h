#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/native_string.h"
#include "core/version.h"

namespace orvale {

// What the command line asked for; every layer may read it, only the entry point fills it.
struct LauncherOptions {
  bool smoke_test = false;
  bool check_requested = false;
  bool update_requested = false;
  bool started_after_update = false;
  std::string update_url{default_manifest_url};
  NativeString screenshot_path;
  int32_t start_tab = 0;
  // "--channel=NAME": the update channel to follow from now on; checked and kept when the run starts.
  std::optional<std::string> channel;
  bool help_requested = false;     // "--help": print the usage and exit
  bool version_requested = false;  // "--version": print the version and exit
  bool verify_requested = false;   // "--verify": check the installed game files, change nothing
  bool repair_requested = false;   // "--repair": the verify, then put right what it found
  // Arguments that match no option, in UTF-8, each once: logged once the log is open.
  std::vector<std::string> ignored_arguments;

  bool headless() const { return check_requested || update_requested || verify_requested || repair_requested; }
};

}  // namespace orvale
