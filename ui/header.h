#pragma once
#include <string>

namespace orvale {

// "Launcher 1.0.1", then the game's version when known, or a note that it is unknown when the game
// is there at all.
std::string version_line(const std::string& installed_game_version, bool game_installed);

}  // namespace orvale
