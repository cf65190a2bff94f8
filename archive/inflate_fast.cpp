#include "archive/inflate_fast.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include "archive/huffman_table.h"
#include "archive/inflate_state.h"

namespace orvale {

namespace {

// One loop turn reads at most 15 bytes past its start (two refills) and writes at most two
// literals and a match of 258 bytes, whose copy may run on by up to 31 bytes.
constexpr int64_t input_slack = 16;
constexpr int64_t output_slack = 2 + 258 + 32;

uint64_t load_le64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  return value;  // little-endian hosts only, checked at build time below
}
static_assert(std::endian::native == std::endian::little, "the bulk loop reads input words little-endian");

void copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
void copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// Writes the match [out, end) from `distance` back, and may write on past `end` up to 31 bytes.
[[gnu::always_inline]] inline void copy_match(uint8_t* out, uint8_t* end, uint32_t distance) {
  const uint8_t* from = out - distance;
  if (distance >= 16) {
    // Most matches are short: two 16-byte pieces first, then the loop for the rest.
    copy16(out, from);
    copy16(out + 16, from + 16);
    out += 32;
    from += 32;
    while (out < end) {
      copy16(out, from);
      copy16(out + 16, from + 16);
      out += 32;
      from += 32;
    }
  } else if (distance >= 8) {
    copy8(out, from);
    copy8(out + 8, from + 8);
    copy8(out + 16, from + 16);
    out += 24;
    from += 24;
    while (out < end) {
      copy8(out, from);
      out += 8;
      from += 8;
    }
  } else if (distance == 1) {
    const uint64_t repeated = 0x0101010101010101ull * *from;
    do {
      std::memcpy(out, &repeated, 8);
      std::memcpy(out + 8, &repeated, 8);
      out += 16;
    } while (out < end);
  } else {
    // Each word carries `distance` bytes that are already final, so advancing by the distance
    // repeats the pattern.
    do {
      copy8(out, from);
      out += distance;
      from += distance;
    } while (out < end);
  }
}

// Hands back whole bytes beyond what a 32-bit buffer holds. Which count the exact reader would
// have had here depends on its refill history, but it only ever matters once decoding consumes
// bits past the end of the input, and then the caller decodes the stream again exactly.
void hand_back(InflateState& state, const uint8_t* in, uint64_t bits, uint32_t bit_count) {
  const int32_t held = static_cast<int32_t>(bit_count);
  int32_t kept = held;
  while (kept > 32) kept -= 8;
  state.input = in - (held - kept) / 8;
  state.bit_count = kept;
  state.bit_buffer = kept == 0 ? 0 : static_cast<uint32_t>(bits & (~0ull >> (64 - kept)));
}

// The low `count` bits of `value` (count below 64); only the form built for BMI2 uses the instruction.
template <bool bmi2>
[[gnu::always_inline]] inline uint64_t low_bits(uint64_t value, uint32_t count) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (bmi2) {
    uint64_t kept;
    asm("bzhi %2, %1, %0" : "=r"(kept) : "rm"(value), "r"(uint64_t{count}));
    return kept;
  }
#endif
  return value & ((uint64_t{1} << count) - 1);
}

