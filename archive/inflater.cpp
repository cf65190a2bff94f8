#include "archive/inflater.h"

#include <cstring>

#include "archive/inflate_paths.h"
#include "archive/inflate_state.h"

namespace orvale {

namespace {

// The bulk loop pays for its wide tables only when this much output is likely to follow.
constexpr int64_t bulk_min_input = 64;
constexpr int64_t bulk_min_output = 512;

constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void refill(InflateState& s) {
  do {
    uint32_t byte = 0;
    if (s.input < s.input_end) {
      byte = *s.input++;
    } else {
      ++s.zero_bytes_past_end;
    }
    s.bit_buffer |= byte << s.bit_count;
    s.bit_count += 8;
  } while (s.bit_count <= 24);
}

uint32_t bits(InflateState& s, int32_t need) {
  if (s.bit_count < need) refill(s);
  const uint32_t value = s.bit_buffer & ((1u << need) - 1);
  s.bit_buffer >>= need;
  s.bit_count -= need;
  return value;
}

// Returns the symbol, or -1 when the code word is not in the code or the input ran out twice.
int decode_symbol(InflateState& s, const HuffmanTable& table) {
  if (s.bit_count < 16) {
    if (s.input == s.input_end) {
      if (s.tail_bits_added) return -1;
      s.tail_bits_added = true;
      s.bit_count += 16;
    } else {
      refill(s);
    }
  }
  const uint32_t entry = table.fast[s.bit_buffer & 511];
  if (entry != 0) {
    const int32_t length = static_cast<int32_t>(entry >> 9);
    s.bit_buffer >>= length;
    s.bit_count -= length;
    return static_cast<int>(entry & 511);
  }
  const uint32_t k = reverse_bits(s.bit_buffer & 0xffff, 16);
  int length = 10;
  while (length < 16 && static_cast<int32_t>(k) >= table.max_code[length]) ++length;
  if (length == 16) return -1;
  const int index = static_cast<int>(k >> (16 - length)) - table.first_code[length] + table.first_symbol[length];
  if (index < 0 || index >= 288 || table.size[index] != length) return -1;
  s.bit_buffer >>= length;
  s.bit_count -= length;
  return table.value[index];
}

bool stored(InflateState& s) {
  const int32_t drop = s.bit_count & 7;
  s.bit_buffer >>= drop;
  s.bit_count -= drop;
  uint8_t header[4];
  for (uint8_t& byte : header) {
    if (s.bit_count >= 8) {
      byte = static_cast<uint8_t>(s.bit_buffer);
      s.bit_buffer >>= 8;
      s.bit_count -= 8;
    } else if (s.input < s.input_end) {
      byte = *s.input++;
    } else {
      byte = 0;
      ++s.zero_bytes_past_end;
    }
  }
  s.bit_buffer = 0;
  s.bit_count = 0;
  const uint32_t length = header[0] | (header[1] << 8);
  const uint32_t complement = header[2] | (header[3] << 8);
  if (complement != (length ^ 0xffff)) return false;
  if (s.input_end - s.input < length || s.output_end - s.output < length) return false;
  std::memcpy(s.output, s.input, length);
  s.input += length;
  s.output += length;
  return true;
}

void use_code(InflateState& s, int litlen_count, int distance_count) {
  s.litlen_count = litlen_count;
  s.distance_count = distance_count;
  s.exact_tables_built = false;
  s.wide_tables_built = false;
}

void use_fixed_code(InflateState& s) {
  if (s.tables_hold_fixed_code) return;
  std::memset(s.lengths, 8, 144);
  std::memset(s.lengths + 144, 9, 112);
  std::memset(s.lengths + 256, 7, 24);
  std::memset(s.lengths + 280, 8, 8);
  std::memset(s.lengths + 288, 5, 32);
  use_code(s, 288, 32);
  s.tables_hold_fixed_code = true;
}

bool dynamic(InflateState& s) {
  const int litlen_count = static_cast<int>(bits(s, 5)) + 257;
  const int distance_count = static_cast<int>(bits(s, 5)) + 1;
  const int code_length_count = static_cast<int>(bits(s, 4)) + 4;
  uint8_t code_lengths[19] = {};
  for (int i = 0; i < code_length_count; ++i) code_lengths[code_length_order[i]] = static_cast<uint8_t>(bits(s, 3));
  if (!code_lengths_valid(code_lengths, 19)) return false;
  HuffmanTable code_length_table;
  build_huffman_table(code_length_table, code_lengths, 19);

  s.tables_hold_fixed_code = false;
  const int total = litlen_count + distance_count;
  int filled = 0;
  while (filled < total) {
    const int symbol = decode_symbol(s, code_length_table);
    if (symbol < 0 || symbol >= 19) return false;
    if (symbol < 16) {
      s.lengths[filled++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    int run;
    if (symbol == 16) {
      if (filled == 0) return false;
      repeated = s.lengths[filled - 1];
      run = 3 + static_cast<int>(bits(s, 2));
    } else if (symbol == 17) {
      run = 3 + static_cast<int>(bits(s, 3));
    } else {
      run = 11 + static_cast<int>(bits(s, 7));
    }
    if (filled + run > total) return false;
    std::memset(s.lengths + filled, repeated, run);
    filled += run;
  }
  if (!code_lengths_valid(s.lengths, litlen_count)) return false;
  if (!code_lengths_valid(s.lengths + litlen_count, distance_count)) return false;
  use_code(s, litlen_count, distance_count);
  return true;
}

bool codes_exact(InflateState& s) {
  if (!s.exact_tables_built) {
    build_huffman_table(s.litlen, s.lengths, s.litlen_count);
    build_huffman_table(s.distance, s.lengths + s.litlen_count, s.distance_count);
    s.exact_tables_built = true;
  }
  for (;;) {
    const int symbol = decode_symbol(s, s.litlen);
    if (symbol < 0) return false;
    if (symbol < 256) {
      if (s.output == s.output_end) return false;
      *s.output++ = static_cast<uint8_t>(symbol);
    } else if (symbol == 256) {
      // Ending on implicit bits means the block needed input that is not there.
      return !(s.tail_bits_added && s.bit_count < 16);
    } else if (symbol < 286) {
      const int index = symbol - 257;
      const uint32_t length = length_base[index] + bits(s, length_extra[index]);
      const int distance_symbol = decode_symbol(s, s.distance);
      if (distance_symbol < 0 || distance_symbol >= 30) return false;
      const uint32_t distance = distance_base[distance_symbol] + bits(s, distance_extra[distance_symbol]);
      if (distance > static_cast<uint32_t>(s.output - s.output_start)) return false;
      if (length > static_cast<uint32_t>(s.output_end - s.output)) return false;
      for (uint32_t i = 0; i < length; ++i, ++s.output) *s.output = *(s.output - distance);
    } else {
      return false;
    }
  }
}

bool codes(InflateState& s, InflatePaths paths) {
  const bool bulk = paths == InflatePaths::bulk_and_exact && !s.tail_bits_added &&
                    s.input_end - s.input >= bulk_min_input && s.output_end - s.output >= bulk_min_output;
  if (bulk) {
    if (!s.wide_tables_built) {
      build_litlen_decode_table(s.litlen_wide, s.lengths, s.litlen_count);
      build_distance_decode_table(s.distance_wide, s.lengths + s.litlen_count, s.distance_count);
      s.wide_tables_built = true;
    }
    s.bulk_used = true;
    switch (decode_codes_bulk(s)) {
      case BlockResult::done: return true;
      case BlockResult::failed: return false;
      case BlockResult::hand_back: break;
    }
  }
  return codes_exact(s);
}

// Whether decoding has consumed bits that are not in the input (zero bytes or implicit bits).
bool consumed_past_end(const InflateState& s) {
  return s.input == s.input_end &&
         8 * static_cast<int64_t>(s.zero_bytes_past_end) + (s.tail_bits_added ? 16 : 0) > s.bit_count;
}

int32_t decode_blocks(InflateState& s, InflatePaths paths) {
  bool last;
  do {
    last = bits(s, 1) != 0;
    const uint32_t type = bits(s, 2);
    bool ok;
    if (type == 0) {
      ok = stored(s);
    } else if (type == 1) {
      use_fixed_code(s);
      ok = codes(s, paths);
    } else if (type == 2) {
      ok = dynamic(s) && codes(s, paths);
    } else {
      ok = false;
    }
    if (!ok) return -1;
  } while (!last);
  return static_cast<int32_t>(s.output - s.output_start);
}

}  // namespace

int32_t decode_stream(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length, InflatePaths paths) {
  InflateState s;
  s.input_start = input;
  s.input = input;
  s.input_end = input + input_length;
  s.bit_count = 0;
  s.tail_bits_added = false;
  s.zero_bytes_past_end = 0;
  s.bit_buffer = 0;
  s.output = output;
  s.output_start = output;
  s.output_end = output + capacity;
  s.tables_hold_fixed_code = false;
  s.bulk_used = false;
  const int32_t result = decode_blocks(s, paths);
  // While every consumed bit came from the input, the result cannot depend on the refill history
  // the bulk loop skipped. Past the end it can (the implicit bits and the end-of-block check), so
  // such a stream is decoded again by the exact reader alone.
  if (s.bulk_used && consumed_past_end(s)) return decode_stream(output, capacity, input, input_length, InflatePaths::exact_only);
  return result;
}

int32_t Inflater::decode(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length) {
  return decode_stream(output, capacity, input, input_length, InflatePaths::bulk_and_exact);
}

}  // namespace orvale
