/*
 * Builds a compressed stream bit by bit for tests. Fields and codes all pass through put, which
 * fills each byte from its low bit up, so calls must come in stream order.
 */
#pragma once
#include <cstdint>
#include <vector>

namespace orvale::test {

// Hand-made raw DEFLATE: fields least significant bit first, Huffman codes most significant first.
class DeflateWriter {
 public:
  DeflateWriter& bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
    return *this;
  }
  DeflateWriter& code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1);
    return *this;
  }
  DeflateWriter& header(bool final, int type) { return bits(final ? 1 : 0, 1).bits(static_cast<uint32_t>(type), 2); }
  // A symbol of the fixed literal/length code.
  DeflateWriter& fixed(int symbol) {
    // Symbol 65 gives 0x30 + 65 = 0x71 in 8 bits; 256, the end of block, gives seven zero bits.
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    return code(0xc0 + symbol - 280, 8);
  }
  DeflateWriter& fixed_distance(int symbol) { return code(static_cast<uint32_t>(symbol), 5); }
  // Pads with zero bits to the byte boundary where a stored block's length fields begin; already
  // there, it adds nothing.
  DeflateWriter& align() {
    while (used_ != 0) put(0);
    return *this;
  }
  DeflateWriter& byte(uint8_t b) { return bits(b, 8); }
  std::vector<uint8_t> done() const { return bytes_; }

 private:
  void put(uint32_t bit) {
    // 0 means the last byte is full or none exists yet.
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(bit << used_);
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

}  // namespace orvale::test
