/*
 * Decodes raw DEFLATE, either between two buffers or through a stream that holds only a window of
 * each end. `decode_blocks` reads a block's header, then copies a stored block or sets the code
 * lengths through `use_fixed_code` or `dynamic` before `codes` decodes the body: the bulk loop
 * while input and room are ample, then `codes_exact`. All steps share one `InflateState`, whose
 * tables are built from the lengths when a loop first needs them. In a streamed decode
 * `more_input` and `make_room` shift the buffers, so pointers into them must be taken from the
 * state again afterwards.
 */
#include "archive/inflater.h"

#include <algorithm>
#include <cstring>

#include "archive/inflate_fast.h"
#include "archive/inflate_state.h"

namespace orvale {

namespace {

// The bulk loop pays for its wide tables only when this much output is likely to follow.
constexpr int64_t bulk_min_input = 64;
constexpr int64_t bulk_min_output = 512;

constexpr int32_t window_size = 32768;

// The bulk loop is given fresh input and output room when less than this is left of either.
constexpr int64_t stream_input_margin = 4096;
constexpr int64_t stream_output_margin = 4096;

bool fail(InflateState& s, InflateFault fault) {
  s.fault = fault;
  return false;
}

// Counts dropped bytes too, so `capacity` limits the whole member and not just what the buffer
// holds.
int64_t written_so_far(const InflateState& s) { return static_cast<int64_t>(s.discarded) + (s.output - s.output_start); }
int64_t capacity_left(const InflateState& s) { return s.capacity - written_so_far(s); }

// Streamed decoding: moves the unread input to the front of the buffer and reads more after it.
// False when the member has no more input (or it could not be read).
bool more_input(InflateState& s) {
  if (s.stream == nullptr || s.input_left == 0) return false;
  InflateStream& st = *s.stream;
  const size_t unread = static_cast<size_t>(s.input_end - s.input);
  std::memmove(st.input_buffer, s.input, unread);
  // `top_up` comes here with fewer than 4096 bytes unread, so an input buffer of 4 KiB still has
  // room for at least one new byte.
  const size_t count = static_cast<size_t>(std::min<uint64_t>(st.input_capacity - unread, s.input_left));
  // The window covers just the unread bytes until the read succeeds. After a failed read, zeroing
  // `input_left` makes the decoder see the end of the input and stops further reads.
  s.input = st.input_buffer;
  s.input_end = st.input_buffer + unread;
  if (!st.read(st.context, st.input_buffer + unread, count)) {
    st.read_failed = true;
    s.input_left = 0;
    return false;
  }
  s.input_end += count;
  s.input_left -= count;
  return true;
}

// Streamed decoding: hands on what is new, keeps the last window of output for back-references and
// makes room after it. False when the capacity leaves no more room.
bool make_room(InflateState& s) {
  if (s.stream == nullptr || capacity_left(s) == 0) return false;
  InflateStream& st = *s.stream;
  // New bytes are handed on before the move can overwrite them. With 65536 bytes held, the last
  // 32768 move to the front, `discarded` grows by 32768 and `untaken` points just after the kept
  // bytes, which were already taken.
  st.take(st.context, s.untaken, static_cast<size_t>(s.output - s.untaken));
  const int64_t held = s.output - s.output_start;
  const int64_t keep = std::min<int64_t>(held, window_size);
  std::memmove(s.output_start, s.output - keep, static_cast<size_t>(keep));
  s.discarded += static_cast<uint64_t>(held - keep);
  s.output = s.output_start + keep;
  s.untaken = s.output;
  s.output_end = s.output + std::min<int64_t>(static_cast<int64_t>(st.output_capacity) - keep, capacity_left(s));
  return s.output_end > s.output;
}

// Tops up a streamed decode before a run of the bulk loop; true when anything changed.
bool top_up(InflateState& s) {
  bool changed = false;
  if (s.input_end - s.input < stream_input_margin && s.input_left > 0) changed = more_input(s);
  // With no more than a window held, `make_room` could drop nothing, and reporting a change would
  // let `codes` repeat without progress.
  if (s.output_end - s.output < stream_output_margin && s.output - s.output_start > window_size) changed |= make_room(s);
  return changed;
}

// Runs at least once and stops with 25 to 32 bits held. Callers come with fewer than 16, so each
// byte fits above the bits already there. Zero bytes fed past the end are counted for
// `consumed_past_end`.
void refill(InflateState& s) {
  do {
    uint32_t byte = 0;
    if (s.input < s.input_end || more_input(s)) {
      byte = *s.input++;
    } else {
      ++s.zero_bytes_past_end;
    }
    s.bit_buffer |= byte << s.bit_count;
    s.bit_count += 8;
  } while (s.bit_count <= 24);
}

// The first bit read is the lowest one. A `need` of 0 takes nothing and gives 0, as codes without
// extra bits require.
uint32_t bits(InflateState& s, int32_t need) {
  if (s.bit_count < need) refill(s);
  const uint32_t value = s.bit_buffer & ((1u << need) - 1);
  s.bit_buffer >>= need;
  s.bit_count -= need;
  return value;
}

// Returns the symbol, or -1 when the code word is not in the code or the input ran out twice.
int decode_symbol(InflateState& s, const HuffmanTable& table) {
  // A code word has at most 15 bits, so 16 are enough to decode one. At the end of the input the
  // count is raised by 16 just once; the buffer is already zero above the old count, so these bits
  // read as zeros.
  if (s.bit_count < 16) {
    if (s.input == s.input_end && !more_input(s)) {
      if (s.tail_bits_added) {
        s.fault = InflateFault::input_exhausted;
        return -1;
      }
      s.tail_bits_added = true;
      s.bit_count += 16;
    } else {
      refill(s);
    }
  }
  // Nine bits index the fast table, whose entry holds the length above nine symbol bits: 4161 is 8
  // x 512 + 65, symbol 65 with length 8. Zero sends the word to the slower search below.
  const uint32_t entry = table.fast[s.bit_buffer & 511];
  if (entry != 0) {
    const int32_t length = static_cast<int32_t>(entry >> 9);
    s.bit_buffer >>= length;
    s.bit_count -= length;
    return static_cast<int>(entry & 511);
  }
  // Code words arrive highest bit first, so the bits are reversed to compare as numbers. The first
  // length whose `max_code` lies above `k` is the length of the word.
  const uint32_t k = reverse_bits(s.bit_buffer & 0xffff, 16);
  int length = 10;
  while (length < 16 && static_cast<int32_t>(k) >= table.max_code[length]) ++length;
  int index = -1;
  // The offset from the first code of this length picks the symbol: code 1003, with first code
  // 1000 and first symbol 200, gives index 203. The size check below refuses bit patterns that an
  // incomplete code leaves unassigned.
  if (length < 16) index = static_cast<int>(k >> (16 - length)) - table.first_code[length] + table.first_symbol[length];
  if (index < 0 || index >= 288 || table.size[index] != length) {
    s.fault = InflateFault::invalid_code;
    return -1;
  }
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
    } else if (s.input < s.input_end || more_input(s)) {
      byte = *s.input++;
    } else {
      byte = 0;
      ++s.zero_bytes_past_end;
    }
  }
  // At most 24 bits were buffered after the drop to a byte boundary, so the four header bytes have
  // used them up and the data starts at `input`.
  s.bit_buffer = 0;
  s.bit_count = 0;
  uint32_t length = header[0] | (header[1] << 8);
  const uint32_t complement = header[2] | (header[3] << 8);
  if (complement != (length ^ 0xffff)) return fail(s, InflateFault::stored_length_mismatch);
  // Input and capacity are checked for the whole block first, so the loop can ignore what
  // `make_room` returns.
  if (static_cast<uint64_t>(s.input_end - s.input) + s.input_left < length) return fail(s, InflateFault::stored_past_input);
  if (capacity_left(s) < length) return fail(s, InflateFault::output_full);
  while (length > 0) {
    if (s.input == s.input_end) more_input(s);
    if (s.output == s.output_end) make_room(s);
    const uint32_t piece = static_cast<uint32_t>(
        std::min<int64_t>({length, s.input_end - s.input, s.output_end - s.output}));
    if (piece == 0) return fail(s, InflateFault::stored_past_input);  // the input could not be read
    std::memcpy(s.output, s.input, piece);
    s.input += piece;
    s.output += piece;
    length -= piece;
  }
  return true;
}

