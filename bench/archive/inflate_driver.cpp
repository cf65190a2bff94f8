// zlib or libdeflate driven the way `orvale-devtool inflate` drives the launcher's decoder: the
// whole raw-DEFLATE input read in one go, one call into an output buffer that is not cleared, one
// write. bench_inflate runs it as the peer process.
// Usage: inflate_driver zlib|libdeflate IN OUT CAPACITY
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool use_zlib = std::strcmp(argv[1], "zlib") == 0;
  const size_t capacity = std::strtoull(argv[4], nullptr, 10);
  const size_t input_size = std::filesystem::file_size(argv[2]);
  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) return 1;
  const auto input = std::make_unique_for_overwrite<uint8_t[]>(input_size + 1);
  if (std::fread(input.get(), 1, input_size, in) != input_size) return 1;
  std::fclose(in);
  const auto output = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  size_t produced = 0;
  if (use_zlib) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = input.get();
    z.avail_in = static_cast<uInt>(input_size);
    z.next_out = output.get();
    z.avail_out = static_cast<uInt>(capacity);
    const int rc = inflate(&z, Z_FINISH);
    produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return 1;
  } else {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const bool ok = libdeflate_deflate_decompress(d, input.get(), input_size, output.get(), capacity, &produced) ==
                    LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    if (!ok) return 1;
  }
  std::printf("%zu\n", produced);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || std::fwrite(output.get(), 1, produced, out) != produced) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
