// Raw DEFLATE against zlib, and both forms of the bulk loop against the exact reader, on every input.
// A stream zlib decodes must decode to the same bytes; a stream zlib refuses as invalid must fail
// here too, unless zlib's reason is one where the decoder is deliberately more lenient (HLIT up to
// 288 and HDIST up to 32 in the header, incomplete code-length sets). Buffers are made once and
// reused: only the bytes a decode reports are ever compared.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/inflater.h"

namespace {

// The longest stream compared whole: it slides the streamed form's 64 KiB output window four times
// over; longer ones cost time (six full decodes each) and reach no further path.
constexpr size_t max_output = 256 << 10;

uint8_t* buffer(int which) {
  static const std::unique_ptr<uint8_t[]> buffers[] = {std::make_unique_for_overwrite<uint8_t[]>(max_output),
                                                       std::make_unique_for_overwrite<uint8_t[]>(max_output),
                                                       std::make_unique_for_overwrite<uint8_t[]>(max_output),
                                                       std::make_unique_for_overwrite<uint8_t[]>(4096),
                                                       std::make_unique_for_overwrite<uint8_t[]>(65536)};
  return buffers[which].get();
}
uint8_t* const expected = buffer(0);  // zlib's output
uint8_t* const exact = buffer(1);     // the exact reader's
uint8_t* const bulk = buffer(2);      // the bulk loops'

struct ZlibReading {
  long produced = -1;    // when the input held one complete raw stream
  bool invalid = false;  // zlib found the stream itself at fault (not only cut short or too long)
  std::string_view reason;
};

ZlibReading zlib_inflate(const uint8_t* data, size_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = expected;
  z.avail_out = static_cast<uInt>(max_output);
  const int rc = inflate(&z, Z_FINISH);
  ZlibReading r;
  if (rc == Z_STREAM_END) r.produced = static_cast<long>(z.total_out);
  if (rc == Z_DATA_ERROR) {
    r.invalid = true;
    r.reason = z.msg ? z.msg : "";
  }
  inflateEnd(&z);
  return r;
}

// zlib's refusals that the decoder need not share: it takes HLIT and HDIST up to their field's
// reach (refusing the symbols only when decoded) and accepts incomplete code-length sets, where
// zlib's one message for a set covers over-subscribed and incomplete ones alike.
bool lenient_here(std::string_view reason) {
  return reason == "too many length or distance symbols" || reason == "invalid code lengths set" ||
         reason == "invalid literal/lengths set" || reason == "invalid distances set";
}

// The state behind the stream callbacks: a read position in borrowed input, and the output
// collected so far.
struct Pieces {
  const uint8_t* data;
  size_t size;
  size_t read = 0;
  std::vector<uint8_t> taken;
};

// The streamed form through its smallest windows.
orvale::InflateResult decode_in_pieces(const uint8_t* data, size_t size, int32_t capacity, orvale::InflatePaths paths,
                                       std::vector<uint8_t>& taken) {
  Pieces pieces{data, size, 0, std::move(taken)};
  pieces.taken.clear();
  orvale::InflateStream stream{};
  stream.context = &pieces;
  stream.read = [](void* c, uint8_t* into, size_t n) {
    Pieces& p = *static_cast<Pieces*>(c);
    if (p.read + n > p.size) std::abort();
    if (n != 0) std::memcpy(into, p.data + p.read, n);
    p.read += n;
    return true;
  };
  stream.take = [](void* c, const uint8_t* bytes, size_t n) {
    Pieces& p = *static_cast<Pieces*>(c);
    p.taken.insert(p.taken.end(), bytes, bytes + n);
  };
  stream.restart = [](void* c) {
    Pieces& p = *static_cast<Pieces*>(c);
    p.read = 0;
    p.taken.clear();
  };
  stream.input_buffer = buffer(3);
  stream.input_capacity = 4096;
  stream.output_buffer = buffer(4);
  stream.output_capacity = 65536;
  stream.input_size = size;
  const orvale::InflateResult r = orvale::decode_streamed(stream, capacity, paths);
  taken = std::move(pieces.taken);
  return r;
}

// Every path against the exact reader in memory: result, fault and bytes.
void check_paths_agree(const uint8_t* data, size_t size, int32_t capacity) {
  static std::vector<uint8_t> taken;
  const orvale::InflateResult reference = orvale::decode_stream(exact, capacity, data, static_cast<int32_t>(size),
                                                                orvale::InflatePaths::exact_only);
  auto same = [&](const orvale::InflateResult& r, const uint8_t* bytes) {
    if (r.count != reference.count || r.fault != reference.fault) std::abort();
    if (r.count > 0 && std::memcmp(bytes, exact, static_cast<size_t>(r.count)) != 0) std::abort();
  };
  for (orvale::InflatePaths paths :
       {orvale::InflatePaths::bulk_and_exact, orvale::InflatePaths::baseline_bulk_and_exact}) {
    same(orvale::decode_stream(bulk, capacity, data, static_cast<int32_t>(size), paths), bulk);
  }
  for (orvale::InflatePaths paths : {orvale::InflatePaths::bulk_and_exact,
                                     orvale::InflatePaths::baseline_bulk_and_exact, orvale::InflatePaths::exact_only}) {
    const orvale::InflateResult r = decode_in_pieces(data, size, capacity, paths, taken);
    if (r.count > 0 && taken.size() != static_cast<size_t>(r.count)) std::abort();
    same(r, taken.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ZlibReading zlib = zlib_inflate(data, size);
  const long n = zlib.produced;
  if (n > 0) {
    const int32_t result = orvale::Inflater::decode(bulk, static_cast<int32_t>(n), data, static_cast<int32_t>(size));
    if (result != n || std::memcmp(bulk, expected, static_cast<size_t>(n)) != 0) std::abort();
    check_paths_agree(data, size, static_cast<int32_t>(n));
    // One byte short: the output fills up just before the end. A longer stream meets the same
    // fault at the capacity of 1 << 16 below.
    if (n > 1 && n <= 1 << 16) check_paths_agree(data, size, static_cast<int32_t>(n - 1));
  }
  if (zlib.invalid && !lenient_here(zlib.reason) &&
      orvale::Inflater::decode(bulk, static_cast<int32_t>(max_output), data, static_cast<int32_t>(size)) != -1)
    std::abort();
  // Truncated, damaged and non-zlib streams: the two loops must still agree, and with a capacity
  // large enough for the bulk loop to run.
  check_paths_agree(data, size, 1 << 16);
  check_paths_agree(data, size, 1 + static_cast<int32_t>(size % 700));
  return 0;
}
