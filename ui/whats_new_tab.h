/*
 * Declares the What's new tab, drawn from one frame's inputs.
 */
#pragma once
#include "ui/launcher_ui.h"

namespace orvale {

void draw_whats_new_tab(const UiFrameInputs& inputs);

}  // namespace orvale
