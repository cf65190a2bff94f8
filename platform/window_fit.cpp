#include "platform/window_fit.h"

#include <algorithm>
#include <cmath>

namespace orvale::platform {

namespace {

int scaled(int size, float scale) { return static_cast<int>(std::lround(static_cast<float>(size) * scale)); }

bool fits(float scale, const ScreenArea& usable, const FrameSize& frame) {
  return scaled(window_base_width, scale) + frame.width <= usable.width &&
         scaled(window_base_height, scale) + frame.height <= usable.height;
}

}  // namespace

WindowPlacement fit_window(float wanted_scale, const ScreenArea& usable, const FrameSize& frame) {
  WindowPlacement placement;
  placement.scale = std::max(wanted_scale, 1.0f);
  const bool known = usable.width > 0 && usable.height > 0;
  if (known && !fits(placement.scale, usable, frame)) {
    // Quarter steps keep the text on sizes its font draws cleanly.
    float scale = std::floor(placement.scale * 4.0f) / 4.0f;
    while (scale > 1.0f && !fits(scale, usable, frame)) scale -= 0.25f;
    placement.scale = std::max(scale, 1.0f);
  }
  placement.width = scaled(window_base_width, placement.scale);
  placement.height = scaled(window_base_height, placement.scale);
  if (!known) return placement;
  placement.placed = true;
  // Centred with its frame (the side borders alike, the title bar on top); a window larger than the
  // area keeps its top left corner, and so its title bar, on it.
  const int side = frame.width / 2;
  placement.x = usable.x + std::max(0, (usable.width - frame.width - placement.width) / 2) + side;
  placement.y = usable.y + std::max(0, (usable.height - frame.height - placement.height) / 2) + frame.height - side;
  return placement;
}

}  // namespace orvale::platform
