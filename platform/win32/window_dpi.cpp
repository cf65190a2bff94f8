/*
 * Works out window sizes and positions from a DPI and a monitor's usable rectangle. A DPI becomes
 * a clamped scale, the scale a client size, and the frame Windows draws at that DPI goes around
 * it. The scale and the origin come from the same fit_window inputs, so the two belong together.
 * The only state kept is the table of looked-up user32 functions.
 */
#include "platform/win32/window_dpi.h"

#include <imgui_impl_win32.h>

#include <algorithm>
#include <cmath>

namespace orvale::platform {

namespace {

constexpr float min_scale = 1.0f;
constexpr float max_scale = 4.0f;

// Windows 10 (1607) and later; looked up when first needed, so that the launcher still starts on
// the older systems its manifest names.
struct DpiCalls {
  UINT(WINAPI* dpi_for_window)(HWND) = nullptr;
  BOOL(WINAPI* adjust_for_dpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

// Filled once, on the first call; a function user32 lacks stays null, so test each pointer before
// calling it.
const DpiCalls& dpi_calls() {
  static const DpiCalls calls = [] {
    DpiCalls found;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      found.dpi_for_window = reinterpret_cast<decltype(found.dpi_for_window)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
      found.adjust_for_dpi = reinterpret_cast<decltype(found.adjust_for_dpi)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    }
    return found;
  }();
  return calls;
}

ScreenArea area_of(const RECT& rect) { return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}; }

// The empty rectangle grows outwards by the frame's edges, so its extent is the frame's total
// thickness; without the per-DPI call, `dpi` has no effect.
SIZE frame_size(UINT dpi) {
  RECT frame = {0, 0, 0, 0};
  if (dpi_calls().adjust_for_dpi)
    dpi_calls().adjust_for_dpi(&frame, window_style, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&frame, window_style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

UINT window_dpi(HWND window) {
  if (dpi_calls().dpi_for_window)
    if (const UINT dpi = dpi_calls().dpi_for_window(window); dpi > 0) return dpi;
  // Windows 8.1 answers per monitor, older systems with the one system DPI.
  return static_cast<UINT>(std::lround(static_cast<float>(base_dpi) * ImGui_ImplWin32_GetDpiScaleForHwnd(window)));
}

SIZE client_size(float scale) {
  return {static_cast<LONG>(std::lround(base_client_width * scale)),
          static_cast<LONG>(std::lround(base_client_height * scale))};
}

SIZE outer_size(float scale, UINT dpi) {
  const SIZE client = client_size(scale);
  const SIZE frame = frame_size(dpi);
  return {client.cx + frame.cx, client.cy + frame.cy};
}

float scale_for_dpi(UINT dpi) {
  return std::clamp(static_cast<float>(dpi) / static_cast<float>(base_dpi), min_scale, max_scale);
}

float fitted_scale(UINT dpi, const RECT& usable) {
  const SIZE frame = frame_size(dpi);
  return fit_window(scale_for_dpi(dpi), area_of(usable), FrameSize{frame.cx, frame.cy}).scale;
}

// Takes the bottom border to be as thick as a side: with a frame 16 wide and 39 high, the corner
// lies 8 left of the client area and 39 - 8 = 31 above it.
POINT centred_origin(UINT dpi, const RECT& usable) {
  const SIZE frame = frame_size(dpi);
  const WindowPlacement placement = fit_window(scale_for_dpi(dpi), area_of(usable), FrameSize{frame.cx, frame.cy});
  // The rule places the client area; the window's corner is its frame's.
  return {placement.x - frame.cx / 2, placement.y - (frame.cy - frame.cx / 2)};
}

RECT usable_area(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is set first.
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return work;
  return {0, 0, base_client_width, base_client_height};
}

// The inner max keeps clamp's upper bound from falling under its lower one: a window 2000 wide in
// 0 to 1920 gets 0, not -80, and overhangs on the right.
POINT placed_origin(POINT origin, SIZE size, const RECT& usable) {
  return {std::clamp(origin.x, usable.left, std::max(usable.left, usable.right - size.cx)),
          std::clamp(origin.y, usable.top, std::max(usable.top, usable.bottom - size.cy))};
}

}  // namespace orvale::platform
