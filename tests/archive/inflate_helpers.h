#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/inflater.h"

namespace orvale::test {

struct Decoded {
  int32_t result;
  std::vector<uint8_t> bytes;  // the first `result` bytes when it succeeded
  InflateFault fault = InflateFault::none;
};

// Decodes into a buffer of exactly `capacity` bytes with guard bytes around it, and fails the test
// when anything outside the buffer changed.
Decoded decode_guarded(const std::vector<uint8_t>& input, int32_t capacity,
                       InflatePaths paths = InflatePaths::bulk_and_exact);

// The same decode through the streamed form, with the smallest buffers it takes, so the input and
// output windows move many times.
Decoded decode_in_pieces(const std::vector<uint8_t>& input, int32_t capacity,
                         InflatePaths paths = InflatePaths::bulk_and_exact);

std::vector<uint8_t> zlib_raw_deflate(const std::vector<uint8_t>& data, int level, int strategy = 0);
std::vector<uint8_t> bytes_of(const std::string& text);
std::vector<uint8_t> from_hex(const std::string& hex);
std::string sha256_hex(const std::vector<uint8_t>& data);

}  // namespace orvale::test
