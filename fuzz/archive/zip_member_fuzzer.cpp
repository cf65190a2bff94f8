// Any bytes as one member's raw bytes from a range answer, with facts a file list might give: the
// first 13 bytes of the input choose the method, the sizes and the CRC-32 (or take them from the
// local header), the rest is what the server sent. An accepted member always has the listed size
// and CRC-32, and for a deflated one the bytes zlib decodes from the same data.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_member.h"
#include "fuzz/fuzz_support.h"

namespace {

uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<uint8_t> zlib_inflate(const uint8_t* data, size_t size, size_t capacity) {
  std::vector<uint8_t> out(capacity + 1);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  const uint8_t choice = data[0];
  const uint8_t* raw = data + 13;
  const size_t raw_size = size - 13;
  orvale::ZipMemberFacts facts;
  facts.method = choice & 1 ? 8 : 0;
  facts.size = u32(data + 1) & 0xfffff;  // a MiB at most: the decode stays quick
  facts.crc32 = u32(data + 5);
  facts.compressed_size = u32(data + 9) & 0xfffff;
  std::string name;
  // Mostly the local header's own facts, so that inputs reach the decoder.
  if (choice & 2 && raw_size >= 30) {
    const size_t length = std::min<size_t>(u16(raw + 26), raw_size - 30);
    name.assign(reinterpret_cast<const char*>(raw + 30), length);
    if (choice & 4) {
      facts.crc32 = u32(raw + 14);
      facts.compressed_size = u32(raw + 18) & 0xfffff;
      facts.size = u32(raw + 22) & 0xfffff;
    }
  }
  facts.name = name;
  std::vector<uint8_t> out;
  std::string message, detail;
  if (!orvale::unpack_member({raw, raw_size}, facts, out, message, detail)) {
    FUZZ_CHECK(!message.empty() && !detail.empty());
    return 0;
  }
  FUZZ_CHECK(out.size() == facts.size);
  FUZZ_CHECK(crc32(0, out.data(), static_cast<uInt>(out.size())) == facts.crc32);
  const size_t data_at = 30 + name.size() + u16(raw + 28);
  if (facts.method == 8 && facts.size > 0)
    FUZZ_CHECK(zlib_inflate(raw + data_at, facts.compressed_size, facts.size) == out);
  if (facts.method == 0) FUZZ_CHECK(std::equal(out.begin(), out.end(), raw + data_at));
  return 0;
}
