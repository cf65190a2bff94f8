#pragma once
#include "imgui.h"

namespace orvale::colours {

inline constexpr ImVec4 muted{0.60f, 0.64f, 0.69f, 1.0f};
inline constexpr ImVec4 success{0.29f, 0.78f, 0.47f, 1.0f};
inline constexpr ImVec4 warning{0.95f, 0.70f, 0.32f, 1.0f};
inline constexpr ImVec4 action_button{0.16f, 0.58f, 0.33f, 1.0f};
inline constexpr ImVec4 action_button_hovered{0.20f, 0.66f, 0.39f, 1.0f};
inline constexpr ImVec4 action_button_pressed{0.13f, 0.50f, 0.28f, 1.0f};
inline constexpr ImVec4 transparent{0.0f, 0.0f, 0.0f, 0.0f};

// The renderer clears with this too, so the panel's edges never show.
inline constexpr ImVec4 window_background{0.075f, 0.085f, 0.10f, 1.0f};

}  // namespace orvale::colours
