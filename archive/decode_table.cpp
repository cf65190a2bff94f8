#include "archive/decode_table.h"

#include <algorithm>

#include "archive/huffman_table.h"

namespace orvale {

const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

namespace {

uint32_t value_entry(uint32_t base, int code_length, int extra) {
  return (base << 16) | (static_cast<uint32_t>(code_length) << 8) | static_cast<uint32_t>(code_length + extra);
}

// `length` is the code length past the primary width for an entry in a subtable.
uint32_t litlen_entry(int symbol, int length) {
  using namespace decode_entry;
  if (symbol < 256) return literal | (static_cast<uint32_t>(symbol) << 16) | static_cast<uint32_t>(length);
  if (symbol == 256) return exceptional | end_of_block | static_cast<uint32_t>(length);
  if (symbol < 286) return value_entry(length_base[symbol - 257], length, length_extra[symbol - 257]);
  return exceptional | invalid_symbol;
}

uint32_t distance_entry(int symbol, int length) {
  using namespace decode_entry;
  if (symbol < 30) return value_entry(distance_base[symbol], length, distance_extra[symbol]);
  return exceptional | invalid_symbol;
}

// The coded symbols sorted by (code length, symbol value), the order canonical codes are given out
// in; returns how many there are.
int sort_by_length(const uint8_t* lengths, int count, uint16_t* sorted) {
  int counts[16] = {};
  for (int i = 0; i < count; ++i) counts[lengths[i]]++;
  int offsets[16] = {};
  for (int length = 1; length < 15; ++length) offsets[length + 1] = offsets[length] + counts[length];
  for (int symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) sorted[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }
  return offsets[15];
}

// Canonical codes in (length, symbol) order are also in increasing left-aligned order, so the codes
// sharing one primary prefix are neighbours in that order and the last of them is the longest.
// Given the code at position `first` (its value `code`, most significant bit first), returns the
// length of the longest code that shares its first `primary_bits` bits.
int longest_in_prefix_group(const uint8_t* lengths, const uint16_t* sorted, int coded, int first, uint32_t code,
                            int primary_bits) {
  const int length = lengths[sorted[first]];
  const uint32_t group = code >> (length - primary_bits);
  uint32_t later_code = code;
  int later_previous = length;
  int longest = length;
  for (int j = first + 1; j < coded; ++j) {
    const int later_length = lengths[sorted[j]];
    later_code = (later_code + 1) << (later_length - later_previous);
    later_previous = later_length;
    if ((later_code >> (later_length - primary_bits)) != group) break;
    longest = later_length;
  }
  return longest;
}

template <typename EntryFor>
void build_decode_table(uint32_t* entries, int primary_bits, const uint8_t* lengths, int count, EntryFor entry_for) {
  const uint32_t primary_size = 1u << primary_bits;
  // The primary table grows with the code length: while codes of length L are placed it has 2^L
  // entries, each code takes one, and doubling it copies every shorter code into its other slots.
  uint32_t filled_size = 2;
  entries[0] = entries[1] = decode_entry::invalid_code;
  auto grow_to = [&](uint32_t size) {
    for (; filled_size < size; filled_size *= 2) std::copy(entries, entries + filled_size, entries + filled_size);
  };
  uint16_t sorted[288];
  const int coded = sort_by_length(lengths, count, sorted);

  uint32_t code = 0;
  int previous_length = 0;
  uint32_t next_free = primary_size;
  uint32_t open_prefix = ~0u;
  uint32_t open_offset = 0;
  int open_bits = 0;
  for (int i = 0; i < coded; ++i) {
    const int symbol = sorted[i];
    const int length = lengths[symbol];
    if (i > 0) code = (code + 1) << (length - previous_length);
    previous_length = length;
    const uint32_t reversed = reverse_bits(code, length);
    if (length <= primary_bits) {
      grow_to(1u << length);
      entries[reversed] = entry_for(symbol, length);
      continue;
    }
    // The primary bits are consumed with the link, so a subtable entry counts only what follows.
    const uint32_t entry = entry_for(symbol, length - primary_bits);
    grow_to(primary_size);
    const uint32_t prefix = reversed & (primary_size - 1);
    if (prefix != open_prefix) {
      // A new prefix group gets a subtable wide enough for its longest code.
      open_prefix = prefix;
      open_bits = longest_in_prefix_group(lengths, sorted, coded, i, code, primary_bits) - primary_bits;
      open_offset = next_free;
      next_free += 1u << open_bits;
      std::fill(entries + open_offset, entries + next_free, decode_entry::invalid_code);
      entries[prefix] = decode_entry::exceptional | decode_entry::subtable | (open_offset << 16) |
                        (static_cast<uint32_t>(open_bits) << 8) | static_cast<uint32_t>(primary_bits);
    }
    const uint32_t high = reversed >> primary_bits;
    for (uint32_t slot = high; slot < (1u << open_bits); slot += 1u << (length - primary_bits)) {
      entries[open_offset + slot] = entry;
    }
  }
  grow_to(primary_size);
}

}  // namespace

void build_litlen_decode_table(LitlenDecodeTable& table, const uint8_t* lengths, int count) {
  build_decode_table(table.entries, litlen_primary_bits, lengths, count, [](int s, int l) { return litlen_entry(s, l); });
}

void build_distance_decode_table(DistanceDecodeTable& table, const uint8_t* lengths, int count) {
  build_decode_table(table.entries, distance_primary_bits, lengths, count, [](int s, int l) { return distance_entry(s, l); });
}

}  // namespace orvale
