#pragma once
#include <cstdint>

#include "archive/decode_table.h"
#include "archive/huffman_table.h"
#include "archive/inflater.h"

namespace orvale {

// Everything one decode call needs, on the caller's stack. The bit fields follow the exact reading
// rules (32-bit buffer, byte refills, zero bytes past the end, one grant of 16 implicit bits). The
// bulk loop reads ahead with its own wider buffer and hands back a state at the same bit position,
// though not necessarily with the count the exact rules would have reached there.
struct InflateState {
  const uint8_t* input_start;
  const uint8_t* input;
  const uint8_t* input_end;
  int32_t bit_count;
  bool tail_bits_added;
  uint32_t zero_bytes_past_end;  // taken by refills or stored headers once the input was exhausted
  uint32_t bit_buffer;
  uint8_t* output;
  uint8_t* output_start;
  uint8_t* output_end;
  InflateFault fault;

  // Streamed decoding (null in memory): the input buffer holds a window of the member's input and
  // the output buffer the last bytes written, from `output_start` (the oldest byte still held).
  InflateStream* stream;
  uint64_t input_left;   // member input not yet read into the buffer
  uint64_t discarded;    // output bytes no longer held
  uint8_t* untaken;      // the first held byte not yet handed on
  int64_t capacity;

  // The current block's code lengths: literal/length first, then distance; the header reader may
  // write up to 15 bytes past the last.
  uint8_t lengths[288 + 32 + 16];
  int litlen_count;
  int distance_count;
  uint32_t litlen_length_counts[16];  // `count_lengths` of each part
  uint32_t distance_length_counts[16];
  bool tables_hold_fixed_code;
  bool exact_tables_built;
  bool wide_tables_built;
  bool bulk_used;
  HuffmanTable litlen;
  HuffmanTable distance;
  LitlenDecodeTable litlen_wide;
  DistanceDecodeTable distance_wide;
};

constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace orvale
