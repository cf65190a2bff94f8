/*
 * Gives the file names of the game and launcher programs, ending in .exe only on Windows.
 */
#pragma once

namespace orvale {

#ifdef _WIN32
inline constexpr const char* game_exe_name = "orvale.exe";
inline constexpr const char* launcher_exe_name = "Launcher.exe";
#else
inline constexpr const char* game_exe_name = "orvale";
inline constexpr const char* launcher_exe_name = "Launcher";
#endif

}  // namespace orvale
