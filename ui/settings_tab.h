#pragma once
#include "ui/launcher_ui.h"

namespace orvale {

inline constexpr const char* check_pending = "pending";

// The slider's whole percent for a stored gain: above 1 is full, below 0 (or not a number) is silent.
int volume_slider_value(double gain);

// The Left and Right arrows on the focused slider move it by this many percent.
inline constexpr int volume_step = 5;

// Typed input is held to the slider's range as well: 250 stores 1.00, not 2.50.
double gain_for_percent(int percent);

void draw_settings_tab(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests);

}  // namespace orvale
