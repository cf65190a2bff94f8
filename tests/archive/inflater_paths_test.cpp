// The bulk loop against the exact byte-at-a-time reader on the same inputs: every result and every
// byte must agree, whether the stream is whole, cut, damaged or noise. zlib checks the whole ones.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>

#include "inflate_helpers.h"

namespace orvale::test {
namespace {

// Makes size bytes of one kind; a name other than the first three falls to the pattern branch. It
// draws from the caller's generator, so a fixed seed repeats the same data only while the order of
// calls stays the same.
std::vector<uint8_t> sample(const std::string& kind, size_t size, std::mt19937& rng) {
  std::vector<uint8_t> data(size);
  if (kind == "text") {
    static const std::vector<std::string> words = {"the ", "quick ", "archive ", "update ", "launcher ", "\n", "of ", "zip "};
    data.clear();
    while (data.size() < size) {
      const std::string& w = words[rng() % words.size()];
      data.insert(data.end(), w.begin(), w.end());
    }
    // Whole words are appended, so the last one may overshoot size and is cut here.
    data.resize(size);
  } else if (kind == "random") {
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  } else if (kind == "runs") {
    for (size_t i = 0; i < size;) {
      // Runs of 1 to 300 bytes can exceed 258, the longest DEFLATE match, so one run may need
      // several.
      const size_t run = 1 + rng() % 300;
      const uint8_t b = static_cast<uint8_t>(rng() % 4);
      for (size_t j = 0; j < run && i < size; ++j) data[i++] = b;
    }
  } else {  // short-period patterns: small match distances
    // Periods of 2 to 8; about one byte in 50 is raised by one, which breaks the repetition.
    const size_t period = 2 + rng() % 7;
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i % period + (rng() % 50 == 0));
  }
  return data;
}

// Both forms of the bulk loop and the exact reader, in memory and streamed through small windows:
// the same result, bytes and fault.
void expect_paths_agree(const std::vector<uint8_t>& input, int32_t capacity, const std::string& what) {
  // The exact in-memory decode is the reference for the rest. A mismatch returns from this helper
  // only, so the caller's loop goes on, and the message names the input but not the path that
  // differed.
  const Decoded exact = decode_guarded(input, capacity, InflatePaths::exact_only);
  const Decoded others[] = {decode_guarded(input, capacity, InflatePaths::bulk_and_exact),
                            decode_guarded(input, capacity, InflatePaths::baseline_bulk_and_exact),
                            decode_in_pieces(input, capacity, InflatePaths::bulk_and_exact),
                            decode_in_pieces(input, capacity, InflatePaths::baseline_bulk_and_exact),
                            decode_in_pieces(input, capacity, InflatePaths::exact_only)};
  for (const Decoded& other : others) {
    ASSERT_EQ(other.result, exact.result) << what;
    ASSERT_EQ(other.bytes, exact.bytes) << what;
    ASSERT_EQ(other.fault, exact.fault) << what;
  }
}

struct Setting {
  int level;
  int strategy;
};

TEST(InflaterPaths, WholeStreamsMatchZlibAndTheExactReader) {
  std::mt19937 rng(1);
  // Level 0 gives stored blocks, Z_FIXED the fixed codes, Z_HUFFMAN_ONLY literals without matches
  // and Z_RLE matches at distance 1 only.
  const Setting settings[] = {{1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                              {6, Z_FIXED},           {6, Z_HUFFMAN_ONLY},      {6, Z_RLE},
                              {0, Z_DEFAULT_STRATEGY}};
  for (const std::string kind : {"text", "random", "runs", "pattern"}) {
    for (size_t size : {1u, 300u, 5000u, 70000u, 300000u}) {
      const std::vector<uint8_t> data = sample(kind, size, rng);
      for (const Setting& s : settings) {
        const std::vector<uint8_t> stream = zlib_raw_deflate(data, s.level, s.strategy);
        const std::string what = kind + " size " + std::to_string(size) + " level " + std::to_string(s.level) +
                                 " strategy " + std::to_string(s.strategy);
        // Checked against the source data first, since agreement alone would also hold if all
        // paths were wrong in the same way.
        const Decoded d = decode_guarded(stream, static_cast<int32_t>(size));
        ASSERT_EQ(d.result, static_cast<int32_t>(size)) << what;
        ASSERT_EQ(d.bytes, data) << what;
        expect_paths_agree(stream, static_cast<int32_t>(size), what);
        expect_paths_agree(stream, static_cast<int32_t>(size) + 1000, what + " roomy");
        // Size 300 gets room for 299 bytes, so the last one cannot fit and the paths must stop
        // alike. Size 1 is left out because its capacity would be 0.
        if (size > 1) expect_paths_agree(stream, static_cast<int32_t>(size) - 1, what + " one short");
      }
    }
  }
}

std::vector<uint8_t> libdeflate_compress(const std::vector<uint8_t>& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
  // The bound covers the worst case, so the 0 returned for a too small buffer does not arise; out
  // is then trimmed to the real length.
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// libdeflate's encoder cuts blocks differently and uses the longest codes often: subtables,
// fixed blocks between dynamic ones, and stored blocks for incompressible parts.
TEST(InflaterPaths, LibdeflateStreamsDecodeAndAgree) {
  std::mt19937 rng(5);
  for (const std::string kind : {"text", "random", "runs", "pattern"}) {
    std::vector<uint8_t> data;
    for (int part = 0; part < 6; ++part) {
      const std::vector<uint8_t> piece = sample(part % 2 ? kind : "text", 20000 + rng() % 30000, rng);
      data.insert(data.end(), piece.begin(), piece.end());
    }
    for (int level : {1, 6, 12}) {
      const std::vector<uint8_t> stream = libdeflate_compress(data, level);
      const std::string what = kind + " libdeflate level " + std::to_string(level);
      const Decoded d = decode_guarded(stream, static_cast<int32_t>(data.size()));
      ASSERT_EQ(d.result, static_cast<int32_t>(data.size())) << what;
      ASSERT_EQ(d.bytes, data) << what;
      expect_paths_agree(stream, static_cast<int32_t>(data.size()), what);
      // Drops 64 down to 1 bytes from the end. At least 60000 bytes of random words went in, so
      // the stream is far longer than 64 bytes and the subtraction cannot wrap.
      for (size_t cut = stream.size() - 64; cut < stream.size(); ++cut) {
        expect_paths_agree({stream.begin(), stream.begin() + static_cast<long>(cut)}, static_cast<int32_t>(data.size()),
                           what + " cut at " + std::to_string(cut));
      }
    }
  }
}

// Asserts agreement only, not failure, since zero bits supplied past the end can still finish a
// cut stream.
TEST(InflaterPaths, CutStreamsAgree) {
  std::mt19937 rng(2);
  for (const std::string kind : {"text", "random", "pattern"}) {
    const std::vector<uint8_t> data = sample(kind, 40000, rng);
    for (int level : {1, 9}) {
      const std::vector<uint8_t> stream = zlib_raw_deflate(data, level);
      for (size_t cut = stream.size() > 200 ? stream.size() - 200 : 0; cut < stream.size(); ++cut) {
        expect_paths_agree({stream.begin(), stream.begin() + static_cast<long>(cut)}, 40000,
                           kind + " cut at " + std::to_string(cut));
      }
      // Coarse steps over the whole length, starting with empty input at cut 0.
      for (size_t cut = 0; cut < stream.size(); cut += 211) {
        expect_paths_agree({stream.begin(), stream.begin() + static_cast<long>(cut)}, 40000,
                           kind + " cut at " + std::to_string(cut));
      }
    }
  }
}

TEST(InflaterPaths, DamagedStreamsAgree) {
  std::mt19937 rng(3);
  const std::vector<uint8_t> data = sample("text", 60000, rng);
  for (int level : {1, 6, 9}) {
    const std::vector<uint8_t> stream = zlib_raw_deflate(data, level);
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<uint8_t> damaged = stream;
      const size_t at = rng() % damaged.size();
      // Flips one bit in a fresh copy, so damage does not add up over the trials.
      damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      expect_paths_agree(damaged, 60000, "bit flip at " + std::to_string(at));
      // A flip can make the output longer: 60010 bytes overflow the first capacity but fit this
      // one.
      expect_paths_agree(damaged, 65000, "bit flip at " + std::to_string(at) + " roomy");
    }
  }
}

TEST(InflaterPaths, NoiseAgrees) {
  std::mt19937 rng(4);
  for (int trial = 0; trial < 3000; ++trial) {
    // At least one byte, so noise[0] exists below.
    std::vector<uint8_t> noise(1 + rng() % 3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    // Valid-looking headers make the noise reach the block bodies more often.
    if (trial % 2 == 0) noise[0] = static_cast<uint8_t>((noise[0] & ~6) | 4);
    expect_paths_agree(noise, 1 + static_cast<int32_t>(rng() % 100000), "noise trial " + std::to_string(trial));
  }
}

}  // namespace
}  // namespace orvale::test
