// Each form of the decoder on the same streams: the bulk loop chosen for this processor, the bulk
// loop built for every processor, and the exact reader. The expected bytes come with the streams,
// so this also runs in the Windows build under Wine, where the processor check and the Windows
// build of each loop are what it proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/inflater.h"
#include "deflate_writer.h"
#include "support/peer_corpora.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// RFC 1951 section 3.2.5, written out here so the stream maker does not lean on the decoder's own.
constexpr uint32_t length_bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t distance_bases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distance_extras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr InflatePaths all_forms[] = {InflatePaths::bulk_and_exact, InflatePaths::baseline_bulk_and_exact,
                                      InflatePaths::exact_only};

struct Outcome {
  int32_t count;
  InflateFault fault;
  std::vector<uint8_t> bytes;  // the first `count`
};

Outcome decode_with(const std::vector<uint8_t>& input, int32_t capacity, InflatePaths paths) {
  std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1);
  const InflateResult r = decode_stream(out.data(), capacity, input.data(), static_cast<int32_t>(input.size()), paths);
  out.resize(r.count > 0 ? static_cast<size_t>(r.count) : 0);
  return {r.count, r.fault, out};
}

// Every form gives what the exact reader gives: count, fault and bytes.
void expect_forms_agree(const std::vector<uint8_t>& input, int32_t capacity, const std::string& what) {
  const Outcome exact = decode_with(input, capacity, InflatePaths::exact_only);
  for (InflatePaths paths : all_forms) {
    const Outcome other = decode_with(input, capacity, paths);
    ASSERT_EQ(other.count, exact.count) << what << " form " << static_cast<int>(paths);
    ASSERT_EQ(other.fault, exact.fault) << what << " form " << static_cast<int>(paths);
    ASSERT_EQ(other.bytes, exact.bytes) << what << " form " << static_cast<int>(paths);
  }
}

std::vector<uint8_t> bytes_of_file(const fs::path& path) {
  const std::string s = read_file(path);
  return {s.begin(), s.end()};
}

// A fixed-code stream of literals and matches of every length class at distances from 1 to the
// whole window, with its decoded bytes: long enough for the bulk loops to run for most of it.
struct MadeStream {
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
};

MadeStream made_stream(unsigned seed) {
  std::mt19937 engine(seed);
  auto rng = [&] { return static_cast<uint32_t>(engine()); };
  MadeStream m;
  DeflateWriter w;
  w.header(true, 1);
  auto literal = [&](uint8_t b) {
    w.fixed(b);
    m.data.push_back(b);
  };
  auto match = [&](uint32_t length, uint32_t distance) {
    int code = 0;
    while (code < 28 && length_bases[code + 1] <= length) ++code;
    w.fixed(257 + code).bits(length - length_bases[code], length_extras[code]);
    int d = 0;
    while (d < 29 && distance_bases[d + 1] <= distance) ++d;
    w.fixed_distance(d).bits(distance - distance_bases[d], distance_extras[d]);
    for (uint32_t i = 0; i < length; ++i) m.data.push_back(m.data[m.data.size() - distance]);
  };
  for (int i = 0; i < 64; ++i) literal(static_cast<uint8_t>(rng()));
  while (m.data.size() < 300000) {
    const uint32_t kind = rng() % 8;
    if (kind < 3) {
      for (uint32_t n = rng() % 12; n > 0; --n) literal(static_cast<uint8_t>(rng() % 64));
    } else {
      const uint32_t length = kind == 7 ? 3 + rng() % 256 : 3 + rng() % 30;
      const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(m.data.size(), 32768));
      const uint32_t distance = kind == 3 ? 1 + rng() % 7 : kind == 4 ? 8 + rng() % 24 : 1 + rng() % reach;
      match(length, std::min(distance, reach));
    }
  }
  w.fixed(256);
  m.stream = w.done();
  return m;
}

TEST(InflaterForms, MadeStreamsDecodeInEveryForm) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const MadeStream m = made_stream(seed);
    const int32_t size = static_cast<int32_t>(m.data.size());
    for (InflatePaths paths : all_forms) {
      const Outcome whole = decode_with(m.stream, size, paths);
      ASSERT_EQ(whole.count, size) << "seed " << seed << " form " << static_cast<int>(paths);
      ASSERT_EQ(whole.bytes, m.data) << "seed " << seed << " form " << static_cast<int>(paths);
    }
    expect_forms_agree(m.stream, size - 1, "one short");
    for (size_t cut = m.stream.size() - 40; cut < m.stream.size(); ++cut) {
      expect_forms_agree({m.stream.begin(), m.stream.begin() + static_cast<long>(cut)}, size,
                         "cut at " + std::to_string(cut));
    }
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> damaged = m.stream;
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      expect_forms_agree(damaged, size, "damaged, trial " + std::to_string(trial));
    }
  }
}

