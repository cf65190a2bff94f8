#pragma once
// The launcher window's size on Windows: its 820 × 540 layout times the scale of the monitor it is
// on, as the content scale gives it on Linux, within the monitor's usable area.
#include <windows.h>

#include "platform/window_fit.h"

namespace orvale::platform {

inline constexpr int base_client_width = 820;
inline constexpr int base_client_height = 540;
inline constexpr UINT base_dpi = 96;  // the DPI of a scale of 1
inline constexpr DWORD window_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The DPI of the monitor the window is on (the system's where Windows cannot tell them apart).
UINT window_dpi(HWND window);

// The client area at `scale`.
SIZE client_size(float scale);
// The whole window around the client area at `scale`, with the frame Windows draws at `dpi`.
SIZE outer_size(float scale, UINT dpi);

// The DPI's own scale (1.5 at 144), within the bounds of the content scale on Linux (1 to 4).
float scale_for_dpi(UINT dpi);

// The scale for a monitor of `dpi` whose usable area (without the taskbar) is `usable`: the DPI's
// own, lowered to the next quarter below while the window would not fit, never below 1 (the rule of
// platform/window_fit.h, with the frame Windows draws at that DPI).
float fitted_scale(UINT dpi, const RECT& usable);
// Where the window's top left corner goes for it to stand centred in `usable` at that scale.
POINT centred_origin(UINT dpi, const RECT& usable);

// The monitor's area without the taskbar and docked bars.
RECT usable_area(HMONITOR monitor);

// Where a window of `size` whose top-left corner should be at `origin` goes: moved inside
// `usable` as far as it fits.
POINT placed_origin(POINT origin, SIZE size, const RECT& usable);

}  // namespace orvale::platform
