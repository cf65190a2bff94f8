// The archive reader's rules, one archive built in code per rule: where the end record is found,
// the format and damage checks, the name rules in their order, and the written list.
#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "deflate_writer.h"
#include "inflate_helpers.h"
#include "support/temp_dir.h"
#include "zip_builder.h"
#include "zip_test_support.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;
using Written = std::vector<std::string>;

struct RuleCase {
  // Also becomes the test's name through the generator below, so it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  std::vector<uint8_t> archive;
  std::string message;  // empty: success
  Written written;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Starts a member that is deflated (8) unless stored (0) is asked for. The cases then overwrite a
// declared field or the data to break one rule while the rest still holds.
ZipMember file(std::string name, std::string content, uint16_t method = 8) {
  ZipMember m;
  m.name = std::move(name);
  m.content = bytes_of(content);
  m.method = method;
  return m;
}

std::vector<uint8_t> end_record_only() { return build_zip({}); }

std::vector<RuleCase> rule_cases() {
  using namespace message;
  std::vector<RuleCase> c;
  // Finding the end record.
  c.push_back({"empty_end_record_22_bytes", end_record_only(), "", {}});
  std::vector<uint8_t> short_file = end_record_only();
  short_file.pop_back();
  c.push_back({"file_of_21_bytes", short_file, not_archive, {}});
  c.push_back({"no_signature", std::vector<uint8_t>(5000, 'x'), not_archive, {}});
  {
    ZipLayout l;
    l.comment = std::string(65535, 'c');
    c.push_back({"comment_of_65535_bytes", build_zip({file("a.txt", "A")}, l), "", {"a.txt"}});
    ZipLayout far;
    far.after_end_record = std::vector<uint8_t>(65536, 'j');
    c.push_back({"end_record_followed_by_65536_bytes", build_zip({file("a.txt", "A")}, far), not_archive, {}});
  }
  {
    // A second, empty end record after the first: the one nearer the end wins.
    ZipLayout l;
    l.after_end_record = end_record_only();
    c.push_back({"nearest_end_record_wins", build_zip({file("a.txt", "A")}, l), "", {}});
  }
  // Format rejections in the end record.
  {
    ZipLayout l;
    l.total_entries = 0xffff;
    c.push_back({"zip64_entry_count", build_zip({file("a.txt", "A")}, l), unsupported, {}});
    ZipLayout o;
    o.directory_offset = 0xffffffff;
    c.push_back({"zip64_directory_offset", build_zip({file("a.txt", "A")}, o), unsupported, {}});
    ZipLayout s;
    s.directory_size = 0x7fffffff;
    c.push_back({"directory_past_the_file", build_zip({file("a.txt", "A")}, s), unsupported, {}});
  }
  // Directory damage.
  {
    ZipLayout l;
    l.total_entries = 60000;
    c.push_back({"absurd_entry_count", build_zip({file("a.txt", "A")}, l), damaged, {"a.txt"}});
    ZipLayout s;
    s.directory_size = 40;
    c.push_back({"header_cut_by_directory_size", build_zip({file("a.txt", "A")}, s), damaged, {}});
    ZipLayout n;
    n.directory_size = 46 + 2;
    c.push_back({"name_cut_by_directory_size", build_zip({file("abcdef", "A")}, n), damaged, {}});
    ZipLayout b;
    b.directory_offset = 1;
    c.push_back({"bad_directory_signature", build_zip({file("a.txt", "A")}, b), damaged, {}});
  }
  // Name rules, in order.
  c.push_back({"empty_name", build_zip({file("", "A")}), unsafe_name, {}});
  c.push_back({"directory_entries_skipped", build_zip({file("dir/", ""), file("a\\b\\", ""), file("x.txt", "X")}), "", {"x.txt"}});
  {
    ZipMember encrypted_dir = file("enc/", "");
    encrypted_dir.flags = 1;
    encrypted_dir.method = 99;
    c.push_back({"directory_entry_never_checked_further", build_zip({encrypted_dir}), "", {}});
  }
  // Two components, since one file name component may not pass 255 bytes on disk.
  const std::string name_260 = std::string(130, 'n') + "/" + std::string(129, 'm');
  c.push_back({"name_of_260_bytes", build_zip({file(name_260, "N")}), "", {name_260}});
  c.push_back({"name_of_261_bytes", build_zip({file(name_260 + "m", "N")}), unsafe_name, {}});
  // One component may have 255 bytes on disk: a longer one is the archive's fault, not the folder's.
  c.push_back({"component_of_255_bytes",
               build_zip({file("d/" + std::string(255, 'n'), "N")}),
               "",
               {"d/" + std::string(255, 'n')}});
  c.push_back({"component_of_256_bytes", build_zip({file("d/" + std::string(256, 'n'), "N")}), unsafe_name, {}});
  c.push_back({"folder_of_256_bytes", build_zip({file(std::string(256, 'n') + "/x", "N")}), unsafe_name, {}});
  // A NUL would cut the name short on its way to the file system.
  c.push_back({"nul_inside", build_zip({file(std::string("a\0b.txt", 7), "X")}), unsafe_name, {}});
  c.push_back({"nul_at_the_end", build_zip({file(std::string("a.txt\0", 6), "X")}), unsafe_name, {}});
  c.push_back({"leading_slash", build_zip({file("/etc/x", "X")}), unsafe_name, {}});
  c.push_back({"leading_backslash", build_zip({file("\\x", "X")}), unsafe_name, {}});
  c.push_back({"drive_letter", build_zip({file("C:x", "X")}), unsafe_name, {}});
  c.push_back({"colon_inside", build_zip({file("x:y", "X")}), unsafe_name, {}});
  c.push_back({"dot_and_empty_components_dropped", build_zip({file("a/./b//c.txt", "C")}), "", {"a/b/c.txt"}});
  c.push_back({"backslash_separators", build_zip({file("a\\b.txt", "B")}), "", {"a/b.txt"}});
  c.push_back({"dotdot_inside", build_zip({file("a/../b", "B")}), unsafe_name, {}});
  c.push_back({"dotdot_first", build_zip({file("../x", "X")}), unsafe_name, {}});
  c.push_back({"only_dots", build_zip({file("./.", "X")}), unsafe_name, {}});
  c.push_back({"not_utf8", build_zip({file("caf\xe9.txt", "X")}), unsafe_name, {}});
  c.push_back({"overlong_utf8", build_zip({file("\xc0\xaf.txt", "X")}), unsafe_name, {}});
  c.push_back({"utf8_name", build_zip({file("\xe4\xb8\x96\xe7\x95\x8c.txt", "X")}), "", {"\xe4\xb8\x96\xe7\x95\x8c.txt"}});
  {
    ZipMember both = file("../x", "X");
    both.flags = 1;
    c.push_back({"unsafe_name_before_encryption", build_zip({both}), unsafe_name, {}});
  }
  // Format checks of a member.
  {
    ZipMember enc = file("a.txt", "A");
    enc.flags = 1;
    c.push_back({"encrypted_member", build_zip({enc}), unsupported, {}});
    ZipMember method = file("a.txt", "A", 0);
    method.method = 12;
    c.push_back({"method_12", build_zip({method}), unsupported, {}});
    ZipMember csize = file("a.txt", "A");
    csize.compressed_size = 0xffffffff;
    c.push_back({"compressed_size_zip64_marker", build_zip({csize}), unsupported, {}});
    ZipMember usize = file("a.txt", "A");
    usize.uncompressed_size = 0x80000000u;
    c.push_back({"uncompressed_size_2_to_31", build_zip({usize}), unsupported, {}});
    ZipMember gib4 = file("a.txt", "A");
    gib4.uncompressed_size = 0xffffffffu;
    c.push_back({"four_gib_member_without_zip64", build_zip({gib4}), unsupported, {}});
    ZipMember other_bits = file("a.txt", "A");
    other_bits.flags = 0x0808;  // data descriptor and UTF-8: not consulted
    c.push_back({"other_flag_bits_ignored", build_zip({other_bits}), "", {"a.txt"}});
  }
  // Local header and member data.
  {
    ZipMember bad_local = file("a.txt", "A");
    bad_local.local_offset = 1;
    c.push_back({"bad_local_signature", build_zip({bad_local}), damaged, {}});
    ZipMember far_local = file("a.txt", "A");
    far_local.local_offset = 0x7fff0000;
    c.push_back({"local_header_past_the_file", build_zip({far_local}), damaged, {}});
    ZipMember long_data = file("a.txt", "A", 0);
    long_data.compressed_size = 100000;
    long_data.uncompressed_size = 100000;
    c.push_back({"data_past_the_file", build_zip({long_data}), damaged, {}});
  }
  // Unpacking.
  {
    ZipMember stored_sizes = file("a.txt", "AB", 0);
    stored_sizes.uncompressed_size = 1;
    c.push_back({"stored_sizes_differ", build_zip({stored_sizes}), damaged, {}});
    ZipMember one_short = file("a.txt", "ABCDEFGH");
    one_short.uncompressed_size = 7;
    c.push_back({"decodes_to_one_more_than_declared", build_zip({one_short}), damaged, {}});
    ZipMember one_long = file("a.txt", "ABCDEFGH");
    one_long.uncompressed_size = 9;
    c.push_back({"decodes_to_one_fewer_than_declared", build_zip({one_long}), damaged, {}});
    ZipMember garbage_empty = file("empty.txt", "");
    garbage_empty.data = bytes_of("not deflate at all");
    c.push_back({"empty_deflated_member_with_garbage", build_zip({garbage_empty}), "", {"empty.txt"}});
    ZipMember empty_bad_crc = file("empty.txt", "");
    empty_bad_crc.crc32 = 1;
    c.push_back({"empty_member_crc_must_be_0", build_zip({empty_bad_crc}), damaged, {}});
    ZipMember bad_crc = file("a.txt", "content");
    bad_crc.crc32 = reference_crc32(bytes_of("content")) ^ 0x80;
    c.push_back({"crc_mismatch", build_zip({file("first.txt", "1"), bad_crc}), damaged, {"first.txt"}});
    ZipMember bad_stream = file("a.txt", "content");
    bad_stream.data = std::vector<uint8_t>{0x07, 0x00};  // block type 3
    c.push_back({"decoding_failure", build_zip({bad_stream}), damaged, {}});
    // Non-final empty blocks until the input ends: the zero bits after them never close the stream.
    ZipMember endless = file("a.txt", "A");
    DeflateWriter blocks;
    for (int i = 0; i < 5000; ++i) blocks.header(false, 1).fixed(256);
    endless.data = blocks.done();
    c.push_back({"stream_that_never_ends", build_zip({endless}), damaged, {}});
    // Declares 2^31 - 1 bytes from a few input bytes: damaged, and nothing of that size reserved.
    ZipMember bomb = file("a.txt", "A");
    bomb.uncompressed_size = 0x7fffffff;
    c.push_back({"size_no_stream_of_that_length_reaches", build_zip({bomb}), damaged, {}});
  }
  // A name that is both a file and a folder is the archive's fault: the second of the two is
  // refused, however the work is spread.
  c.push_back({"file_then_a_folder_of_its_name",
               build_zip({file("a", "1"), file("x", "2"), file("a/b", "3")}),
               unsafe_name,
               {"a", "x"}});
  c.push_back({"folder_then_a_file_of_its_name", build_zip({file("a/b", "1"), file("a", "2")}), unsafe_name, {"a/b"}});
  c.push_back({"file_then_a_deeper_folder_of_its_name",
               build_zip({file("a/b", "1"), file("a/b/c/d", "2")}),
               unsafe_name,
               {"a/b"}});
  c.push_back(
      {"folder_spelled_another_way", build_zip({file("a\\b/c", "1"), file("a/./b", "2")}), unsafe_name, {"a/b/c"}});
  // Letter case tells names apart here (Windows takes A and a for one name).
  c.push_back({"names_differing_in_case", build_zip({file("A", "1"), file("a/b", "2")}), "", {"A", "a/b"}});
  c.push_back({"a_folder_named_by_two_files",
               build_zip({file("a/b", "1"), file("a/c", "2"), file("a/b", "3")}),
               "",
               {"a/b", "a/c", "a/b"}});
  {
    // Many members after a damaged one: none of them may stay behind on disk.
    std::vector<ZipMember> members = {file("first.txt", "1")};
    ZipMember bad = file("bad.txt", std::string(40000, 'b'));
    bad.crc32 = 7;
    members.push_back(bad);
    Written written = {"first.txt"};
    for (int i = 0; i < 60; ++i) members.push_back(file("later/" + std::to_string(i) + ".txt", std::string(30000, char('a' + i % 26))));
    c.push_back({"members_after_a_failure_leave_nothing", build_zip(members), damaged, written});
  }
  // The written list.
  c.push_back({"archive_order_and_duplicates",
               build_zip({file("b.txt", "1"), file("a/c.txt", "2", 0), file("b.txt", "3")}), "", {"b.txt", "a/c.txt", "b.txt"}});
  return c;
}

class ZipRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ZipRules, GiveTheirVerdict) {
  const RuleCase& c = GetParam();
  TempDir dir;
  const Extraction e = extract_bytes(c.archive, dir.path());
  EXPECT_EQ(e.ok, c.message.empty());
  EXPECT_EQ(e.message, c.message);
  EXPECT_EQ(e.written, c.written);
  // Spread over threads or streamed, the same verdict and the same files on disk.
  for (const NamedTuning& t : extract_tunings()) {
    SCOPED_TRACE(t.name);
    const fs::path out = dir / t.name;
    const Extraction other = extract(dir / "archive.zip", out, t.tuning);
    EXPECT_EQ(other.message, e.message);
    EXPECT_EQ(other.written, e.written);
    EXPECT_EQ(tree(out), tree(dir / "out"));
#ifndef _WIN32
    // The writer the fuzzer runs the reader with keeps what the disk writer would on Linux.
    std::vector<std::pair<std::string, std::string>> in_memory;
    const Extraction kept = extract_in_memory(dir / "archive.zip", t.tuning, in_memory);
    EXPECT_EQ(kept.message, e.message);
    EXPECT_EQ(kept.written, e.written);
    EXPECT_EQ(in_memory, tree(dir / "out"));
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ZipRules, ::testing::ValuesIn(rule_cases()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ZipReader, MissingArchiveCannotBeOpened) {
  TempDir dir;
  const Extraction e = extract(dir / "absent.zip", dir / "out");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.message, message::cannot_open);
}

TEST(ZipReader, ContentsAndDuplicatesLandOnDisk) {
  TempDir dir;
  const Extraction e = extract_bytes(build_zip({file("b.txt", "first"), file("a/./c.txt", "stored", 0), file("b.txt", "second")}), dir.path());
  ASSERT_TRUE(e.ok) << e.message;
  // The second b.txt overwrites the first, so the later member wins on disk while the written list
  // would name it twice.
  EXPECT_EQ(tree(dir / "out"), (std::vector<std::pair<std::string, std::string>>{{"a/c.txt", "stored"}, {"b.txt", "second"}}));
}

TEST(ZipReader, WrittenListEmptiedFirstAndMessageKeptOnSuccess) {
  TempDir dir;
  const std::vector<uint8_t> empty = end_record_only();
  write_file(dir / "archive.zip", std::string(empty.begin(), empty.end()));
  // Calls extract_archive directly, so that both output arguments can hold something beforehand:
  // written must be cleared, while text must be left alone on success.
  std::vector<std::filesystem::path> written = {"stale"};
  std::string text = "unchanged";
  EXPECT_TRUE(extract_archive(dir / "archive.zip", dir / "out", written, text));
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(text, "unchanged");
}

TEST(ZipReader, FilesBeforeAFailureStay) {
  TempDir dir;
  ZipMember bad = file("z.txt", "zz");
  bad.crc32 = 5;
  const Extraction e = extract_bytes(build_zip({file("a.txt", "A"), bad}), dir.path());
  EXPECT_EQ(e.message, message::damaged);
  EXPECT_EQ(e.written, Written{"a.txt"});
  EXPECT_EQ(read_file(dir / "out" / "a.txt"), "A");
}

// A later member of an earlier file's name that fails, streamed or whole, stored or deflated,
// leaves that file as the earlier member wrote it, on disk and in the written list.
TEST(ZipReader, AFailedMemberLeavesTheEarlierFileOfItsName) {
  const std::string zeros(5 << 20, '\0');
  auto wrong_crc = [](ZipMember m) {
    m.crc32 = reference_crc32(m.content) ^ 1;
    return m;
  };
  ZipMember short_stream = file("a.txt", zeros);  // decodes to fewer bytes than declared
  short_stream.uncompressed_size = static_cast<uint32_t>(zeros.size() + 1);
  struct Case {
    const char* name;
    ZipMember later;
  } cases[] = {
      {"large_deflated_wrong_crc", wrong_crc(file("a.txt", zeros))},
      {"large_stored_wrong_crc", wrong_crc(file("a.txt", zeros, 0))},
      {"large_deflated_short", short_stream},
      {"small_deflated_wrong_crc", wrong_crc(file("a.txt", "other\n"))},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> archive = build_zip({file("a.txt", "hello\n"), c.later});
    for (const NamedTuning& t : extract_tunings()) {
      TempDir dir;
      write_file(dir / "archive.zip", std::string(archive.begin(), archive.end()));
      const Extraction e = extract(dir / "archive.zip", dir / "out", t.tuning);
      EXPECT_EQ(e.message, message::damaged) << c.name << ", " << t.name;
      EXPECT_EQ(e.written, Written{"a.txt"}) << c.name << ", " << t.name;
      EXPECT_EQ(tree(dir / "out"), (std::vector<std::pair<std::string, std::string>>{{"a.txt", "hello\n"}}))
          << c.name << ", " << t.name;
    }
  }
}

TEST(ZipReader, LargeDeflatedMemberRoundTrips) {
  TempDir dir;
  std::string big;
  // Adding i / 977 shifts the letter pattern after every 977 bytes, so the text is not one short
  // repeat.
  for (int i = 0; i < 3'000'000; ++i) big.push_back(static_cast<char>('a' + (i * 31 + i / 977) % 26));
  const Extraction e = extract_bytes(build_zip({file("big.bin", big)}), dir.path());
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(read_file(dir / "out" / "big.bin"), big);
}

// Members too large to hold whole pass through their files, stored and deflated, between small
// ones held in memory; a damaged large member leaves no file behind.
TEST(ZipReader, LargeMembersAreStreamedToTheirFiles) {
  TempDir dir;
  std::string text;
  for (uint32_t i = 0; text.size() < 9'000'000; ++i) text += "line " + std::to_string(i * 7919u % 100003u) + "\n";
  std::string noise(5'000'000, '\0');
  uint32_t x = 1;
  // A fixed linear congruential sequence: unsigned overflow wraps by definition, and the top byte
  // of each value is used, so the noise is the same in each run.
  for (char& ch : noise) ch = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const Extraction e = extract_bytes(
      build_zip({file("a.txt", "small"), file("big/text.txt", text), file("big/noise.bin", noise, 0), file("z.txt", "end")}),
      dir.path());
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(e.written, (Written{"a.txt", "big/text.txt", "big/noise.bin", "z.txt"}));
  EXPECT_EQ(read_file(dir / "out" / "big" / "text.txt"), text);
  EXPECT_EQ(read_file(dir / "out" / "big" / "noise.bin"), noise);
  EXPECT_EQ(read_file(dir / "out" / "z.txt"), "end");

  ZipMember bad = file("big/text.txt", text);
  // The CRC can be judged only after the last byte, when content has already gone to the file.
  // That file has to be removed again.
  bad.crc32 = reference_crc32(bytes_of(text)) ^ 1;
  // A second folder, because the first already holds a big/text.txt that would make the last check
  // fail.
  TempDir other;
  const Extraction d = extract_bytes(build_zip({file("a.txt", "small"), bad}), other.path());
  EXPECT_EQ(d.message, message::damaged);
  EXPECT_EQ(d.written, Written{"a.txt"});
  EXPECT_FALSE(fs::exists(other / "out" / "big" / "text.txt"));
}

}  // namespace
}  // namespace orvale::test
