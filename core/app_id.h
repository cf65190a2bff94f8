#pragma once

namespace orvale {

// The desktop's name for the launcher: the window's app id (Wayland) and class (X11), and the name
// of its .desktop file and icon, so the desktop shows the window under the launcher's entry.
inline constexpr const char* app_id = ORVALE_APP_ID;

}  // namespace orvale
