// Raw DEFLATE against zlib, and both forms of the bulk loop against the exact reader, on every input.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/inflate_paths.h"
#include "archive/inflater.h"

namespace {

// Room for zlib's output. A stream that decodes to more than this ends in -1 below and gets only
// the fixed-capacity checks.
constexpr size_t max_output = 1 << 20;

// The number of bytes zlib decodes when the input holds one complete raw stream, else -1.
long zlib_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream z{};
  // Negative window bits select raw DEFLATE, with no zlib header or checksum, and a 32 KiB window.
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const long produced = static_cast<long>(z.total_out);
  inflateEnd(&z);
  // A single Z_FINISH call reaches Z_STREAM_END only when the final block was decoded and all
  // output fitted. Input bytes left over after that block do not make it fail.
  return rc == Z_STREAM_END ? produced : -1;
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
  Pieces pieces{data, size, 0, {}};
  std::vector<uint8_t> input_buffer(4096);
  std::vector<uint8_t> output_buffer(65536);
  orvale::InflateStream stream{};
  stream.context = &pieces;
  stream.read = [](void* c, uint8_t* into, size_t n) {
    Pieces& p = *static_cast<Pieces*>(c);
    // The decoder is told the input size, so asking for more than remains is a failure in itself.
    // This check must come before the copy, which would otherwise read past the input.
    if (p.read + n > p.size) std::abort();
    if (n != 0) std::memcpy(into, p.data + p.read, n);
    p.read += n;
    return true;
  };
  stream.take = [](void* c, const uint8_t* bytes, size_t n) {
    Pieces& p = *static_cast<Pieces*>(c);
    p.taken.insert(p.taken.end(), bytes, bytes + n);
  };
  // A restart decodes again from the first byte, so output already taken has to go or it would
  // appear twice.
  stream.restart = [](void* c) {
    Pieces& p = *static_cast<Pieces*>(c);
    p.read = 0;
    p.taken.clear();
  };
  stream.input_buffer = input_buffer.data();
  stream.input_capacity = input_buffer.size();
  stream.output_buffer = output_buffer.data();
  stream.output_capacity = output_buffer.size();
  stream.input_size = size;
  const orvale::InflateResult r = orvale::decode_streamed(stream, capacity, paths);
  taken = std::move(pieces.taken);
  return r;
}

// Every path against the exact reader in memory: result, fault and bytes.
void check_paths_agree(const uint8_t* data, size_t size, int32_t capacity) {
  std::vector<uint8_t> exact(static_cast<size_t>(capacity));
  const orvale::InflateResult reference = orvale::decode_stream(exact.data(), capacity, data, static_cast<int32_t>(size),
                                                                orvale::InflatePaths::exact_only);
  // Count and fault must match on failures too; bytes are compared only when the reference decoded
  // something.
  auto same = [&](const orvale::InflateResult& r, const uint8_t* bytes) {
    if (r.count != reference.count || r.fault != reference.fault) std::abort();
    if (r.count > 0 && std::memcmp(bytes, exact.data(), static_cast<size_t>(r.count)) != 0) std::abort();
  };
  std::vector<uint8_t> bulk(static_cast<size_t>(capacity));
  for (orvale::InflatePaths paths :
       {orvale::InflatePaths::bulk_and_exact, orvale::InflatePaths::baseline_bulk_and_exact}) {
    same(orvale::decode_stream(bulk.data(), capacity, data, static_cast<int32_t>(size), paths), bulk.data());
  }
  for (orvale::InflatePaths paths : {orvale::InflatePaths::bulk_and_exact,
                                     orvale::InflatePaths::baseline_bulk_and_exact, orvale::InflatePaths::exact_only}) {
    std::vector<uint8_t> taken;
    const orvale::InflateResult r = decode_in_pieces(data, size, capacity, paths, taken);
    // Checked before the comparison, which reads r.count bytes and would run past a shorter
    // result.
    if (r.count > 0 && taken.size() != static_cast<size_t>(r.count)) std::abort();
    same(r, taken.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> expected(max_output);
  const long n = zlib_inflate(data, size, expected);
  // Skips both -1 and a valid stream that decodes to nothing; those inputs still reach the checks
  // at the end.
  if (n > 0) {
    std::vector<uint8_t> ours(static_cast<size_t>(n));
    const int32_t result = orvale::Inflater::decode(ours.data(), static_cast<int32_t>(n), data, static_cast<int32_t>(size));
    if (result != n || std::memcmp(ours.data(), expected.data(), static_cast<size_t>(n)) != 0) std::abort();
    check_paths_agree(data, size, static_cast<int32_t>(n));
    // One byte too little room puts the end of the output buffer inside the stream's data, where
    // the paths must still give the same count and fault. The condition keeps the capacity at
    // least 1.
    if (n > 1) check_paths_agree(data, size, static_cast<int32_t>(n - 1));
  }
  // Truncated, damaged and non-zlib streams: the two loops must still agree, and with a capacity
  // large enough for the bulk loop to run.
  check_paths_agree(data, size, 1 << 16);
  // Small capacities from 1 to 700, derived from the input size so that a run repeats: 1400 bytes
  // give 1, 1399 bytes give 700.
  check_paths_agree(data, size, 1 + static_cast<int32_t>(size % 700));
  return 0;
}