// Must follow every change of `lengths`, or `codes` would go on with tables built for an earlier
// code.
void use_code(InflateState& s, int litlen_count, int distance_count) {
  s.litlen_count = litlen_count;
  s.distance_count = distance_count;
  s.exact_tables_built = false;
  s.wide_tables_built = false;
}

// Repeated fixed blocks keep their lengths and the tables already built, even with stored blocks
// between them; `dynamic` clears the flag.
void use_fixed_code(InflateState& s) {
  if (s.tables_hold_fixed_code) return;
  std::memset(s.lengths, 8, 144);
  std::memset(s.lengths + 144, 9, 112);
  std::memset(s.lengths + 256, 7, 24);
  std::memset(s.lengths + 280, 8, 8);
  std::memset(s.lengths + 288, 5, 32);
  count_lengths(s.lengths, 288, s.litlen_length_counts);
  count_lengths(s.lengths + 288, 32, s.distance_length_counts);
  use_code(s, 288, 32);
  s.tables_hold_fixed_code = true;
}

// The code lengths of a dynamic block header, read by the exact rules into `s.lengths`.
bool read_code_lengths(InflateState& s, int& litlen_count, int& distance_count) {
  // The three counts range over 257 to 288, 1 to 32 and 4 to 19, so `total` is at most 320 and
  // fits `lengths`.
  litlen_count = static_cast<int>(bits(s, 5)) + 257;
  distance_count = static_cast<int>(bits(s, 5)) + 1;
  const int code_length_count = static_cast<int>(bits(s, 4)) + 4;
  uint8_t code_lengths[19] = {};
  for (int i = 0; i < code_length_count; ++i) code_lengths[code_length_order[i]] = static_cast<uint8_t>(bits(s, 3));
  if (!code_lengths_valid(code_lengths, 19)) return fail(s, InflateFault::oversubscribed_code);
  HuffmanTable code_length_table;
  build_huffman_table(code_length_table, code_lengths, 19);

  const int total = litlen_count + distance_count;
  int filled = 0;
  // Both parts are read as one sequence, so a run may cross from the literal/length lengths into
  // the distance lengths.
  while (filled < total) {
    const int symbol = decode_symbol(s, code_length_table);
    if (symbol < 0) return false;
    if (symbol < 16) {
      s.lengths[filled++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    int run;
    if (symbol == 16) {
      if (filled == 0) return fail(s, InflateFault::repeat_without_previous);
      repeated = s.lengths[filled - 1];
      run = 3 + static_cast<int>(bits(s, 2));
    } else if (symbol == 17) {
      run = 3 + static_cast<int>(bits(s, 3));
    } else {
      run = 11 + static_cast<int>(bits(s, 7));
    }
    // Checked before the write: with 310 of 320 lengths filled, even the shortest run of symbol
    // 18, 11, is refused.
    if (filled + run > total) return fail(s, InflateFault::repeat_past_lengths);
    std::memset(s.lengths + filled, repeated, run);
    filled += run;
  }
  return true;
}

bool dynamic(InflateState& s, InflatePaths paths) {
  // The lengths are overwritten from here on, so a later fixed block has to set its own again.
  s.tables_hold_fixed_code = false;
  int litlen_count = 0;
  int distance_count = 0;
  if (paths != InflatePaths::exact_only && s.input_end - s.input >= header_bulk_min_input) {
    s.bulk_used = true;
    if (!read_code_lengths_bulk(s, litlen_count, distance_count)) return false;
  } else {
    if (!read_code_lengths(s, litlen_count, distance_count)) return false;
    // The bulk reader makes these counts itself; the check below and the wide tables need them on
    // both paths.
    count_lengths(s.lengths, litlen_count, s.litlen_length_counts);
    count_lengths(s.lengths + litlen_count, distance_count, s.distance_length_counts);
  }
  if (!length_counts_valid(s.litlen_length_counts) || !length_counts_valid(s.distance_length_counts)) {
    return fail(s, InflateFault::oversubscribed_code);
  }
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
      if (s.output == s.output_end && !make_room(s)) return fail(s, InflateFault::output_full);
      *s.output++ = static_cast<uint8_t>(symbol);
    } else if (symbol == 256) {
      // Ending on implicit bits means the block needed input that is not there.
      if (s.tail_bits_added && s.bit_count < 16) return fail(s, InflateFault::ended_on_implicit_bits);
      return true;
    } else if (symbol < 286) {
      const int index = symbol - 257;
      const uint32_t length = length_base[index] + bits(s, length_extra[index]);
      const int distance_symbol = decode_symbol(s, s.distance);
      if (distance_symbol < 0) return false;
      if (distance_symbol >= 30) return fail(s, InflateFault::invalid_distance_symbol);
      const uint32_t distance = distance_base[distance_symbol] + bits(s, distance_extra[distance_symbol]);
      // Once bytes are dropped from a streamed output, a whole window is still held.
      if (distance > static_cast<uint32_t>(s.output - s.output_start)) return fail(s, InflateFault::distance_too_far);
      // A match that does not fit is refused before any of it is written, and `make_room` can then
      // find space in mid-copy.
      if (length > capacity_left(s)) return fail(s, InflateFault::output_full);
      // Goes byte by byte because source and target may overlap: distance 1 with length 5 repeats
      // the last byte five times. `make_room` keeps 32768 bytes, so `distance` still reaches its
      // source after a move.
      for (uint32_t i = 0; i < length; ++i, ++s.output) {
        if (s.output == s.output_end) make_room(s);
        *s.output = *(s.output - distance);
      }
    } else {
      return fail(s, InflateFault::invalid_litlen_symbol);
    }
  }
}

