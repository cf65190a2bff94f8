#pragma once
#include <cstdint>

#include "archive/inflate_state.h"

namespace orvale {

// The bulk loop, which the exact reader (inflater.cpp) hands a block to while plenty of input and
// output remain.
enum class BlockResult { done, failed, hand_back };

// A dynamic header takes at most 14 + 19 x 3 + 320 x (7 + 7) bits, under 600 bytes; with this much
// input left it cannot reach past the end, where only the exact rules may read.
constexpr int64_t header_bulk_min_input = 1024;

// Reads a dynamic block header's code lengths into `state.lengths` with the bulk loop's reader, to
// the same lengths or the same fault as the exact reader, and counts them into both parts'
// `count_lengths`; needs `header_bulk_min_input` bytes.
bool read_code_lengths_bulk(InflateState& state, int& litlen_count, int& distance_count);

// Decodes the current block's body with the wide tables while plenty of input and output remain; it
// never reads past the input. `done` when its end-of-block symbol was read, `hand_back` when the
// rest must go through the exact loop, `failed` on a fault the exact loop would also have hit.
// `use_bmi2` takes the form built for BMI2, which only a processor with `bulk_bmi2_available` runs.
BlockResult decode_codes_bulk(InflateState& state, bool use_bmi2);
bool bulk_bmi2_available();

}  // namespace orvale
