/*
 * Decides frame by frame when a screenshot run takes its picture, and writes pixels to a BMP file.
 * screenshot_step keeps its state in the caller's FrameCounters and counts its limits in calls, so
 * it has to run once per frame; write_bmp does not depend on it and lays out the header by hand.
 */
#include "launcher/screenshot.h"
#include "update/policy.h"

#include <fstream>

namespace orvale {

namespace {

constexpr int32_t earliest_frame = 21;
constexpr int32_t latest_frame = 901;
constexpr int32_t settle_frames = 5;

void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Lowest byte first, as BMP requires, whatever the machine's own order: 54 becomes 36 00 00 00 in
// hex.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool screenshot_step(FrameCounters& counters, const ScreenshotInputs& inputs) {
  const int32_t n = counters.frame_counter + 1;
  // -1 stands for "not seen done yet"; once recorded, the frame stays, even if another check
  // starts later.
  if (counters.check_done_frame == -1 && !check_in_progress(inputs.live_state)) counters.check_done_frame = n;

  // A check first seen done in frame 30 makes frame 36 the first settled one, since the comparison
  // is strict.
  const bool settled = counters.check_done_frame != -1 && n > counters.check_done_frame + settle_frames;
  bool ready = false;
  if (update_run_in_progress(inputs.frame_state)) {
    ready = false;
  } else if (inputs.launcher_update_available && inputs.self_update_allowed) {
    // A self-update is due: the picture shows its failure, or is left to the copy it hands over to.
    ready = (update_run_failed(inputs.frame_state) || inputs.update_result_handled) && settled;
  } else {
    ready = settled;
  }
  counters.frame_counter = n;
  // From frame 901 on the picture is due even while a check or an update run is still going.
  return inputs.screenshot_run && n >= earliest_frame && (ready || n >= latest_frame);
}

bool write_bmp(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgba_top_down) {
  // Sizes are tested before the file is opened, so bad input does not truncate an existing
  // picture.
  if (width <= 0 || height <= 0) return false;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  if (rgba_top_down.size() < row_bytes * static_cast<size_t>(height)) return false;

  std::vector<uint8_t> header(54, 0);
  header[0] = 'B';
  header[1] = 'M';
  put32(header, 2, static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u + 54u);
  put32(header, 10, 54);
  put32(header, 14, 40);
  put32(header, 18, static_cast<uint32_t>(width));
  put32(header, 22, static_cast<uint32_t>(-height));  // negative: rows run top to bottom
  put16(header, 26, 1);
  put16(header, 28, 32);

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  std::vector<uint8_t> row(row_bytes, 0);
  for (int y = 0; file && y < height; ++y) {
    const uint8_t* source = rgba_top_down.data() + static_cast<size_t>(y) * row_bytes;
    for (int x = 0; x < width; ++x) {
      // BMP stores blue first, so red and blue change places; rows of four-byte pixels need no
      // padding.
      row[4 * x + 0] = source[4 * x + 2];
      row[4 * x + 1] = source[4 * x + 1];
      row[4 * x + 2] = source[4 * x + 0];
      row[4 * x + 3] = 255;
    }
    file.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  file.close();
  return !file.fail();
}

}  // namespace orvale
