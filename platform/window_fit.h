#pragma once

namespace orvale::platform {

// The part of a display a window may cover (without panels and docks), in its coordinates.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the launcher's window goes, and the scale it is drawn at.
struct WindowPlacement {
  float scale = 1.0f;
  bool placed = false;  // false: the window system chooses where
  int x = 0, y = 0;     // the client area's top left corner
  int width = 0, height = 0;
};

// The launcher's client area at a scale of 1.
inline constexpr int window_base_width = 820;
inline constexpr int window_base_height = 540;
// Room kept above the client area for a title bar the system adds, where its size is only known
// once the window is on screen (X11, Wayland).
inline constexpr int title_bar_allowance = 48;

// What the system draws around the client area: its borders left and right together, and its
// title bar and borders top and bottom together.
struct FrameSize {
  int width = 0, height = title_bar_allowance;
};

// The display's scale where the window with its frame fits the usable area, else the largest
// quarter step below it that fits, never below 1; centred in the area. An empty area (unknown)
// keeps the wanted scale and places nothing.
WindowPlacement fit_window(float wanted_scale, const ScreenArea& usable, const FrameSize& frame = {});

}  // namespace orvale::platform