// Code-length runs may run on from the literal/length lengths into the distance lengths, and the
// bulk header reader counts each part's lengths as it writes the runs. Two dynamic blocks, each
// with ample input after its header: the first repeats a length (symbol 16) across the boundary,
// the second writes zeros (symbol 17) across it. A run counted in the wrong part gives a wrong code.
TEST(InflaterForms, CodeLengthRunsAcrossThePartsDecodeInEveryForm) {
  // Code-length code: lengths 2 for 2, 9 and 16 (00, 01, 10), 3 for 1 and 17 (110, 111).
  constexpr int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  auto code_length_symbol = [](DeflateWriter& w, int symbol) {
    if (symbol == 2) w.code(0, 2);
    if (symbol == 9) w.code(1, 2);
    if (symbol == 16) w.code(2, 2);
    if (symbol == 1) w.code(6, 3);
    if (symbol == 17) w.code(7, 3);
  };
  std::mt19937 engine(7);
  std::vector<uint8_t> data;
  DeflateWriter w;
  // Both blocks: literals of 9 bits (codes 256 + byte), end of block 00, length 3 (symbol 257) 01.
  for (int block = 0; block < 2; ++block) {
    const bool second = block == 1;
    w.header(second, 2).bits(second ? 3 : 1, 5).bits(second ? 2 : 3, 5).bits(14, 4);
    for (int symbol : order) {
      const int length = symbol == 2 || symbol == 9 || symbol == 16 ? 2 : symbol == 1 || symbol == 17 ? 3 : 0;
      w.bits(static_cast<uint32_t>(length), 3);
    }
    code_length_symbol(w, 9);
    for (int i = 0; i < 42; ++i) code_length_symbol(w, 16), w.bits(3, 2);
    code_length_symbol(w, 16), w.bits(0, 2);  // literals 0..255: 9
    code_length_symbol(w, 2);                 // end of block: 2
    if (!second) {
      // Symbol 257 and distances 0 and 1 repeat the 2; distances 2 and 3 follow: four 2-bit codes.
      code_length_symbol(w, 16), w.bits(0, 2);
      code_length_symbol(w, 2), code_length_symbol(w, 2);
    } else {
      // HLIT 260: symbol 257 has 2, then zeros for 258, 259 and distance 0; distances 1 and 2 have 1.
      code_length_symbol(w, 2);
      code_length_symbol(w, 17), w.bits(0, 3);
      code_length_symbol(w, 1), code_length_symbol(w, 1);
    }
    for (int i = 0; i < 1500; ++i) {
      if (i % 10 == 9) {
        const uint32_t code = static_cast<uint32_t>(engine()) % (second ? 2 : 4);
        const size_t distance = second ? 2 + code : 1 + code;
        w.code(1, 2).code(code, second ? 1 : 2);
        for (int k = 0; k < 3; ++k) data.push_back(data[data.size() - distance]);
      } else {
        const uint8_t byte = static_cast<uint8_t>(engine());
        w.code(256 + byte, 9);
        data.push_back(byte);
      }
    }
    w.code(0, 2);
  }
  const std::vector<uint8_t> stream = w.done();
  const int32_t size = static_cast<int32_t>(data.size());
  for (InflatePaths paths : all_forms) {
    const Outcome d = decode_with(stream, size, paths);
    ASSERT_EQ(d.count, size) << "form " << static_cast<int>(paths);
    ASSERT_EQ(d.bytes, data) << "form " << static_cast<int>(paths);
  }
  expect_forms_agree(stream, size - 1, "one short");
}

// Go's compress/flate streams, closed with a final block, decode to their inputs: dynamic blocks
// with codes up to 15 bits (the subtables), fixed and stored blocks.
TEST(InflaterPeerCorpusForms, GoStreamsDecodeToTheirInputsInEveryForm) {
  ORVALE_REQUIRE_PEER_CORPORA("go-compress-flate");
  const fs::path go = corpora_dir() / "go-compress-flate";
  int checked = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(go / "derived-final")) {
    const std::string name = entry.path().filename().string();
    const fs::path input_file = go / "testdata" / (name.substr(0, name.find('.')) + ".in");
    if (entry.path().extension() != ".deflate" || !fs::exists(input_file)) continue;
    const std::vector<uint8_t> stream = bytes_of_file(entry.path());
    const std::vector<uint8_t> expected = bytes_of_file(input_file);
    const int32_t size = static_cast<int32_t>(expected.size());
    for (InflatePaths paths : all_forms) {
      const Outcome d = decode_with(stream, size, paths);
      ASSERT_EQ(d.count, size) << name << " form " << static_cast<int>(paths);
      ASSERT_EQ(d.bytes, expected) << name << " form " << static_cast<int>(paths);
    }
    if (size > 0) expect_forms_agree(stream, size - 1, name + " one short");
    ++checked;
  }
  EXPECT_GE(checked, 40);
}

}  // namespace
}  // namespace orvale::test