// The loop itself, compiled once for the baseline instruction set and once more for processors
// with BMI2, whose flag-free shifts and bit-field extraction shorten the decode chain.
//
// The bit count lives in the low byte of `bits_left` only: subtracting a whole table entry takes
// its low byte (the bits it consumes) off the count without a mask, and what it does to the bits
// above is never read.
template <bool bmi2>
[[gnu::always_inline]] inline BlockResult bulk_loop(InflateState& state) {
  using namespace decode_entry;
  const uint8_t* in = state.input;
  uint8_t* out = state.output;
  uint8_t* const output_start = state.output_start;
  const uint32_t* const litlen = state.litlen_wide.entries;
  const uint32_t* const distance_table = state.distance_wide.entries;
  constexpr uint32_t litlen_mask = (1u << litlen_primary_bits) - 1;
  constexpr uint32_t distance_mask = (1u << distance_primary_bits) - 1;
  uint64_t bits = state.bit_buffer;
  uint32_t bits_left = static_cast<uint32_t>(state.bit_count);
  BlockResult result = BlockResult::hand_back;

  // Counts 56..63 bits afterwards, and all 64 bits of the buffer are the stream's next bits, so a
  // table may be probed with bits beyond the count as long as fewer than 64 were taken since.
  auto refill = [&] {
    bits |= load_le64(in) << (bits_left & 63);
    in += 7 - ((bits_left >> 3) & 7);
    bits_left |= 56;
  };
  auto count = [&] { return bits_left & 0xff; };
  auto consume = [&](uint32_t entry) {
    bits >>= entry & 0xff;
    bits_left -= entry;
  };
  // The base value plus the extra bits that follow the code word in `before` (the buffer as it was
  // before the entry was consumed).
  auto value_of = [](uint32_t entry, uint64_t before) {
    // A value's bits 12..15 are clear, so its whole second byte is the code length.
    const uint32_t code_length = static_cast<uint8_t>(entry >> 8);
    return payload(entry) + static_cast<uint32_t>(low_bits<bmi2>(before, entry & 0xff) >> code_length);
  };
  auto fail = [&](InflateFault fault) {
    state.fault = fault;
    result = BlockResult::failed;
  };

  // A turn writes at least one byte and moves the input on by at most 14 (two refills), so while
  // the output has not passed `stop` both limits hold and one test per turn will do; the turn that
  // finds it passed tests both limits and sets the next stop. Called with both limits holding.
  // The limits are read from the state each time, which keeps them out of the loop's registers.
  // The caller enters with more than the slack left on both sides.
  auto limits_hold = [&] { return in <= state.input_end - input_slack && out <= state.output_end - output_slack; };
  auto next_stop = [&] {
    const int64_t turns_by_input = (state.input_end - input_slack - in) / 16;
    return out + std::min<int64_t>(state.output_end - output_slack - out, turns_by_input);
  };
  const uint8_t* stop = next_stop();

  // Each turn starts with at least 56 bits counted and the entry for the next symbol looked up.
  // Budget of a turn (bits taken since the last refill): two literals of up to 11 bits, then a
  // length of up to 16 bits or a link of 11 and its subtable entry of up to 9, at most 42; 8 more
  // probe the distance table. A distance of up to 28 bits is read with at least 39 counted, which
  // leaves the 11 that probe the next literal/length entry.
  refill();
  uint32_t entry = litlen[bits & litlen_mask];
  for (;;) {
    if (out > stop) [[unlikely]] {
      if (!limits_hold()) break;
      stop = next_stop();
    }
    uint64_t before = bits;
    consume(entry);
    if (is_literal(entry)) {
      uint8_t byte = literal_byte(entry);
      entry = litlen[bits & litlen_mask];
      before = bits;
      consume(entry);
      *out++ = byte;
      if (is_literal(entry)) {
        byte = literal_byte(entry);
        entry = litlen[bits & litlen_mask];
        before = bits;
        consume(entry);
        *out++ = byte;
        if (is_literal(entry)) {
          byte = literal_byte(entry);
          entry = litlen[bits & litlen_mask];
          refill();
          *out++ = byte;
          continue;
        }
      }
    }
    if (entry & exceptional) [[unlikely]] {
      if (entry & subtable) {
        entry = litlen[payload(entry) + static_cast<uint32_t>(bits & ((1u << code_bits(entry)) - 1))];
        before = bits;
        consume(entry);
        if (is_literal(entry)) {
          const uint8_t byte = literal_byte(entry);
          entry = litlen[bits & litlen_mask];
          refill();
          *out++ = byte;
          continue;
        }
      }
      if (entry & exceptional) {
        if (entry & end_of_block) {
          result = BlockResult::done;
        } else {
          fail((entry & invalid_symbol) ? InflateFault::invalid_litlen_symbol : InflateFault::invalid_code);
        }
        break;
      }
    }
    const uint32_t match_length = value_of(entry, before);

    entry = distance_table[bits & distance_mask];
    if (count() < 39) refill();
    if (entry & exceptional) [[unlikely]] {
      if (entry & subtable) {
        consume(entry);
        entry = distance_table[payload(entry) + static_cast<uint32_t>(bits & ((1u << code_bits(entry)) - 1))];
      }
      if (entry & exceptional) {
        fail((entry & invalid_symbol) ? InflateFault::invalid_distance_symbol : InflateFault::invalid_code);
        break;
      }
    }
    before = bits;
    consume(entry);
    const uint32_t match_distance = value_of(entry, before);
    entry = litlen[bits & litlen_mask];
    refill();

    // The held output reaches back at least as far as any distance can, once bytes are dropped.
    if (match_distance > static_cast<size_t>(out - output_start)) [[unlikely]] {
      fail(InflateFault::distance_too_far);
      break;
    }
    uint8_t* const match_end = out + match_length;
    copy_match(out, match_end, match_distance);
    out = match_end;
  }

  hand_back(state, in, bits, count());
  state.output = out;
  return result;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVALE_BULK_BMI2 1
[[gnu::target("bmi2")]] BlockResult bulk_loop_bmi2(InflateState& state) { return bulk_loop<true>(state); }

bool processor_has_bmi2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_BMI2) != 0;
}
#endif

}  // namespace

