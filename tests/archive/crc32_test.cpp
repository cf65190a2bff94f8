// Every way of computing the CRC-32 gives the plain byte-at-a-time result (and zlib's, where zlib is
// at hand), at every length around the folded form's block sizes, every alignment and split.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"

#ifdef ORVALE_TEST_WITH_ZLIB
#include <zlib.h>
#endif

namespace orvale::test {
namespace {

using Update = uint32_t (*)(uint32_t, const uint8_t*, size_t);

struct Path {
  const char* name;
  Update update;
};

// The forms under test. bytewise is left out because it supplies the expected values, and the
// folded form joins only when folded_available() allows it, so elsewhere the loops run over two
// forms.
std::vector<Path> paths() {
  std::vector<Path> p = {{"sliced", crc32_paths::sliced}, {"dispatched", crc32_update}};
  if (crc32_paths::folded_available()) p.push_back({"folded", crc32_paths::folded});
  return p;
}

// The standard fixes the sequence of std::mt19937, so a seed gives the same bytes on every
// platform and a failure repeats.
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

uint32_t of_text(Update update, const std::string& text) {
  return update(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Crc32, KnownValues) {
  struct Known {
    std::string text;
    uint32_t crc;
  };
  const Known known[] = {
      {"", 0},
      {"a", 0xe8b7be43u},
      {"123456789", 0xcbf43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
      {std::string(1000, '\0'), 0x060b1780u},
  };
  // The bytewise reference is itself held to these constants, since the tests below take its
  // result as the expected one.
  for (const Known& k : known) {
    EXPECT_EQ(of_text(crc32_paths::bytewise, k.text), k.crc) << k.text.size() << " bytes";
    for (const Path& p : paths()) EXPECT_EQ(of_text(p.update, k.text), k.crc) << p.name << ", " << k.text.size() << " bytes";
  }
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xcbf43926u);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheBytewiseForm) {
  // The 64 spare bytes leave room for the offsets: the furthest read ends at 15 + 4096 = 4111 of
  // 4160.
  const std::vector<uint8_t> data = noise(4096 + 64, 1);
  for (const Path& p : paths()) {
    for (size_t offset = 0; offset < 16; ++offset) {
      // Each length up to 200, then steps of 7: 207, 214 and so on to 599.
      for (size_t size = 0; size <= 600; size += (size < 200 ? 1 : 7)) {
        const uint32_t expected = crc32_paths::bytewise(0, data.data() + offset, size);
        ASSERT_EQ(p.update(0, data.data() + offset, size), expected) << p.name << " offset " << offset << " size " << size;
      }
      // A nonzero starting value checks that an earlier CRC is carried into a long run, which the
      // zero starts above cannot show.
      const uint32_t expected = crc32_paths::bytewise(0x12345678u, data.data() + offset, 4096);
      ASSERT_EQ(p.update(0x12345678u, data.data() + offset, 4096), expected) << p.name << " offset " << offset;
    }
  }
}

TEST(Crc32, PiecesContinueTheWhole) {
  const std::vector<uint8_t> data = noise(100000, 2);
  const uint32_t whole = crc32_paths::bytewise(0, data.data(), data.size());
  std::mt19937 rng(3);
  for (const Path& p : paths()) {
    for (int trial = 0; trial < 50; ++trial) {
      uint32_t crc = 0;
      for (size_t at = 0; at < data.size();) {
        // Odd trials draw pieces of 0 to 99 bytes, even ones 0 to 19999, cut to what is left. A
        // piece of 0 leaves `at` in place and must give the CRC back unchanged.
        const size_t piece = std::min<size_t>(data.size() - at, rng() % (trial % 2 ? 100 : 20000));
        crc = p.update(crc, data.data() + at, piece);
        at += piece;
      }
      ASSERT_EQ(crc, whole) << p.name << " trial " << trial;
    }
  }
}

#ifdef ORVALE_TEST_WITH_ZLIB
TEST(Crc32, MatchesZlib) {
  for (size_t size : {0u, 1u, 63u, 64u, 65u, 1000u, 65536u, 1000003u}) {
    const std::vector<uint8_t> data = noise(size, static_cast<uint32_t>(size));
    // The leading :: picks zlib's function; a bare crc32 would find the one in orvale.
    const uint32_t expected = static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(size)));
    EXPECT_EQ(crc32_paths::bytewise(0, data.data(), size), expected) << size;
    for (const Path& p : paths()) EXPECT_EQ(p.update(0, data.data(), size), expected) << p.name << " " << size;
  }
}
#endif

}  // namespace
}  // namespace orvale::test
