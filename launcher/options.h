#pragma once
#include <cstdint>
#include <vector>

#include "core/launcher_options.h"
#include "core/native_string.h"

namespace orvale {

// Arguments after the program path; later occurrences win, unknown arguments are ignored.
LauncherOptions parse_command_line(const std::vector<NativeString>& arguments);

// The C library's _wtoi: leading blanks, an optional sign, digits up to the first non-digit.
int32_t parse_decimal_like_wtoi(const NativeString& text);

}  // namespace orvale