bool read_code_lengths_bulk(InflateState& state, int& litlen_count, int& distance_count) {
  const uint8_t* in = state.input;
  uint64_t bits = state.bit_buffer;
  uint32_t bit_count = static_cast<uint32_t>(state.bit_count);
  auto refill = [&] {
    bits |= load_le64(in) << bit_count;
    in += (63 - bit_count) >> 3;
    bit_count |= 56;
  };
  auto take = [&](uint32_t n) {
    const uint32_t value = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    bit_count -= n;
    return value;
  };
  auto fail = [&](InflateFault fault) {
    state.fault = fault;
    return false;
  };

  refill();
  litlen_count = static_cast<int>(take(5)) + 257;
  distance_count = static_cast<int>(take(5)) + 1;
  const uint32_t code_length_count = take(4) + 4;
  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < code_length_count; ++i) {
    if (bit_count < 3) refill();
    code_lengths[code_length_order[i]] = static_cast<uint8_t>(take(3));
  }
  if (!code_lengths_valid(code_lengths, 19)) return fail(InflateFault::oversubscribed_code);

  // Code-length codes are at most 7 bits long, so one probe of 7 bits finds each. An entry holds
  // the code length (bits 0..2), the extra bits after the code word (3..5), the symbol (8..12) and
  // the run it writes before its extra bits are added (16..23); 0 is a code word the code lacks.
  // A length writes itself once, 16 repeats the previous length 3..6 times, 17 and 18 write zeros
  // 3..10 and 11..138 times.
  constexpr uint8_t run_extra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
  constexpr uint8_t run_base[19] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 11};
  uint32_t table[128] = {};
  {
    uint32_t counts[8] = {};
    for (uint8_t length : code_lengths) counts[length]++;
    counts[0] = 0;
    uint32_t next_code[8] = {};
    uint32_t code = 0;
    for (int length = 1; length < 8; ++length) {
      code = (code + counts[length - 1]) << 1;
      next_code[length] = code;
    }
    for (uint32_t symbol = 0; symbol < 19; ++symbol) {
      const int length = code_lengths[symbol];
      if (length == 0) continue;
      const uint32_t entry = static_cast<uint32_t>(length) | (uint32_t{run_extra[symbol]} << 3) | (symbol << 8) |
                             (uint32_t{run_base[symbol]} << 16);
      for (uint32_t slot = reverse_bits(next_code[length]++, length); slot < 128; slot += 1u << length)
        table[slot] = entry;
    }
  }

  // Runs are stored 16 bytes at a time, and each is tallied by length for the part it falls in, so
  // the lengths need no second pass to be counted.
  uint32_t tallies[2][16] = {};
  const int total = litlen_count + distance_count;
  int filled = 0;
  uint8_t previous = 0;  // the length last written, held for symbol 16
  while (filled < total) {
    if (bit_count < 14) refill();
    const uint32_t entry = table[bits & 127];
    if (entry == 0) return fail(InflateFault::invalid_code);
    const uint32_t code_length = entry & 7;
    const uint32_t extra = (entry >> 3) & 7;
    const uint32_t symbol = (entry >> 8) & 31;
    bits >>= code_length;
    const int run = static_cast<int>((entry >> 16) + static_cast<uint32_t>(bits & ((1u << extra) - 1)));
    bits >>= extra;
    bit_count -= code_length + extra;
    if (symbol == 16 && filled == 0) return fail(InflateFault::repeat_without_previous);
    if (filled + run > total) return fail(InflateFault::repeat_past_lengths);
    const uint8_t length = symbol < 16 ? static_cast<uint8_t>(symbol) : symbol == 16 ? previous : 0;
    previous = length;
    uint8_t* to = state.lengths + filled;
    uint8_t* const end = to + run;
    do {
      std::memset(to, length, 16);
      to += 16;
    } while (to < end);
    if (filled + run <= litlen_count) [[likely]] {
      tallies[0][length] += static_cast<uint32_t>(run);
    } else {
      const int in_litlen = std::max(0, litlen_count - filled);
      tallies[0][length] += static_cast<uint32_t>(in_litlen);
      tallies[1][length] += static_cast<uint32_t>(run - in_litlen);
    }
    filled += run;
  }
  std::memcpy(state.litlen_length_counts, tallies[0], sizeof tallies[0]);
  std::memcpy(state.distance_length_counts, tallies[1], sizeof tallies[1]);
  hand_back(state, in, bits, bit_count);
  return true;
}

bool bulk_bmi2_available() {
#ifdef ORVALE_BULK_BMI2
  static const bool available = processor_has_bmi2();
  return available;
#else
  return false;
#endif
}

BlockResult decode_codes_bulk(InflateState& state, bool use_bmi2) {
#ifdef ORVALE_BULK_BMI2
  if (use_bmi2) return bulk_loop_bmi2(state);
#else
  (void)use_bmi2;
#endif
  return bulk_loop<false>(state);
}

}  // namespace orvale
