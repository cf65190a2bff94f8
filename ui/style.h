#pragma once

namespace orvale {

// The launcher's style and colours, applied after the font is loaded and again whenever the
// display's scale changes; every size is multiplied by `scale` (the display's content scale).
void apply_launcher_style(float scale = 1.0f);
// A layout size in the display's pixels.
float px(float size);

}  // namespace orvale
