// zlib or libdeflate driven the way `orvale-devtool inflate` drives the launcher's decoder, through
// the same platform calls: the whole raw-DEFLATE input read in one go, one call into output memory
// that is not cleared (in large pages where the system gives them), one write. bench_inflate runs
// it as the peer process.
// Usage: inflate_driver zlib|libdeflate IN OUT CAPACITY
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/whole_file.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool use_zlib = std::strcmp(argv[1], "zlib") == 0;
  const size_t capacity = std::strtoull(argv[4], nullptr, 10);
  orvale::platform::LargeBuffer input;
  size_t input_size = 0;
  if (!orvale::platform::read_whole_file(argv[2], UINT32_MAX, input, input_size)) return 1;
  orvale::platform::LargeBuffer output;
  if (!output.allocate(capacity)) return 1;
  size_t produced = 0;
  if (use_zlib) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(input_size);
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(capacity);
    const int rc = inflate(&z, Z_FINISH);
    produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return 1;
  } else {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const bool ok = libdeflate_deflate_decompress(d, input.data(), input_size, output.data(), capacity, &produced) ==
                    LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    if (!ok) return 1;
  }
  std::printf("%zu\n", produced);
  return orvale::platform::write_whole_file(argv[3], output.data(), produced) == 0 ? 0 : 1;
}
