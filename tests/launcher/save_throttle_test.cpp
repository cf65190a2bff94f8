// When the frame loop writes the settings file: at once for a click, a few times a second while
// the volume slider is dragged, and always once when it is let go.
#include <gtest/gtest.h>

#include "launcher/save_throttle.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;

// One frame as the loop sees it: at_ms counts from the start of the script, held tells whether the
// slider is down, and saved is the answer expected from due().
struct Frame {
  int at_ms;
  bool changed;
  bool held;
  bool saved;
};

void play(const char* what, std::initializer_list<Frame> frames) {
  SaveThrottle throttle(250ms);
  // Starting an hour past the clock's epoch keeps the frames away from a default time_point.
  const auto start = SaveThrottle::Clock::time_point{} + 1h;
  for (const Frame& f : frames) {
    const auto now = start + std::chrono::milliseconds(f.at_ms);
    const bool due = throttle.due(now, f.changed, f.held);
    EXPECT_EQ(due, f.saved) << what << " at " << f.at_ms << " ms";
    // Only a real write is reported back, so the interval runs from write to write: in the long
    // drag the write at 250 makes 300 wait and 500 due.
    if (due) throttle.saved(now);
  }
  EXPECT_FALSE(throttle.pending()) << what << ": a change was never written";
}

TEST(SaveThrottle, FollowTheClicksAndTheSlider) {
  play("a checkbox", {{0, true, false, true}, {16, false, false, false}});
  play("two checkboxes in a row", {{0, true, false, true}, {16, true, false, true}});
  play("a click on the slider", {{0, true, true, true}, {16, false, false, false}});
  play("a long drag", {{0, true, true, true},
                       {16, true, true, false},
                       {100, true, true, false},
                       {249, true, true, false},
                       {250, true, true, true},
                       {300, true, true, false},
                       {500, true, true, true},
                       {516, true, true, false},
                       {530, false, false, true}});  // let go: the last value is written
  play("held still after a write", {{0, true, true, true}, {300, false, true, false}, {320, false, false, false}});
  // The change at 10 falls inside the 250 ms after the write at 0 and waits; letting go at 20
  // writes it without waiting for the rest.
  play("let go right after a write", {{0, true, true, true}, {10, true, true, false}, {20, false, false, true}});
  play("a slider held without moving",
       {{0, false, true, false}, {400, false, true, false}, {500, false, false, false}});
}

TEST(SaveThrottle, ADragOfASecondWritesAtMostSixTimes) {
  SaveThrottle throttle(250ms);
  const auto start = SaveThrottle::Clock::time_point{} + 1h;
  int writes = 0;
  // Writes fall at 0, 256, 512 and 768; the next would be due at 1024, but the release frame at
  // 1008 writes first, which makes five.
  for (int ms = 0; ms <= 1008; ms += 16) {
    const auto now = start + std::chrono::milliseconds(ms);
    if (throttle.due(now, true, ms < 1000)) {
      throttle.saved(now);
      ++writes;
    }
  }
  EXPECT_LE(writes, 6);
  EXPECT_GE(writes, 5);
  EXPECT_FALSE(throttle.pending());
}

}  // namespace
}  // namespace orvale
