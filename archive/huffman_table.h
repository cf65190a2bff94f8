#pragma once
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

// Rejects a length list that over-subscribes any code length; incomplete lists are accepted, and a
// list without any code gives a table on which every decode fails.
bool code_lengths_valid(const uint8_t* lengths, int count);

// Expects `code_lengths_valid` to hold for the list.
void build_huffman_table(HuffmanTable& table, const uint8_t* lengths, int count);

inline uint32_t reverse_bits(uint32_t code, int width) {
  uint32_t reversed = 0;
  for (int i = 0; i < width; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

}  // namespace orvale