bool bulk_fits(const InflateState& s) {
  return !s.tail_bits_added && s.input_end - s.input >= bulk_min_input && s.output_end - s.output >= bulk_min_output;
}

bool codes(InflateState& s, InflatePaths paths) {
  if (paths != InflatePaths::exact_only) {
    const bool use_bmi2 = paths == InflatePaths::bulk_and_exact && bulk_bmi2_available();
    // A streamed decode gets fresh input and room between runs of the bulk loop, so the exact
    // reader only takes over near the real ends.
    do {
      if (!bulk_fits(s)) break;
      // Built once per code, so later rounds of this loop and repeated fixed blocks find the
      // tables ready.
      if (!s.wide_tables_built) {
        build_litlen_decode_table(s.litlen_wide, s.lengths, s.litlen_count, s.litlen_length_counts);
        build_distance_decode_table(s.distance_wide, s.lengths + s.litlen_count, s.distance_count,
                                    s.distance_length_counts);
        s.wide_tables_built = true;
      }
      s.bulk_used = true;
      switch (decode_codes_bulk(s, use_bmi2)) {
        case BlockResult::done: return true;
        case BlockResult::failed: return false;
        case BlockResult::hand_back: break;
      }
    } while (s.stream != nullptr && top_up(s));
  }
  return codes_exact(s);
}

