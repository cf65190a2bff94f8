/*
 * Runs the inflater for the tests, in one call or through its streaming callbacks, and makes the
 * inputs and digests they compare. Both decode helpers report through the same Decoded, whose
 * bytes stay empty unless the count is positive, so their results can be compared directly. Their
 * own checks use EXPECT, so a failed one marks the test and lets the helper go on to return its
 * result.
 */
#include "inflate_helpers.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>

#include "core/hex_text.h"

namespace orvale::test {

Decoded decode_guarded(const std::vector<uint8_t>& input, int32_t capacity, InflatePaths paths) {
  constexpr size_t guard = 64;
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 2 * guard, 0xa5);
  // The decoder is given just the middle: for a capacity of 100 the buffer has 228 bytes, with
  // guards at 0 to 63 and 164 to 227.
  const InflateResult r = decode_stream(buffer.data() + guard, capacity, input.data(), static_cast<int32_t>(input.size()), paths);
  const int32_t result = r.count;
  for (size_t i = 0; i < guard; ++i) {
    EXPECT_EQ(buffer[i], 0xa5) << "wrote before the buffer";
    EXPECT_EQ(buffer[guard + static_cast<size_t>(capacity) + i], 0xa5) << "wrote past the capacity";
  }
  Decoded d{result, {}, r.fault};
  if (result > 0) d.bytes.assign(buffer.begin() + guard, buffer.begin() + guard + result);
  return d;
}

Decoded decode_in_pieces(const std::vector<uint8_t>& input, int32_t capacity, InflatePaths paths) {
  // State shared by the three callbacks, which capture nothing and reach it through `context`. It
  // has to live until decode_streamed returns.
  struct Ends {
    const std::vector<uint8_t>* input;
    size_t read = 0;
    std::vector<uint8_t> taken;
  } ends{&input, 0, {}};
  std::vector<uint8_t> input_buffer(4096);
  std::vector<uint8_t> output_buffer(65536);
  InflateStream stream{};
  stream.context = &ends;
  stream.read = [](void* c, uint8_t* into, size_t size) {
    Ends& e = *static_cast<Ends*>(c);
    EXPECT_LE(e.read + size, e.input->size()) << "read past the member";
    std::memcpy(into, e.input->data() + e.read, size);
    e.read += size;
    return true;
  };
  stream.take = [](void* c, const uint8_t* data, size_t size) {
    Ends& e = *static_cast<Ends*>(c);
    e.taken.insert(e.taken.end(), data, data + size);
  };
  // Reading starts again at the first byte, so the output taken so far must go too, or it would
  // appear twice.
  stream.restart = [](void* c) {
    Ends& e = *static_cast<Ends*>(c);
    e.read = 0;
    e.taken.clear();
  };
  stream.input_buffer = input_buffer.data();
  stream.input_capacity = input_buffer.size();
  stream.output_buffer = output_buffer.data();
  stream.output_capacity = output_buffer.size();
  stream.input_size = input.size();
  const InflateResult r = decode_streamed(stream, capacity, paths);
  EXPECT_LE(ends.taken.size(), static_cast<size_t>(capacity)) << "handed on more than the capacity";
  Decoded d{r.count, {}, r.fault};
  if (r.count > 0) {
    EXPECT_EQ(ends.taken.size(), static_cast<size_t>(r.count));
    d.bytes = std::move(ends.taken);
  }
  return d;
}

std::vector<uint8_t> zlib_raw_deflate(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z{};
  // Negative window bits ask zlib for raw deflate, with no header or checksum, and 15 gives a 32
  // KiB window.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call must finish the stream, which is why the buffer is sized from deflateBound.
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
    const int v = hex_digit_value(c);
    // Characters that are not hex digits are skipped, so the digits may be spaced out.
    if (v < 0) continue;
    value = static_cast<uint8_t>((value << 4) | v);
    // The cast above drops the older pair: `1f8b` runs through 01, 1f, f8 and 8b, and the second
    // and fourth are stored. An odd last digit is dropped.
    if (++nibbles % 2 == 0) out.push_back(value);
  }
  return out;
}

std::string sha256_hex(const std::vector<uint8_t>& data) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(data.data(), data.size(), digest);
  return lower_hex(digest, sizeof digest);
}

}  // namespace orvale::test
