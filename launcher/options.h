#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/launcher_options.h"
#include "core/native_string.h"

namespace orvale {

// Arguments after the program path; later occurrences win, unknown arguments are ignored (and kept
// in `ignored_arguments` for the log).
LauncherOptions parse_command_line(const std::vector<NativeString>& arguments);

// What "--help" and "--version" print, each ending in a line break. The version is followed by a line
// per trusted update key ("update key DB41B8B78B233FB2"), or "updates not signed".
std::string usage_text();
std::string version_text();

// The C library's _wtoi: leading blanks, an optional sign, digits up to the first non-digit.
int32_t parse_decimal_like_wtoi(const NativeString& text);

}  // namespace orvale