// Whether decoding has consumed bits that are not in the input (zero bytes or implicit bits).
bool consumed_past_end(const InflateState& s) {
  // Bits that are not in the input enter the buffer last and so leave it last. After two zero
  // bytes, 10 bits left mean that 6 of those 16 were consumed.
  return s.input == s.input_end && s.input_left == 0 &&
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
      ok = dynamic(s, paths) && codes(s, paths);
    } else {
      ok = fail(s, InflateFault::block_type_3);
    }
    if (!ok) return -1;
    // Gives the next block a fuller window, so that its header and body can qualify for the bulk
    // readers.
    if (s.stream != nullptr) top_up(s);
  } while (!last);
  return static_cast<int32_t>(written_so_far(s));
}


// Lengths and tables stay unset: with `tables_hold_fixed_code` false, the first coded block fills
// in its lengths before use.
void start(InflateState& s, uint8_t* output, int64_t capacity, const uint8_t* input, int64_t input_length) {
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
  s.fault = InflateFault::none;
  s.stream = nullptr;
  s.input_left = 0;
  s.discarded = 0;
  s.untaken = output;
  s.capacity = capacity;
  s.tables_hold_fixed_code = false;
  s.bulk_used = false;
}

InflateResult result_of(const InflateState& s, int32_t count) { return {count, count < 0 ? s.fault : InflateFault::none}; }

}  // namespace

InflateResult decode_stream(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length, InflatePaths paths) {
  InflateState s;
  start(s, output, capacity, input, input_length);
  const int32_t count = decode_blocks(s, paths);
  // While every consumed bit came from the input, the result cannot depend on the refill history
  // the bulk loop skipped. Past the end it can (the implicit bits and the end-of-block check), so
  // such a stream is decoded again by the exact reader alone.
  if (s.bulk_used && consumed_past_end(s)) return decode_stream(output, capacity, input, input_length, InflatePaths::exact_only);
  return result_of(s, count);
}

InflateResult decode_streamed(InflateStream& stream, int32_t capacity, InflatePaths paths) {
  InflateState s;
  // The input window starts empty, so the first refill reads into it. The buffer bounds the room,
  // while `capacity`, set again below, covers the whole member.
  start(s, stream.output_buffer, std::min<int64_t>(capacity, static_cast<int64_t>(stream.output_capacity)), stream.input_buffer, 0);
  s.capacity = capacity;
  s.stream = &stream;
  s.input_left = stream.input_size;
  stream.read_failed = false;
  int32_t count = decode_blocks(s, paths);
  // The exact pass never sets `bulk_used`, so this happens at most once. `restart` must come
  // first, because the first pass has used up input and may have handed on output.
  if (s.bulk_used && consumed_past_end(s) && !stream.read_failed) {
    stream.restart(stream.context);
    return decode_streamed(stream, capacity, InflatePaths::exact_only);
  }
  if (count >= 0) stream.take(stream.context, s.untaken, static_cast<size_t>(s.output - s.untaken));
  // After a failed read the decoder went on as if the input had ended, so its own count or fault
  // is replaced.
  if (stream.read_failed) {
    count = -1;
    s.fault = InflateFault::input_unreadable;
  }
  return result_of(s, count);
}

int32_t Inflater::decode(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length) {
  return decode_stream(output, capacity, input, input_length, InflatePaths::bulk_and_exact).count;
}

}  // namespace orvale
