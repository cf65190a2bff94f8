#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "update/types.h"

namespace orvale {

// The frame loop's count, and when the first check was seen settled.
struct FrameCounters {
  int32_t frame_counter = 0;
  int32_t check_done_frame = -1;
};

struct ScreenshotInputs {
  bool screenshot_run = false;
  UpdaterState frame_state = UpdaterState::Idle;  // this frame's copy
  UpdaterState live_state = UpdaterState::Idle;   // read again now
  bool launcher_update_available = false;
  bool self_update_allowed = false;
  bool update_result_handled = false;
};

// Counts the frame; true when a screenshot run should capture this frame and end.
bool screenshot_step(FrameCounters& counters, const ScreenshotInputs& inputs);

// A 32-bit top-down BMP from RGBA rows. False when the file could not be written whole.
bool write_bmp(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgba_top_down);

}  // namespace orvale
