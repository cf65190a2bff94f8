#include "archive/decode_table.h"

#include <algorithm>

#include "archive/huffman_table.h"

namespace orvale {

namespace {

// Each symbol's entry for a code length of 0; a code of length L adds L to the consumed bits and
// to the code-length field (which only values read), so entry = base + L * 0x101.
template <int Count>
struct EntryBases {
  uint32_t of[Count];
};

constexpr uint32_t value_base(uint32_t base, int extra) { return (base << 16) | static_cast<uint32_t>(extra); }

constexpr EntryBases<288> make_litlen_bases() {
  using namespace decode_entry;
  EntryBases<288> bases{};
  for (int symbol = 0; symbol < 288; ++symbol) {
    if (symbol < 256) {
      bases.of[symbol] = literal | (static_cast<uint32_t>(symbol) << 16);
    } else if (symbol == 256) {
      bases.of[symbol] = exceptional | end_of_block;
    } else if (symbol < 286) {
      bases.of[symbol] = value_base(length_base[symbol - 257], length_extra[symbol - 257]);
    } else {
      bases.of[symbol] = exceptional | invalid_symbol;
    }
  }
  return bases;
}

constexpr EntryBases<32> make_distance_bases() {
  using namespace decode_entry;
  EntryBases<32> bases{};
  for (int symbol = 0; symbol < 32; ++symbol) {
    bases.of[symbol] = symbol < 30 ? value_base(distance_base[symbol], distance_extra[symbol])
                                   : exceptional | invalid_symbol;
  }
  return bases;
}

constexpr EntryBases<288> litlen_bases = make_litlen_bases();
constexpr EntryBases<32> distance_bases = make_distance_bases();

// The coded symbols sorted by (code length, symbol value), the order canonical codes are given out
// in; returns how many there are. Uncoded symbols go after them, which spares a test per symbol.
// Each length's slots are filled from both ends at once, the low symbols upwards and the high ones
// downwards, so that two chains of slot counters run side by side.
int sort_by_length(const uint8_t* lengths, int count, const uint32_t (&counts)[16], uint16_t* sorted) {
  uint32_t low[16];
  uint32_t high[16];
  low[1] = 0;
  for (int length = 1; length < 15; ++length) low[length + 1] = low[length] + counts[length];
  low[0] = low[15] + counts[15];
  for (int length = 0; length < 16; ++length) high[length] = low[length] + counts[length];
  const int half = count / 2;
  for (int i = 0; i < half; ++i) {
    const int j = count - 1 - i;
    sorted[low[lengths[i]]++] = static_cast<uint16_t>(i);
    sorted[--high[lengths[j]]] = static_cast<uint16_t>(j);
  }
  if (count % 2 != 0) sorted[low[lengths[half]]] = static_cast<uint16_t>(half);
  return count - static_cast<int>(counts[0]);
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
void build_decode_table(uint32_t* entries, int primary_bits, const uint8_t* lengths, int count,
                        const uint32_t (&counts)[16], EntryFor entry_for) {
  const uint32_t primary_size = 1u << primary_bits;
  // The primary table grows with the code length: while codes of length L are placed it has 2^L
  // entries, each code takes one, and doubling it copies every shorter code into its other slots.
  uint32_t filled_size = 2;
  entries[0] = entries[1] = decode_entry::invalid_code;
  auto grow_to = [&](uint32_t size) {
    for (; filled_size < size; filled_size *= 2) std::copy(entries, entries + filled_size, entries + filled_size);
  };
  uint16_t sorted[288];
  const int coded = sort_by_length(lengths, count, counts, sorted);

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

void build_litlen_decode_table(LitlenDecodeTable& table, const uint8_t* lengths, int count,
                               const uint32_t (&counts)[16]) {
  build_decode_table(table.entries, litlen_primary_bits, lengths, count, counts,
                     [](int s, int l) { return litlen_bases.of[s] + static_cast<uint32_t>(l) * 0x101; });
}

void build_distance_decode_table(DistanceDecodeTable& table, const uint8_t* lengths, int count,
                                 const uint32_t (&counts)[16]) {
  build_decode_table(table.entries, distance_primary_bits, lengths, count, counts,
                     [](int s, int l) { return distance_bases.of[s] + static_cast<uint32_t>(l) * 0x101; });
}

}  // namespace orvale
