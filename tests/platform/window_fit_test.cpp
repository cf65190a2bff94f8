// Where the window goes on displays of every size and scale.
#include <gtest/gtest.h>

#include "platform/window_fit.h"

namespace orvale::platform {
namespace {

TEST(WindowFit, TakesTheDisplaysScaleWhereItFitsElseTheLargestQuarterStepThatDoesCentred) {
  const struct {
    const char* display;
    float wanted;
    ScreenArea usable;
    float scale;
    int x, y, width, height;
  } cases[] = {
      {"1280 x 800 at 96 dpi", 1.0f, {0, 0, 1280, 800}, 1.0f, 230, 154, 820, 540},
      {"1920 x 1080 at 144 dpi", 1.5f, {0, 0, 1920, 1080}, 1.5f, 345, 159, 1230, 810},
      {"1920 x 1080 at 192 dpi", 2.0f, {0, 0, 1920, 1080}, 1.75f, 242, 91, 1435, 945},
      {"1280 x 800 at 192 dpi", 2.0f, {0, 0, 1280, 800}, 1.25f, 127, 86, 1025, 675},
      {"1280 x 800 at 144 dpi", 1.5f, {0, 0, 1280, 800}, 1.25f, 127, 86, 1025, 675},
      // A panel of 40 pixels at the top of the second monitor, right of the first.
      {"second monitor with a panel", 1.0f, {1920, 40, 1280, 760}, 1.0f, 2150, 174, 820, 540},
      {"3840 x 2160 at 192 dpi", 2.0f, {0, 0, 3840, 2160}, 2.0f, 1100, 564, 1640, 1080},
      // Smaller than the window at a scale of 1: its top left corner stays on the display.
      {"800 x 600 netbook", 1.0f, {0, 0, 800, 600}, 1.0f, 0, 54, 820, 540},
      {"a scale below 1", 0.5f, {0, 0, 1280, 800}, 1.0f, 230, 154, 820, 540},
  };

  for (const auto& c : cases) {
    const WindowPlacement placement = fit_window(c.wanted, c.usable);
    EXPECT_TRUE(placement.placed) << c.display;
    EXPECT_FLOAT_EQ(placement.scale, c.scale) << c.display;
    EXPECT_EQ(placement.width, c.width) << c.display;
    EXPECT_EQ(placement.height, c.height) << c.display;
    EXPECT_EQ(placement.x, c.x) << c.display;
    EXPECT_EQ(placement.y, c.y) << c.display;
  }
}

TEST(WindowFit, AKnownFrameCountsOnEverySideAndTheWindowIsCentredWithIt) {
  // 1640 x 1080 with the frame does not fit beside a panel; 1435 x 945 does.
  const WindowPlacement placement = fit_window(2.0f, ScreenArea{0, 0, 1500, 1100}, FrameSize{16, 47});
  EXPECT_FLOAT_EQ(placement.scale, 1.75f);
  EXPECT_EQ(placement.width, 1435);
  EXPECT_EQ(placement.height, 945);
  // The frame's corner at (24, 54): the client area 8 pixels in, below the title bar.
  EXPECT_EQ(placement.x, 24 + 8);
  EXPECT_EQ(placement.y, 54 + 39);
}

TEST(WindowFit, AnUnknownDisplayKeepsTheScaleAndLeavesThePlaceToTheSystem) {
  const WindowPlacement placement = fit_window(2.0f, ScreenArea{});
  EXPECT_FALSE(placement.placed);
  EXPECT_FLOAT_EQ(placement.scale, 2.0f);
  EXPECT_EQ(placement.width, 1640);
  EXPECT_EQ(placement.height, 1080);
}

}  // namespace
}  // namespace orvale::platform
