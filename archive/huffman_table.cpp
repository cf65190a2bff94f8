#include "archive/huffman_table.h"

#include <cstring>

namespace orvale {

bool code_lengths_valid(const uint8_t* lengths, int count) {
  int counts[16] = {};
  for (int i = 0; i < count; ++i) counts[lengths[i]]++;
  int code = 0;
  for (int length = 1; length <= 15; ++length) {
    if (counts[length] > (1 << length)) return false;
    code += counts[length];
    if (counts[length] != 0 && code - 1 >= (1 << length)) return false;
    code <<= 1;
  }
  return true;
}

void build_huffman_table(HuffmanTable& table, const uint8_t* lengths, int count) {
  std::memset(table.fast, 0, sizeof table.fast);
  std::memset(table.size, 0, sizeof table.size);
  int counts[16] = {};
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
      for (uint32_t slot = reverse_bits(assigned, length); slot < 512; slot += 1u << length) table.fast[slot] = entry;
    }
  }
}

}  // namespace orvale
