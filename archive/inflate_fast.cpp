#include <bit>
#include <cstring>

#include "archive/inflate_state.h"

namespace orvale {

namespace {

// Worst case of one loop turn: 15 + 5 + 15 + 13 bits and 258 bytes written plus 7 of word overrun.
constexpr int64_t input_slack = 16;
constexpr int64_t output_slack = 258 + 16;

uint64_t load_le64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  return value;  // little-endian hosts only, checked at build time below
}
static_assert(std::endian::native == std::endian::little, "the bulk loop reads input words little-endian");

void copy_match(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 16) {
    // Most matches are short: one 16-byte piece first, then the loop for the rest.
    std::memcpy(out, from, 16);
    out += 16;
    from += 16;
    while (out < end) {
      std::memcpy(out, from, 16);
      out += 16;
      from += 16;
    }
  } else if (distance >= 8) {
    std::memcpy(out, from, 8);
    std::memcpy(out + 8, from + 8, 8);
    out += 16;
    from += 16;
    while (out < end) {
      std::memcpy(out, from, 8);
      out += 8;
      from += 8;
    }
  } else if (distance == 1) {
    const uint64_t repeated = 0x0101010101010101ull * *from;
    do {
      std::memcpy(out, &repeated, 8);
      out += 8;
    } while (out < end);
  } else {
    // Each word carries `distance` bytes that are already final, so advancing by the distance
    // repeats the pattern.
    do {
      uint64_t word;
      std::memcpy(&word, from, 8);
      std::memcpy(out, &word, 8);
      out += distance;
      from += distance;
    } while (out < end);
  }
}

}  // namespace

BlockResult decode_codes_bulk(InflateState& state) {
  using namespace decode_entry;
  const uint8_t* in = state.input;
  uint8_t* out = state.output;
  uint8_t* const output_start = state.output_start;
  // The caller enters with more than the slack left on both sides.
  const uint8_t* const input_limit = state.input_end - input_slack;
  const uint8_t* const output_limit = state.output_end - output_slack;
  const uint32_t* const litlen = state.litlen_wide.entries;
  const uint32_t* const distance_table = state.distance_wide.entries;
  constexpr uint32_t litlen_mask = (1u << litlen_primary_bits) - 1;
  constexpr uint32_t distance_mask = (1u << distance_primary_bits) - 1;
  uint64_t bits = state.bit_buffer;
  uint32_t bits_left = static_cast<uint32_t>(state.bit_count);
  BlockResult result = BlockResult::hand_back;

  // Fills the buffer to 56..63 bits; the bits above the count are already the stream's next bits.
  auto refill = [&] {
    bits |= load_le64(in) << bits_left;
    in += (63 - bits_left) >> 3;
    bits_left |= 56;
  };
  auto consume = [&](uint32_t n) {
    bits >>= n;
    bits_left -= n;
  };
  auto emit_literal = [&](uint32_t entry) {
    consume(consumed_bits(entry));
    *out++ = literal_byte(entry);
  };

  // Each turn starts with the buffer filled and the entry for the next symbol already looked up.
  refill();
  uint32_t entry = litlen[bits & litlen_mask];
  while (in <= input_limit && out <= output_limit) {
    if (is_literal(entry)) {
      // Up to three literals per refill: 3 x 15 bits fit in the 56 guaranteed, and the bits below
      // 64 minus what was taken are still the stream's, enough to look up the next entry.
      emit_literal(entry);
      entry = litlen[bits & litlen_mask];
      if (is_literal(entry)) {
        emit_literal(entry);
        entry = litlen[bits & litlen_mask];
        if (is_literal(entry)) {
          emit_literal(entry);
          entry = litlen[bits & litlen_mask];
        }
      }
      refill();
      continue;
    }
    if (entry & subtable) {
      entry = litlen[payload(entry) + ((bits >> litlen_primary_bits) & ((1u << extra_bits(entry)) - 1))];
      if (is_literal(entry)) {
        emit_literal(entry);
        refill();
        entry = litlen[bits & litlen_mask];
        continue;
      }
    }
    if (!(entry & value)) {
      if (entry & end_of_block) {
        consume(consumed_bits(entry));
        result = BlockResult::done;
      } else {
        state.fault = (entry & invalid_symbol) ? InflateFault::invalid_litlen_symbol : InflateFault::invalid_code;
        result = BlockResult::failed;
      }
      break;
    }
    uint32_t extra = extra_bits(entry);
    uint32_t code_bits = consumed_bits(entry) - extra;
    const uint32_t match_length = payload(entry) + static_cast<uint32_t>((bits >> code_bits) & ((1u << extra) - 1));
    consume(consumed_bits(entry));

    entry = distance_table[bits & distance_mask];
    if (entry & subtable) {
      entry = distance_table[payload(entry) + ((bits >> distance_primary_bits) & ((1u << extra_bits(entry)) - 1))];
    }
    if (!(entry & value)) {
      state.fault = (entry & invalid_symbol) ? InflateFault::invalid_distance_symbol : InflateFault::invalid_code;
      result = BlockResult::failed;
      break;
    }
    extra = extra_bits(entry);
    code_bits = consumed_bits(entry) - extra;
    const uint32_t match_distance = payload(entry) + static_cast<uint32_t>((bits >> code_bits) & ((1u << extra) - 1));
    consume(consumed_bits(entry));
    refill();
    entry = litlen[bits & litlen_mask];

    // The held output reaches back at least as far as any distance can, once bytes are dropped.
    if (match_distance > static_cast<uint32_t>(out - output_start)) {
      state.fault = InflateFault::distance_too_far;
      result = BlockResult::failed;
      break;
    }
    copy_match(out, match_distance, match_length);
    out += match_length;
  }

  // Hand back whole bytes beyond what a 32-bit buffer holds. Which count the exact reader would
  // have had here depends on its refill history, but it only ever matters once decoding consumes
  // bits past the end of the input, and then the caller decodes the stream again exactly.
  int32_t count = static_cast<int32_t>(bits_left);
  while (count > 32) count -= 8;
  state.input = in - (static_cast<int32_t>(bits_left) - count) / 8;
  state.bit_count = count;
  state.bit_buffer = count == 0 ? 0 : static_cast<uint32_t>(bits & (~0ull >> (64 - count)));
  state.output = out;
  return result;
}

}  // namespace orvale
