#include "platform/window_fit.h"

#include <algorithm>
#include <cmath>

namespace orvale::platform {

namespace {

int scaled(int size, float scale) { return static_cast<int>(std::lround(static_cast<float>(size) * scale)); }

bool fits(float scale, const ScreenArea& usable) {
  return scaled(window_base_width, scale) <= usable.width &&
         scaled(window_base_height, scale) + title_bar_allowance <= usable.height;
}

}  // namespace

WindowPlacement fit_window(float wanted_scale, const ScreenArea& usable) {
  WindowPlacement placement;
  placement.scale = std::max(wanted_scale, 1.0f);
  const bool known = usable.width > 0 && usable.height > 0;
  if (known && !fits(placement.scale, usable)) {
    // Quarter steps keep the text on sizes its font draws cleanly.
    float scale = std::floor(placement.scale * 4.0f) / 4.0f;
    while (scale > 1.0f && !fits(scale, usable)) scale -= 0.25f;
    placement.scale = std::max(scale, 1.0f);
  }
  placement.width = scaled(window_base_width, placement.scale);
  placement.height = scaled(window_base_height, placement.scale);
  if (!known) return placement;
  placement.placed = true;
  // Centred; a window larger than the area keeps its top left corner (and title bar) on it.
  placement.x = usable.x + std::max(0, (usable.width - placement.width) / 2);
  const int below_title = usable.height - title_bar_allowance - placement.height;
  placement.y = usable.y + title_bar_allowance + std::max(0, below_title / 2);
  return placement;
}

}  // namespace orvale::platform
