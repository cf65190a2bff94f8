#pragma once
#include "ui/launcher_ui.h"

namespace orvale {

inline constexpr const char* check_pending = "pending";

// The slider's whole percent for a stored gain: above 1 is full, below 0 (or not a number) is silent.
int volume_slider_value(double gain);

void draw_settings_tab(const UiFrameInputs& inputs, UiState& state, UiContext& context);

}  // namespace orvale
