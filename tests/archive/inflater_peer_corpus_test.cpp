// Other projects' DEFLATE test material: zlib's puff and infcover vectors, Go's compress/flate
// streams, libdeflate's fuzz seed and slow-decompression stream, and the generated extremes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "inflate_helpers.h"
#include "support/peer_corpora.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> load(const fs::path& path) {
  const std::string s = read_file(path);
  return {s.begin(), s.end()};
}

std::vector<std::vector<std::string>> tsv_rows(const fs::path& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// zlib's verdict: the bytes of a complete stream, or nothing.
bool zlib_complete(const std::vector<uint8_t>& input, size_t limit, std::vector<uint8_t>& out) {
  out.assign(limit, 0);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// The zlib column says what a 32 KiB-window zlib observed. Our verdicts agree with every OK and
// ERROR row (faults our decoder tolerates, such as incomplete codes, fail later in these vectors).
// Where zlib stops at "INCOMPLETE", the zero bits past the end may finish the stream here with a
// short count instead; the archive reader's size check catches that.
const std::map<std::string, int32_t> incomplete_but_short_count = {
    {"zlib/test/infcover.c:367", 1},
    {"zlib/test/infcover.c:368", 259},
};

TEST(InflaterPeerCorpus, ZlibPuffAndInfcoverVectors) {
  ORVALE_REQUIRE_PEER_CORPORA("zlib");
  const auto rows = tsv_rows(corpora_dir() / "zlib" / "raw-deflate-vectors.tsv");
  ASSERT_GE(rows.size(), 50u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u);
    const std::string& origin = row[0];
    const std::vector<uint8_t> input = from_hex(row[1]);
    const std::string& observed = row[4];
    SCOPED_TRACE(origin + " " + row[2]);
    if (observed.rfind("OK len=", 0) == 0) {
      const int32_t length = std::stoi(observed.substr(7));
      const std::string sha = observed.substr(observed.find("sha256=") + 7);
      const Decoded d = decode_guarded(input, std::max(length, 1));
      EXPECT_EQ(d.result, length);
      EXPECT_EQ(sha256_hex(d.bytes), sha);
      if (length > 1) {
        EXPECT_EQ(decode_guarded(input, length - 1).result, -1);
      }
    } else if (observed.rfind("ERROR", 0) == 0) {
      EXPECT_EQ(decode_guarded(input, 65536).result, -1);
    } else {
      ASSERT_EQ(observed.rfind("INCOMPLETE", 0), 0u);
      const auto shortened = incomplete_but_short_count.find(origin);
      EXPECT_EQ(decode_guarded(input, 65536).result, shortened == incomplete_but_short_count.end() ? -1 : shortened->second);
    }
  }
}

TEST(InflaterPeerCorpus, PuffZerosAndItsTooSmallBuffer) {
  ORVALE_REQUIRE_PEER_CORPORA("zlib");
  const std::vector<uint8_t> input = load(corpora_dir() / "zlib" / "puff-zeros.raw");
  const Decoded d = decode_guarded(input, 1234567);
  EXPECT_EQ(d.result, 1234567);
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(1234567, 0));
  EXPECT_EQ(decode_guarded(input, 1234566).result, -1);
}

TEST(InflaterPeerCorpus, GeneratedExtremes) {
  ORVALE_REQUIRE_PEER_CORPORA("generated");
  const fs::path folder = corpora_dir() / "generated";
  for (const auto& row : tsv_rows(folder / "MANIFEST.tsv")) {
    SCOPED_TRACE(row[0]);
    const std::vector<uint8_t> input = load(folder / row[0]);
    ASSERT_EQ(input.size(), std::stoul(row[1]));
    const int32_t size = std::stoi(row[2]);
    const Decoded d = decode_guarded(input, std::max(size, 1));
    EXPECT_EQ(d.result, size);
    EXPECT_EQ(sha256_hex(d.bytes), row[3]);
  }
}

TEST(InflaterPeerCorpus, LibdeflateSeedAndSlowStream) {
  ORVALE_REQUIRE_PEER_CORPORA("libdeflate");
  const fs::path folder = corpora_dir() / "libdeflate";
  const std::vector<uint8_t> seed = load(folder / "fuzz-deflate_decompress-seed0.deflate");
  std::vector<uint8_t> expected;
  ASSERT_TRUE(zlib_complete(seed, 4096, expected));
  ASSERT_EQ(expected.size(), 500u);
  const Decoded d = decode_guarded(seed, 500);
  EXPECT_EQ(d.result, 500);
  EXPECT_EQ(d.bytes, expected);
  // Starts new blocks constantly and ends in an invalid code-length set.
  EXPECT_EQ(decode_guarded(load(folder / "slow-decompression-issue33.deflate"), 1 << 20).result, -1);
}

// None of Go's streams sets BFINAL: after the last flush the zero bits read as a stored block whose
// LEN and NLEN do not match. The derived copies close the stream and must give exactly the input.
TEST(InflaterPeerCorpus, GoFlateStreamsWithoutFinalBlockFail) {
  ORVALE_REQUIRE_PEER_CORPORA("go-compress-flate");
  size_t count = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(corpora_dir() / "go-compress-flate" / "testdata")) {
    if (e.path().extension() == ".in") continue;
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_EQ(decode_guarded(load(e.path()), 1 << 20).result, -1);
    ++count;
  }
  EXPECT_GE(count, 60u);
}

TEST(InflaterPeerCorpus, GoFlateStreamsClosedWithAFinalBlock) {
  ORVALE_REQUIRE_PEER_CORPORA("go-compress-flate");
  const fs::path folder = corpora_dir() / "go-compress-flate";
  size_t count = 0;
  for (const auto& row : tsv_rows(folder / "derived-final" / "SUFFIXES.tsv")) {
    const std::string& name = row[0];
    SCOPED_TRACE(name);
    const std::vector<uint8_t> input = load(folder / "derived-final" / (name + ".final.deflate"));
    std::vector<uint8_t> expected;
    ASSERT_TRUE(zlib_complete(input, 1 << 20, expected));
    ASSERT_EQ(expected.size(), std::stoul(row[2]));
    const std::string in_name = name.substr(0, name.find('.')) + ".in";
    if (row[3] == "== .in" && fs::exists(folder / "testdata" / in_name)) {
      EXPECT_EQ(expected, load(folder / "testdata" / in_name));
    }
    const Decoded d = decode_guarded(input, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(d.result, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(d.bytes, expected);
    ++count;
  }
  EXPECT_GE(count, 60u);
}

}  // namespace
}  // namespace orvale::test
