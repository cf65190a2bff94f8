#pragma once
#include <cstdint>

namespace orvale {

// Which loops `decode_stream` may use. `exact_only` keeps every block on the byte-at-a-time reader,
// so tests can hold the bulk loop against it on the same input.
enum class InflatePaths { bulk_and_exact, exact_only };

int32_t decode_stream(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length, InflatePaths paths);

}  // namespace orvale
