#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/version.h"
#include "platform/native_string.h"

namespace orvale {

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

// Arguments after the program path; later occurrences win, unknown arguments are ignored.
LauncherOptions parse_command_line(const std::vector<NativeString>& arguments);

// The C library's _wtoi: leading blanks, an optional sign, digits up to the first non-digit.
int32_t parse_decimal_like_wtoi(const NativeString& text);

}  // namespace orvale
