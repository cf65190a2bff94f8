// Raw DEFLATE against zlib, and the bulk loop against the exact reader, on every input.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/inflate_paths.h"
#include "archive/inflater.h"

namespace {

constexpr size_t max_output = 1 << 20;

// The number of bytes zlib decodes when the input holds one complete raw stream, else -1.
long zlib_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const long produced = static_cast<long>(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? produced : -1;
}

void check_paths_agree(const uint8_t* data, size_t size, int32_t capacity) {
  std::vector<uint8_t> bulk(static_cast<size_t>(capacity));
  std::vector<uint8_t> exact(static_cast<size_t>(capacity));
  const int32_t a = orvale::decode_stream(bulk.data(), capacity, data, static_cast<int32_t>(size),
                                          orvale::InflatePaths::bulk_and_exact);
  const int32_t b = orvale::decode_stream(exact.data(), capacity, data, static_cast<int32_t>(size),
                                          orvale::InflatePaths::exact_only);
  if (a != b) std::abort();
  if (a > 0 && std::memcmp(bulk.data(), exact.data(), static_cast<size_t>(a)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> expected(max_output);
  const long n = zlib_inflate(data, size, expected);
  if (n > 0) {
    std::vector<uint8_t> ours(static_cast<size_t>(n));
    const int32_t result = orvale::Inflater::decode(ours.data(), static_cast<int32_t>(n), data, static_cast<int32_t>(size));
    if (result != n || std::memcmp(ours.data(), expected.data(), static_cast<size_t>(n)) != 0) std::abort();
    check_paths_agree(data, size, static_cast<int32_t>(n));
    if (n > 1) check_paths_agree(data, size, static_cast<int32_t>(n - 1));
  }
  // Truncated, damaged and non-zlib streams: the two loops must still agree, and with a capacity
  // large enough for the bulk loop to run.
  check_paths_agree(data, size, 1 << 16);
  check_paths_agree(data, size, 1 + static_cast<int32_t>(size % 700));
  return 0;
}
