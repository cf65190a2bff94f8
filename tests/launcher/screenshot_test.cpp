/*
 * Drives screenshot_step frame by frame with made-up updater states and checks on which frame it
 * asks for the picture, then checks the bytes that write_bmp puts on disk. Each readiness case is
 * a function from frame number to inputs; capture_frame feeds it to screenshot_step with one
 * FrameCounters, which carries the count and the settled frame from one call to the next. Frames
 * therefore have to be fed in order, starting at 1 with fresh counters. The BMP tests read the
 * file back whole and compare it at fixed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "launcher/screenshot.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

using S = UpdaterState;

// Runs frames until the step asks for the picture; the frame number it asked at, or 0.
int capture_frame(const std::function<ScreenshotInputs(int frame)>& inputs_at, FrameCounters& counters,
                  int limit = 1000) {
  // Frames count from 1 to match frame_counter after the first step. The loop stops at the first
  // capture, so the counter then equals the returned frame; the default limit of 1000 leaves room
  // for the slowest case, 901.
  for (int frame = 1; frame <= limit; ++frame)
    if (screenshot_step(counters, inputs_at(frame))) return frame;
  return 0;
}

// The frame's copy of the state lags one frame behind the live one, as when the check ends in the
// middle of a frame. With settle_frame 30, frame 30 has live_state CheckDone but frame_state
// Checking; from frame 31 both agree.
ScreenshotInputs settled_from(int frame, int settle_frame, S after = S::CheckDone) {
  ScreenshotInputs in;
  in.screenshot_run = true;
  in.live_state = frame >= settle_frame ? after : S::Checking;
  in.frame_state = frame > settle_frame ? after : S::Checking;
  return in;
}

struct ReadinessCase {
  const char* name;
  std::function<ScreenshotInputs(int)> inputs;
  int expected_frame;
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const ReadinessCase& c, std::ostream* os) { *os << c.name; }

class ScreenshotReadiness : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(ScreenshotReadiness, CapturesAtTheExpectedFrame) {
  FrameCounters counters;
  EXPECT_EQ(capture_frame(GetParam().inputs, counters), GetParam().expected_frame);
  // The step counts the capturing frame too, and counts each frame once.
  EXPECT_EQ(counters.frame_counter, GetParam().expected_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotReadiness,
    ::testing::Values(
        // A check over at once still waits for frame 21.
        ReadinessCase{"early_check", [](int f) { return settled_from(f, 1); }, 21},
        // Over at frame 30: ready once more than five frames have passed since.
        ReadinessCase{"late_check", [](int f) { return settled_from(f, 30); }, 36},
        ReadinessCase{"any_state_but_checking_settles", [](int f) { return settled_from(f, 40, S::Idle); }, 46},
        ReadinessCase{"check_never_ends", [](int f) { return settled_from(f, 100000); }, 901},
        ReadinessCase{"download_never_ends",
                      [](int f) {
                        ScreenshotInputs in = settled_from(f, 1);
                        // Downloading is not Checking, so the check counts as settled from frame
                        // 1, yet the busy state holds the picture back until the step gives up
                        // waiting at frame 901.
                        in.frame_state = in.live_state = S::Downloading;
                        return in;
                      },
                      901},
        ReadinessCase{"install_blocks_then_done",
                      [](int f) {
                        ScreenshotInputs in = settled_from(f, 1);
                        // By frame 50 the waits for frame 21 and for five frames after settling
                        // are long over, so the picture comes on the very frame the install ends.
                        in.frame_state = in.live_state = f < 50 ? S::Installing : S::UpdateDone;
                        return in;
                      },
                      50},
        // A due self-update: no picture until it failed or was handed over.
        ReadinessCase{"self_update_due_fails_at_61",
                      [](int f) {
                        ScreenshotInputs in = settled_from(f, 1);
                        in.launcher_update_available = in.self_update_allowed = true;
                        // Frame 1 keeps the finished check from settled_from; frames 2 to 60
                        // download, and the failure at frame 61 releases the picture on that same
                        // frame.
                        if (f > 1) in.frame_state = in.live_state = f < 61 ? S::Downloading : S::UpdateFailed;
                        return in;
                      },
                      61},
        ReadinessCase{"self_update_due_handed_over",
                      [](int f) {
                        ScreenshotInputs in = settled_from(f, 1);
                        in.launcher_update_available = in.self_update_allowed = true;
                        in.frame_state = in.live_state = S::UpdateDone;
                        // UpdateDone alone is not enough while a self-update is due: the state is
                        // the same from frame 1, and the picture waits for the handled flag to
                        // turn true at frame 70.
                        in.update_result_handled = f >= 70;
                        return in;
                      },
                      70},
        ReadinessCase{"self_update_due_never_settles",
                      [](int f) {
                        ScreenshotInputs in = settled_from(f, 1);
                        // The state stays at CheckDone as if the due update had never started, so
                        // neither a failure nor a hand-over comes and the frame limit decides.
                        in.launcher_update_available = in.self_update_allowed = true;
                        return in;
                      },
                      901},
        // Without permission to update itself the plain rule holds.
        ReadinessCase{"self_update_not_allowed",
                      [](int f) {
                        ScreenshotInputs in = settled_from(f, 1);
                        in.launcher_update_available = true;
                        return in;
                      },
                      21}),
    [](const ::testing::TestParamInfo<ReadinessCase>& test_info) { return std::string(test_info.param.name); });

// The two states disagree on purpose: if the step looked at frame_state, check_done_frame would
// not become 1 on the first call.
TEST(ScreenshotStep, SettledFrameComesFromTheLiveStateNotTheFramesCopy) {
  FrameCounters counters;
  ScreenshotInputs in;
  in.screenshot_run = true;
  in.frame_state = S::Checking;
  in.live_state = S::CheckDone;
  screenshot_step(counters, in);
  EXPECT_EQ(counters.check_done_frame, 1);
  in.live_state = S::Checking;  // a later "Check for updates" does not move it
  screenshot_step(counters, in);
  EXPECT_EQ(counters.check_done_frame, 1);
}

// The limit of 2000 goes well past frame 901, where a screenshot run would capture whatever the
// state. The settled frame is still recorded, so the counters work the same in both kinds of run.
TEST(ScreenshotStep, PlainRunCountsFramesAndNeverCaptures) {
  FrameCounters counters;
  EXPECT_EQ(capture_frame([](int f) {
              ScreenshotInputs in = settled_from(f, 1);
              in.screenshot_run = false;
              return in;
            },
                          counters, 2000),
            0);
  EXPECT_EQ(counters.frame_counter, 2000);
  EXPECT_EQ(counters.check_done_frame, 1);
}

// Copies the bytes because header fields sit at unaligned offsets such as 2 and 10. The value
// comes out in the host's byte order, so the expected numbers hold on a little-endian machine.
uint32_t u32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

uint16_t u16(const std::string& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

TEST(WriteBmp, WindowSizedPictureHasTheExactHeaders) {
  test::TempDir dir;
  std::vector<uint8_t> pixels(820 * 540 * 4, 0x40);
  ASSERT_TRUE(write_bmp(dir / "shot.bmp", 820, 540, pixels));
  const std::string b = test::read_file(dir / "shot.bmp");
  // 820 * 540 * 4 = 1771200 bytes of pixels plus 54 bytes of headers (14 for the file, 40 for the
  // picture).
  ASSERT_EQ(b.size(), 1771254u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(u32(b, 2), 1771254u);
  EXPECT_EQ(u32(b, 6), 0u);
  EXPECT_EQ(u32(b, 10), 54u);
  EXPECT_EQ(u32(b, 14), 40u);
  EXPECT_EQ(static_cast<int32_t>(u32(b, 18)), 820);
  // A negative height marks the rows as stored from the top down, so they need no flipping.
  EXPECT_EQ(static_cast<int32_t>(u32(b, 22)), -540);
  EXPECT_EQ(u16(b, 26), 1);
  EXPECT_EQ(u16(b, 28), 32);
  // The six remaining 32-bit header fields, at offsets 30 to 50, are all zero; zero in the first
  // means uncompressed.
  for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(u32(b, at), 0u) << "offset " << at;
}

TEST(WriteBmp, PixelsAreBgraTopDownWithOpaqueAlpha) {
  test::TempDir dir;
  // 2 x 2: top row red, green; bottom row blue, white; the source alpha is ignored.
  const std::vector<uint8_t> rgba = {255, 0, 0, 7, 0, 255, 0, 0, 0, 0, 255, 128, 255, 255, 255, 1};
  ASSERT_TRUE(write_bmp(dir / "p.bmp", 2, 2, rgba));
  const std::string b = test::read_file(dir / "p.bmp");
  ASSERT_EQ(b.size(), 54u + 16u);
  // Red 255, 0, 0 with alpha 7 becomes 0, 0, 255, 255: blue and red change places and alpha is
  // forced to 255. Rows keep their order.
  const std::vector<uint8_t> expected = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), expected);
}

// The buffer holds exactly one pixel, so the first call can fail only for its folder. The second
// needs 8 bytes and gets 4, and must be refused before a file is created. An empty picture is
// refused although its buffer has the matching size.
TEST(WriteBmp, RefusesWhatItCannotWrite) {
  test::TempDir dir;
  const std::vector<uint8_t> one(4, 0);
  EXPECT_FALSE(write_bmp(dir / "missing-folder" / "p.bmp", 1, 1, one));
  EXPECT_FALSE(write_bmp(dir / "short.bmp", 2, 1, one));
  EXPECT_FALSE(std::filesystem::exists(dir / "short.bmp"));
  EXPECT_FALSE(write_bmp(dir / "empty.bmp", 0, 0, {}));
}

}  // namespace
}  // namespace orvale
