#include "inflate_helpers.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>

namespace orvale::test {

Decoded decode_guarded(const std::vector<uint8_t>& input, int32_t capacity, InflatePaths paths) {
  constexpr size_t guard = 64;
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 2 * guard, 0xa5);
  const int32_t result = decode_stream(buffer.data() + guard, capacity, input.data(), static_cast<int32_t>(input.size()), paths);
  for (size_t i = 0; i < guard; ++i) {
    EXPECT_EQ(buffer[i], 0xa5) << "wrote before the buffer";
    EXPECT_EQ(buffer[guard + static_cast<size_t>(capacity) + i], 0xa5) << "wrote past the capacity";
  }
  Decoded d{result, {}};
  if (result > 0) d.bytes.assign(buffer.begin() + guard, buffer.begin() + guard + result);
  return d;
}

std::vector<uint8_t> zlib_raw_deflate(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> out;
  int nibbles = 0;
  uint8_t value = 0;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    value = static_cast<uint8_t>((value << 4) | v);
    if (++nibbles % 2 == 0) out.push_back(value);
  }
  return out;
}

std::string sha256_hex(const std::vector<uint8_t>& data) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(data.data(), data.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace orvale::test
