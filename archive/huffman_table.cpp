/*
 * Checks that a list of code lengths fits a binary code, then builds canonical Huffman lookup
 * tables from it. Checker and builder both walk lengths 1 to 15 with a running code that doubles
 * at each step, and the builder relies on the check having passed.
 */
#include "archive/huffman_table.h"

#include <cstring>

namespace orvale {

void count_lengths(const uint8_t* lengths, int count, uint32_t (&counts)[16]) {
  // Four tallies side by side, so that runs of one length do not wait on one counter.
  uint32_t tallies[4][16] = {};
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    tallies[0][lengths[i] & 15]++;
    tallies[1][lengths[i + 1] & 15]++;
    tallies[2][lengths[i + 2] & 15]++;
    tallies[3][lengths[i + 3] & 15]++;
  }
  for (; i < count; ++i) tallies[0][lengths[i] & 15]++;
  for (int length = 0; length < 16; ++length) {
    counts[length] = tallies[0][length] + tallies[1][length] + tallies[2][length] + tallies[3][length];
  }
}

bool code_lengths_valid(const uint8_t* lengths, int count) {
  uint32_t counts[16];
  count_lengths(lengths, count, counts);
  return length_counts_valid(counts);
}

// Lengths 1, 1, 2 fail: two 1-bit codes bring code to 2, doubled to 4, so the next code would be
// 4, above the 2-bit maximum of 3.
bool length_counts_valid(const uint32_t (&counts)[16]) {
  uint32_t code = 0;
  for (int length = 1; length <= 15; ++length) {
    if (counts[length] > (1u << length)) return false;
    code += counts[length];
    if (counts[length] != 0 && code - 1 >= (1u << length)) return false;
    code <<= 1;
  }
  return true;
}

void build_huffman_table(HuffmanTable& table, const uint8_t* lengths, int count) {
  std::memset(table.fast, 0, sizeof table.fast);
  std::memset(table.size, 0, sizeof table.size);
  int counts[16] = {};
  // Lengths index counts directly, so each must be at most 15.
  for (int i = 0; i < count; ++i) counts[lengths[i]]++;
  int code = 0;
  int symbols = 0;
  uint16_t next_code[16] = {};
  table.first_code[0] = 0;
  table.first_symbol[0] = 0;
  table.max_code[0] = 0;
  for (int length = 1; length <= 15; ++length) {
    table.first_code[length] = static_cast<uint16_t>(code);
    table.first_symbol[length] = static_cast<uint16_t>(symbols);
    next_code[length] = static_cast<uint16_t>(code);
    code += counts[length];
    // Exclusive bound, left-aligned to 16 bits: lengths 1, 2, 2 give 32768, then 65536.
    table.max_code[length] = code << (16 - length);
    code <<= 1;
    symbols += counts[length];
  }
  table.max_code[16] = 65536;
  for (int symbol = 0; symbol < count; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    const uint32_t assigned = next_code[length]++;
    const int index = static_cast<int>(assigned) - table.first_code[length] + table.first_symbol[length];
    table.size[index] = static_cast<uint8_t>(length);
    table.value[index] = static_cast<uint16_t>(symbol);
    if (length <= 9) {
      const uint16_t entry = static_cast<uint16_t>((length << 9) | symbol);
      // Every index whose low bits equal the reversed code gets the entry: binary code 10 fills
      // slots 1, 5, 9 and so on.
      for (uint32_t slot = reverse_bits(assigned, length); slot < 512; slot += 1u << length) table.fast[slot] = entry;
    }
  }
}

}  // namespace orvale
