#pragma once
#include <string>

#include "ui/frame_inputs.h"

namespace orvale {

// "Launcher 1.0.1", then the game's version when known, or a note that it is unknown when the game
// is there at all.
std::string version_line(const std::string& installed_game_version, bool game_installed);

// The title and the version line above the tabs.
void draw_header(const UiFrameInputs& inputs);

}  // namespace orvale
