#pragma once
#include <cstdint>

namespace orvale {

// Raw DEFLATE (RFC 1951) into a buffer of fixed capacity. Returns the number of bytes written, or
// -1 for any fault in the stream. Allocates nothing.
struct Inflater {
  static int32_t decode(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length);
};

}  // namespace orvale
