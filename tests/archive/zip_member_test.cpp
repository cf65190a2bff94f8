// One member unpacked from its raw bytes alone (local header and data, as a range request brings
// them), from archives of independent writers: what the writer says of each member is what a file
// list would say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "archive/zip_member.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

struct Member {
  std::string name;
  uint16_t method = 0;
  uint64_t offset = 0, end = 0, compressed = 0, size = 0;
  uint32_t crc = 0;
};

// Python's zipfile reads the directory the writer made: each member's facts and where its bytes
// end (the next local header, or the directory).
std::vector<Member> members_of(const fs::path& archive, const fs::path& work) {
  write_file(work / "list.py", R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
infos = sorted(z.infolist(), key=lambda i: i.header_offset)
ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
for info, end in zip(infos, ends):
    if not info.is_dir():
        print(info.filename, info.compress_type, info.header_offset, end, info.compress_size, info.file_size, info.CRC)
)");
  const fs::path listing = work / "list.txt";
  EXPECT_EQ(std::system(("python3 '" + (work / "list.py").string() + "' '" + archive.string() + "' > '" +
                         listing.string() + "'")
                            .c_str()),
            0);
  std::vector<Member> members;
  std::istringstream in(read_file(listing));
  Member m;
  while (in >> m.name >> m.method >> m.offset >> m.end >> m.compressed >> m.size >> m.crc) members.push_back(m);
  return members;
}

struct Unpacked {
  bool ok = false;
  std::string bytes, message, detail;
};

Unpacked unpack(std::string_view raw, const Member& m, std::string_view name) {
  Unpacked u;
  std::vector<uint8_t> out;
  const ZipMemberFacts facts{name, m.method, m.compressed, m.size, m.crc};
  u.ok = unpack_member({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()}, facts, out, u.message, u.detail);
  u.bytes.assign(out.begin(), out.end());
  return u;
}

class ZipMember : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipMember, EachMemberUnpacksFromItsOwnBytes) {
  TempDir dir;
  const fs::path source = dir / "source";
  fs::create_directories(source / "data");
  write_file(source / "readme.txt", "Orvale update\n");
  write_file(source / "data" / "random.bin", random_bytes(200000, 7));
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 97) + "\n";
  write_file(source / "data" / "text.txt", text);
  write_file(source / "data" / "empty.txt", "");
  const fs::path archive = dir / "made.zip";
  ASSERT_EQ(std::system(("cd '" + source.string() + "' && " + GetParam() + " '" + archive.string() +
                         "' readme.txt data >/dev/null")
                            .c_str()),
            0);
  const std::string whole = read_file(archive);
  const std::vector<Member> members = members_of(archive, dir.path());
  ASSERT_EQ(members.size(), 4u);
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    const std::string_view raw = std::string_view(whole).substr(m.offset, m.end - m.offset);
    const Unpacked u = unpack(raw, m, m.name);
    ASSERT_TRUE(u.ok) << u.detail;
    EXPECT_EQ(u.bytes, read_file(source / m.name));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, ZipMember, ::testing::Values("python3 -m zipfile -c", "zip -q -r -X"),
                         [](const auto& param) { return param.index == 0 ? std::string("python") : "infozip"; });

// Bytes that are not the member the list names are refused, whatever the cause: the list's offset
// points at a neighbour, the range was cut short, the server changed a byte, the list lies about a
// size or a checksum.
TEST(ZipMemberFaults, BytesThatAreNotTheListedMemberAreRefused) {
  TempDir dir;
  fs::create_directories(dir / "source");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "entry " + std::to_string(i) + "\n";
  write_file(dir / "source" / "a.txt", text);
  write_file(dir / "source" / "b.bin", random_bytes(5000, 3));
  const fs::path archive = dir / "faults.zip";
  ASSERT_EQ(std::system(("cd '" + (dir / "source").string() + "' && python3 -m zipfile -c '" + archive.string() +
                         "' a.txt b.bin")
                            .c_str()),
            0);
  const std::string whole = read_file(archive);
  const std::vector<Member> members = members_of(archive, dir.path());
  ASSERT_EQ(members.size(), 2u);
  const Member& a = members[0];
  const std::string own(whole.substr(a.offset, a.end - a.offset));
  std::string flipped = own;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x20);
  Member bigger = a, wrong_crc = a, stored = a;
  bigger.size += 1;
  wrong_crc.crc ^= 1;
  stored.method = 0;
  struct Case {
    const char* name;
    std::string raw;
    Member facts;
    std::string listed_name;
  };
  const std::vector<Case> cases = {
      {"a neighbour's bytes", whole.substr(members[1].offset), a, "a.txt"},
      {"another name listed", own, a, "b.txt"},
      {"cut short", own.substr(0, own.size() - 10), a, "a.txt"},
      {"no local header", own.substr(1), a, "a.txt"},
      {"a changed byte", flipped, a, "a.txt"},
      {"a size the data does not have", own, bigger, "a.txt"},
      {"a checksum the data does not have", own, wrong_crc, "a.txt"},
      {"stored, with sizes that differ", own, stored, "a.txt"},
  };
  for (const Case& c : cases) {
    const Unpacked u = unpack(c.raw, c.facts, c.listed_name);
    EXPECT_FALSE(u.ok) << c.name;
    EXPECT_EQ(u.message, "The downloaded archive is damaged.") << c.name;
    EXPECT_FALSE(u.detail.empty()) << c.name;
  }
}

}  // namespace
}  // namespace orvale::test
