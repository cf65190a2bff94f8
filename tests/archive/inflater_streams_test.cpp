// Hand-made streams, one per rule of the decoder: results, faults and the end of the input.
#include <gtest/gtest.h>

#include "deflate_writer.h"
#include "inflate_helpers.h"

namespace orvale::test {
namespace {

struct StreamCase {
  const char* name;
  std::vector<uint8_t> input;
  int32_t capacity;
  int32_t expected;  // -1 for a fault
  std::vector<uint8_t> expected_bytes;
  InflateFault fault = InflateFault::none;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> repeat(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

// Code lengths for a dynamic header: HLIT/HDIST/HCLEN then 3-bit code-length code lengths.
DeflateWriter dynamic_header(int hlit, int hdist, const std::vector<int>& code_length_lengths) {
  DeflateWriter w;
  w.header(true, 2).bits(static_cast<uint32_t>(hlit - 257), 5).bits(static_cast<uint32_t>(hdist - 1), 5);
  w.bits(static_cast<uint32_t>(code_length_lengths.size() - 4), 4);
  for (int len : code_length_lengths) w.bits(static_cast<uint32_t>(len), 3);
  return w;
}

// A dynamic header whose code-length code has just symbols 0, 1 and 2, of lengths 2, 2 and 1:
// '10' writes length 0, '11' length 1, '0' length 2. In the standard order 16, 17, 18, 0, 8, 7, 9,
// 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1 symbol 0 is slot 3, 2 is slot 15 and 1 is slot 17.
DeflateWriter dynamic_header_with_small_code(int hlit, int hdist) {
  std::vector<int> cl(18, 0);
  cl[3] = 2;
  cl[15] = 1;
  cl[17] = 2;
  return dynamic_header(hlit, hdist, cl);
}

std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> cases;
  cases.push_back({"stored_len0_final", {0x01, 0x00, 0x00, 0xff, 0xff}, 4, 0, {}});
  cases.push_back({"fixed_end_of_block_only", {0x03, 0x00}, 4, 0, {}});
  cases.push_back({"stored_nlen_mismatch", {0x01, 0x01, 0x00, 0xff, 0xff, 'x'}, 4, -1, {}, InflateFault::stored_length_mismatch});
  cases.push_back({"stored_len_past_input", {0x01, 0x03, 0x00, 0xfc, 0xff, 'x', 'y'}, 4, -1, {}, InflateFault::stored_past_input});
  cases.push_back({"stored_len_past_capacity", {0x01, 0x03, 0x00, 0xfc, 0xff, 'x', 'y', 'z'}, 2, -1, {}, InflateFault::output_full});
  cases.push_back({"stored_exact", {0x01, 0x03, 0x00, 0xfc, 0xff, 'x', 'y', 'z'}, 3, 3, bytes_of("xyz")});
  cases.push_back({"block_type_3", DeflateWriter().header(true, 3).done(), 4, -1, {}, InflateFault::block_type_3});
  cases.push_back({"bytes_after_final_block_ignored", {0x03, 0x00, 0xde, 0xad, 0xbe, 0xef}, 4, 0, {}});

  // One literal, then length 258 at distance 1: 259 copies.
  cases.push_back({"distance1_length258", DeflateWriter().header(true, 1).fixed('a').fixed(285).fixed_distance(0).fixed(256).done(),
                   259, 259, repeat('a', 259)});
  cases.push_back({"smaller_than_capacity", DeflateWriter().header(true, 1).fixed('a').fixed(285).fixed_distance(0).fixed(256).done(),
                   1000, 259, repeat('a', 259)});
  cases.push_back({"one_byte_past_capacity", DeflateWriter().header(true, 1).fixed('a').fixed(285).fixed_distance(0).fixed(256).done(),
                   258, -1, {}, InflateFault::output_full});
  cases.push_back({"literal_past_capacity", DeflateWriter().header(true, 1).fixed('a').fixed('b').fixed(256).done(), 1, -1, {}, InflateFault::output_full});
  // Two bytes written, distance 3 (symbol 2): too far by one; distance 2 (symbol 1) is fine.
  cases.push_back({"distance_too_far_by_one",
                   DeflateWriter().header(true, 1).fixed('a').fixed('b').fixed(257).fixed_distance(2).fixed(256).done(), 16, -1, {}, InflateFault::distance_too_far});
  cases.push_back({"distance_reaches_start",
                   DeflateWriter().header(true, 1).fixed('a').fixed('b').fixed(257).fixed_distance(1).fixed(256).done(), 16, 5,
                   bytes_of("ababa")});
  cases.push_back({"fixed_litlen_286", DeflateWriter().header(true, 1).fixed(286).done(), 16, -1, {}, InflateFault::invalid_litlen_symbol});
  cases.push_back({"fixed_litlen_287", DeflateWriter().header(true, 1).fixed(287).done(), 16, -1, {}, InflateFault::invalid_litlen_symbol});
  cases.push_back({"fixed_distance_30", DeflateWriter().header(true, 1).fixed('a').fixed(257).fixed_distance(30).done(), 16, -1, {}, InflateFault::invalid_distance_symbol});
  cases.push_back({"fixed_distance_31", DeflateWriter().header(true, 1).fixed('a').fixed(257).fixed_distance(31).done(), 16, -1, {}, InflateFault::invalid_distance_symbol});
  // A non-final stored block, then a final fixed one.
  cases.push_back({"two_blocks", DeflateWriter().header(false, 0).align().byte(2).byte(0).byte(0xfd).byte(0xff).byte('h').byte('i')
                                     .header(true, 1).fixed('!').fixed(256).done(), 8, 3, bytes_of("hi!")});

  // Dynamic headers. Code-length code: symbols 1 and 2 of lengths 1 and 2 would leave symbol 18
  // (order slot 3) etc.; each case lists lengths in the standard order 16,17,18,0,8,7,9,6,...
  // Over-subscribed code-length code: three symbols of length 1.
  cases.push_back({"code_length_code_oversubscribed", dynamic_header(257, 1, {1, 1, 1, 0}).done(), 16, -1, {}, InflateFault::oversubscribed_code});
  // Code-length code {16: 1 bit, 17: 1 bit}: the first symbol is a repeat with nothing before it.
  cases.push_back({"repeat_with_no_previous_length", dynamic_header(257, 1, {1, 1, 0, 0}).code(0, 1).bits(0, 2).done(), 16, -1, {}, InflateFault::repeat_without_previous});
  // {17: 1, 18: 1}: 18 with 127 extra gives 138 zeros, twice, passes 257 + 1 = 258 lengths.
  cases.push_back({"repeat_past_declared_lengths",
                   dynamic_header(257, 1, {0, 1, 1, 0}).code(1, 1).bits(127, 7).code(1, 1).bits(127, 7).done(), 16, -1, {}, InflateFault::repeat_past_lengths});
  return cases;
}

class InflaterStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InflaterStreams, GiveTheirResult) {
  const StreamCase& c = GetParam();
  for (InflatePaths paths :
       {InflatePaths::bulk_and_exact, InflatePaths::baseline_bulk_and_exact, InflatePaths::exact_only}) {
    for (const Decoded& d : {decode_guarded(c.input, c.capacity, paths), decode_in_pieces(c.input, c.capacity, paths)}) {
      EXPECT_EQ(d.result, c.expected);
      EXPECT_EQ(d.fault, c.fault);
      if (c.expected > 0) {
        EXPECT_EQ(d.bytes, c.expected_bytes);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, InflaterStreams, ::testing::ValuesIn(stream_cases()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A dynamic block whose single distance code has length 1, leaving the other code word unused:
// incomplete codes are accepted and decode.
TEST(InflaterDynamic, IncompleteCodesDecode) {
  DeflateWriter w = dynamic_header_with_small_code(257, 1);
  // Literal/length lengths: 'a' (97) and 256 get length 1 ('a' = 0, EOB = 1); the rest 0.
  auto zero = [&] { w.code(0b10, 2); };
  auto one = [&] { w.code(0b11, 2); };
  for (int s = 0; s < 257; ++s) (s == 'a' || s == 256) ? one() : zero();
  one();  // distance symbol 0 of length 1; its other code word stays unused
  w.code(0, 1).code(0, 1).code(1, 1);  // "aa", end of block
  const Decoded d = decode_guarded(w.done(), 8);
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.bytes, bytes_of("aa"));
}

TEST(InflaterDynamic, OversubscribedLiteralLengthsFail) {
  DeflateWriter w = dynamic_header_with_small_code(257, 1);
  // Three symbols of length 1.
  for (int s = 0; s < 257; ++s) (s < 3) ? w.code(0b11, 2) : w.code(0b10, 2);
  w.code(0b11, 2);
  const Decoded d = decode_guarded(w.done(), 8);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.fault, InflateFault::oversubscribed_code);
}

TEST(InflaterDynamic, Hlit288AndHdist32AreAcceptedInTheHeader) {
  DeflateWriter w = dynamic_header_with_small_code(288, 32);
  for (int s = 0; s < 288; ++s) (s == 'z' || s == 256) ? w.code(0b11, 2) : w.code(0b10, 2);
  for (int s = 0; s < 32; ++s) w.code(s == 0 ? 0b11 : 0b10, 2);
  w.code(0, 1).code(1, 1);
  const Decoded d = decode_guarded(w.done(), 8);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, bytes_of("z"));
}

// The end of the input: refills supply zero bytes, one grant of 16 implicit bits, and a block may
// not end on those implicit bits.
TEST(InflaterEndOfInput, CutFixedBlockEndsOnZeroBits) {
  // "03": the end-of-block code is seven zero bits, five of them past... inside the byte, two past.
  EXPECT_EQ(decode_guarded({0x03}, 4).result, 0);
  // Two literals and end of block need 26 bits; three bytes leave the last code to zero refills.
  const std::vector<uint8_t> full = DeflateWriter().header(true, 1).fixed('a').fixed('a').fixed(256).done();
  ASSERT_EQ(full.size(), 4u);
  const Decoded d = decode_guarded({full.begin(), full.begin() + 3}, 8);
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.bytes, bytes_of("aa"));
}

TEST(InflaterEndOfInput, EndOfBlockOnImplicitBitsFails) {
  // Literal (9 bits), length 115 (8 bits + 4 extra), distance 1, end of block: 36 bits, 5 bytes.
  // With 4 bytes the distance decode finds 8 bits at the end, takes the 16 implicit bits, and the
  // end-of-block code then leaves 12 < 16 pending: the block used input that is not there.
  const std::vector<uint8_t> full =
      DeflateWriter().header(true, 1).fixed(0x90).fixed(280).bits(0, 4).fixed_distance(0).fixed(256).done();
  ASSERT_EQ(full.size(), 5u);
  const Decoded whole = decode_guarded(full, 200);
  EXPECT_EQ(whole.result, 116);
  EXPECT_EQ(whole.bytes, repeat(0x90, 116));
  const Decoded cut = decode_guarded({full.begin(), full.begin() + 4}, 200);
  EXPECT_EQ(cut.result, -1);
  EXPECT_EQ(cut.fault, InflateFault::ended_on_implicit_bits);
}

TEST(InflaterEndOfInput, SecondExhaustionFails) {
  // Five 9-bit literals and end of block: 55 bits in 7 bytes. Cut to 4 bytes, symbol decoding finds
  // the input gone at 11 pending bits (16 implicit bits granted) and again at 9 (failure).
  DeflateWriter w;
  w.header(true, 1);
  for (int i = 0; i < 5; ++i) w.fixed(0xa0 + i);
  const std::vector<uint8_t> full = w.fixed(256).done();
  ASSERT_EQ(full.size(), 7u);
  EXPECT_EQ(decode_guarded(full, 8).result, 5);
  const Decoded cut = decode_guarded({full.begin(), full.begin() + 4}, 8);
  EXPECT_EQ(cut.result, -1);
  EXPECT_EQ(cut.fault, InflateFault::input_exhausted);
}

TEST(InflaterEndOfInput, LastBlockEndingOnTheLastByteSucceeds) {
  // Ends exactly on the last bit of the last byte: the decoder looks ahead past it.
  const std::vector<uint8_t> data = bytes_of("exactly at the end of the input, exactly at the end");
  for (int level : {1, 6, 9}) {
    const std::vector<uint8_t> stream = zlib_raw_deflate(data, level);
    const Decoded d = decode_guarded(stream, static_cast<int32_t>(data.size()));
    EXPECT_EQ(d.result, static_cast<int32_t>(data.size()));
    EXPECT_EQ(d.bytes, data);
  }
}

TEST(InflaterEndOfInput, TruncatedStreamsNeverPassTheCapacity) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
  const std::vector<uint8_t> stream = zlib_raw_deflate(data, 6);
  for (size_t cut = 0; cut < stream.size(); cut += 97) {
    const Decoded d = decode_guarded({stream.begin(), stream.begin() + static_cast<long>(cut)}, static_cast<int32_t>(data.size()));
    EXPECT_LT(d.result, static_cast<int32_t>(data.size())) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace orvale::test
