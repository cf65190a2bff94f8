#pragma once
#include <cstdint>
#include <string>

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

  bool headless() const { return check_requested || update_requested; }
};

}  // namespace orvale
