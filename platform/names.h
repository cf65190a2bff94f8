#pragma once
#include "core/native_string.h"

namespace orvale {

#ifdef _WIN32
inline constexpr const char* game_exe_name = "orvale.exe";
inline constexpr const char* launcher_exe_name = "Launcher.exe";
// This system's key in the manifest's "launchers".
inline constexpr const char* launcher_system_name = "windows";
#else
inline constexpr const char* game_exe_name = "orvale";
inline constexpr const char* launcher_exe_name = "Launcher";
inline constexpr const char* launcher_system_name = "linux";
#endif

// A launcher folder holding this file is a developer's build folder: the launcher there never
// replaces itself, and no install ever writes the name at the top of a launcher folder.
inline constexpr const char* build_folder_marker = "CMakeCache.txt";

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
