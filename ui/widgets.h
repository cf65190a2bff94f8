#pragma once
#include <string_view>

#include "imgui.h"

namespace orvale {

// Sizes at a display scale of 1; px() turns them into the display's pixels.
inline constexpr ImVec2 action_button_size{260.0f, 56.0f};
inline constexpr float control_width = 260.0f;  // progress bar and volume slider
inline constexpr float title_font_size = 30.0f;
inline constexpr float changelog_title_font_size = 20.0f;

// An invisible item of zero width: the layout's vertical rhythm.
void spacer(float height);
void coloured_text(const ImVec4& colour, std::string_view text);
void muted_text(std::string_view text);
// Wrapped at the right edge of the panel.
void wrapped_text(const ImVec4& colour, std::string_view text);
// The big green button; returns true when pressed.
bool action_button(const char* label, bool enabled);

}  // namespace orvale
