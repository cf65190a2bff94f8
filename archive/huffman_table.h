#pragma once
#include <array>
#include <cstdint>

namespace orvale {

// One canonical Huffman code as the exact decoder reads it: codes of up to 9 bits resolve through
// `fast`, longer ones through the canonical search from length 10.
struct HuffmanTable {
  uint16_t fast[512];
  uint16_t first_code[16];
  int32_t max_code[17];
  uint16_t first_symbol[16];
  uint8_t size[288];
  uint16_t value[288];
};

// How many of the `count` lengths are 0, 1, ... 15, in `counts`.
void count_lengths(const uint8_t* lengths, int count, uint32_t (&counts)[16]);

// The test of `code_lengths_valid` on the counts of a list.
bool length_counts_valid(const uint32_t (&counts)[16]);

// Rejects a length list that over-subscribes any code length; incomplete lists are accepted, and a
// list without any code gives a table on which every decode fails.
bool code_lengths_valid(const uint8_t* lengths, int count);

// Expects `code_lengths_valid` to hold for the list.
void build_huffman_table(HuffmanTable& table, const uint8_t* lengths, int count);

namespace detail {
constexpr std::array<uint8_t, 256> make_reversed_bytes() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
    table[b] = static_cast<uint8_t>(r);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> reversed_bytes = make_reversed_bytes();
}  // namespace detail

// The low `width` bits of `code` (width 1..16) in reverse order.
inline uint32_t reverse_bits(uint32_t code, int width) {
  const uint32_t reversed = (static_cast<uint32_t>(detail::reversed_bytes[code & 0xff]) << 8) |
                            detail::reversed_bytes[(code >> 8) & 0xff];
  return reversed >> (16 - width);
}

}  // namespace orvale
