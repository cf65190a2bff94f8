#pragma once
#include "core/native_string.h"

namespace orvale {

#ifdef _WIN32
inline constexpr const char* game_exe_name = "orvale.exe";
inline constexpr const char* launcher_exe_name = "Launcher.exe";
#else
inline constexpr const char* game_exe_name = "orvale";
inline constexpr const char* launcher_exe_name = "Launcher";
#endif

namespace platform {

// How this platform's file systems treat names: which units separate the components of a path,
// and whether two names that differ only in letter case name the same file.
#ifdef _WIN32
inline constexpr bool names_ignore_case = true;
constexpr bool is_path_separator(NativeString::value_type unit) { return unit == L'/' || unit == L'\\'; }
#else
inline constexpr bool names_ignore_case = false;
constexpr bool is_path_separator(NativeString::value_type unit) { return unit == '/'; }
#endif

}  // namespace platform

}  // namespace orvale
