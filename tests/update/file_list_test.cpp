/*
 * Reads release file lists from JSON text into FileList, writes one back out, and checks that a
 * list with a fault in it is refused as a whole. Two helpers build the text: file_json makes one
 * member and list_json wraps members in the top-level object, so a case states little more than
 * its own fault. Each read yields a bool, a filled list and a problem text. The refusal cases
 * check all three: false, a text that is not empty, and a version still holding what the caller
 * had put there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"
#include "update/file_list.h"

namespace orvale {
namespace {

// 64 lower-case hex digits, the form that the short and upper-case digest cases below depart from.
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One member as a release lists it, with `extra` fields appended or replacing these by name.
std::string file_json(const std::string& path, const std::string& extra = "", uint64_t offset = 0) {
  return "{\"path\": \"" + path + "\", \"size\": 5, \"sha256\": \"" + digest +
         "\", \"crc32\": 4294967295, \"mode\": 33261, \"header_offset\": " + std::to_string(offset) +
         ", \"compressed_size\": 7, \"method\": 8" + extra + "}";
}

// `top` stands in the place of the format field, so a case can drop, change or retype the format
// while the rest of the list stays valid.
std::string list_json(const std::vector<std::string>& files, const std::string& top = "\"format\": 1") {
  std::string text = "{" + top + ", \"version\": \"1.2.0\", \"archive_bytes\": 1000, \"files\": [";
  for (size_t i = 0; i < files.size(); ++i) text += (i ? ", " : "") + files[i];
  return text + "]}";
}

TEST(FileList, ReadsEveryField) {
  FileList list;
  std::string problem;
  ASSERT_TRUE(
      read_file_list(list_json({file_json("orvale"), file_json("data/save.dat", ", \"game_writes\": true", 100)}), list,
                     problem))
      << problem;
  EXPECT_EQ(list.version, "1.2.0");
  EXPECT_EQ(list.archive_bytes, 1000u);
  ASSERT_EQ(list.files.size(), 2u);
  const FileListEntry& first = list.files[0];
  EXPECT_EQ(first.path, "orvale");
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(first.sha256, digest);
  EXPECT_EQ(first.crc32, 0xffffffffu);
  // JSON has no octal numbers: the 33261 in file_json is 0100755, a regular file with rwxr-xr-x
  // permissions.
  EXPECT_EQ(first.mode, 0100755u);
  EXPECT_EQ(first.header_offset, 0u);
  EXPECT_EQ(first.compressed_size, 7u);
  EXPECT_EQ(first.method, 8);
  // The first member has no game_writes field at all, so leaving it out must read as false and not
  // as a fault.
  EXPECT_FALSE(first.game_writes);
  EXPECT_TRUE(list.files[1].game_writes);
  EXPECT_EQ(list.files[1].header_offset, 100u);
}

TEST(FileList, WrittenListReadsBackTheSame) {
  FileList list{"2.0-beta1", 1u << 20, {}};
  list.files.push_back({"orvale", 10, digest, 0x1234abcd, 0100755, 0, 8, 8, false});
  // The UTF-8 bytes and the quotes in this name show that the writer escapes what JSON needs
  // escaped. It is an empty file stored with method 0, where size and compressed size must be
  // equal.
  list.files.push_back({"data/\xc3\xa9t\xc3\xa9 \"q\".big", 0, std::string(64, 'f'), 0, 0100644, 40, 0, 0, false});
  list.files.push_back({"saves/slot1", 3, std::string(64, '0'), 7, 0, 90, 5, 8, true});
  const std::string text = write_file_list(list);
  FileList again;
  std::string problem;
  ASSERT_TRUE(read_file_list(text, again, problem)) << problem << "\n" << text;
  EXPECT_EQ(again.version, list.version);
  EXPECT_EQ(again.archive_bytes, list.archive_bytes);
  ASSERT_EQ(again.files.size(), list.files.size());
  for (size_t i = 0; i < list.files.size(); ++i) {
    const FileListEntry &a = list.files[i], &b = again.files[i];
    EXPECT_EQ(std::tie(a.path, a.size, a.sha256, a.crc32, a.mode, a.header_offset, a.compressed_size, a.method,
                       a.game_writes),
              std::tie(b.path, b.size, b.sha256, b.crc32, b.mode, b.header_offset, b.compressed_size, b.method,
                       b.game_writes));
  }
  // Writing the list that was read must give the same text byte for byte, so nothing may depend on
  // how the list came to be.
  EXPECT_EQ(write_file_list(again), text);
}

// Every fault refuses the whole list, and says what it is.
TEST(FileList, RefusesTheWholeListForAnyFault) {
  const std::string good = file_json("ok");
  struct Case {
    const char* what;
    std::string body;
  };
  // Two-member cases put the second at offset 50, past the end of the first (30 + 2 + 7 = 39 bytes
  // for "ok"), so the names are their only fault. In the last case 18446744073709551615 + 38 wraps
  // to 37 in 64 bits, which would pass a plain comparison with 1000.
  const Case cases[] = {
      {"not JSON", "{\"format\": 1,"},
      {"not an object", "[]"},
      {"no format", list_json({good}, "\"formats\": 1")},
      {"a later format", list_json({good}, "\"format\": 2")},
      {"format as text", list_json({good}, "\"format\": \"1\"")},
      {"files not an array", "{\"format\": 1, \"version\": \"1\", \"archive_bytes\": 9, \"files\": {}}"},
      {"empty version", "{\"format\": 1, \"version\": \"\", \"archive_bytes\": 9, \"files\": []}"},
      {"no archive size", "{\"format\": 1, \"version\": \"1\", \"files\": []}"},
      {"a member not an object", list_json({good, "7"})},
      {"parent folder", list_json({good, file_json("../orvale")})},
      {"inner parent folder", list_json({file_json("data/../../x")})},
      {"absolute", list_json({file_json("/etc/passwd")})},
      {"drive", list_json({file_json("C:/x")})},
      {"backslash", list_json({file_json("data\\\\x")})},
      {"dot component", list_json({file_json("./orvale")})},
      {"empty component", list_json({file_json("data//x")})},
      {"folder name", list_json({file_json("data/")})},
      {"empty path", list_json({file_json("")})},
      {"NUL", list_json({file_json("a\\u0000b")})},
      {"name too long", list_json({file_json(std::string(256, 'n'))})},
      {"listed twice", list_json({good, file_json("ok", "", 50)})},
      {"file and folder", list_json({file_json("data"), file_json("data/x", "", 50)})},
      {"folder then file", list_json({file_json("data/x"), file_json("data", "", 50)})},
      {"short digest", list_json({file_json("x", ", \"sha256\": \"abc\"")})},
      {"upper-case digest", list_json({"{\"path\": \"x\", \"size\": 1, \"sha256\": \"" + std::string(64, 'A') +
                                       "\", \"crc32\": 1, \"mode\": 0, \"header_offset\": 0, "
                                       "\"compressed_size\": 1, \"method\": 0}"})},
      {"negative size", list_json({"{\"path\": \"x\", \"size\": -1, \"sha256\": \"" + digest +
                                   "\", \"crc32\": 1, \"mode\": 0, \"header_offset\": 0, "
                                   "\"compressed_size\": 1, \"method\": 8}"})},
      {"missing crc", list_json({"{\"path\": \"x\", \"size\": 1, \"sha256\": \"" + digest +
                                 "\", \"mode\": 0, \"header_offset\": 0, \"compressed_size\": 1, \"method\": 8}"})},
      {"crc beyond 32 bits", list_json({"{\"path\": \"x\", \"size\": 1, \"sha256\": \"" + digest +
                                        "\", \"crc32\": 4294967296, \"mode\": 0, \"header_offset\": 0, "
                                        "\"compressed_size\": 1, \"method\": 8}"})},
      {"unknown method", list_json({"{\"path\": \"x\", \"size\": 1, \"sha256\": \"" + digest +
                                    "\", \"crc32\": 1, \"mode\": 0, \"header_offset\": 0, "
                                    "\"compressed_size\": 1, \"method\": 12}"})},
      {"stored with another size", list_json({"{\"path\": \"x\", \"size\": 2, \"sha256\": \"" + digest +
                                              "\", \"crc32\": 1, \"mode\": 0, \"header_offset\": 0, "
                                              "\"compressed_size\": 1, \"method\": 0}"})},
      {"game_writes as text", list_json({file_json("x", ", \"game_writes\": \"yes\"")})},
      // archive_bytes is 1000: a header of 30 + 1 name byte and 7 data bytes must end by then.
      {"data past the end", list_json({file_json("x", "", 963)})},
      {"header past the end", list_json({file_json("x", "", 1000)})},
      {"offset wraps around", list_json({file_json("x", "", 18446744073709551615u)})},
  };
  for (const Case& c : cases) {
    FileList list;
    // A value set beforehand shows that a refused read does not touch the caller's list, even when
    // the fault comes after a good member.
    list.version = "kept";
    std::string problem;
    EXPECT_FALSE(read_file_list(c.body, list, problem)) << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;
    EXPECT_EQ(list.version, "kept") << c.what;
  }
  // The last byte a member may use is the archive's last.
  FileList list;
  std::string problem;
  // 962 + 30 + 1 + 7 is exactly 1000, while 963 in the table above ends at 1001 and is refused.
  EXPECT_TRUE(read_file_list(list_json({file_json("x", "", 962)}), list, problem)) << problem;
}

TEST(FileList, NamesDifferingInCaseFollowThePlatformsRule) {
  FileList list;
  std::string problem;
  const bool read = read_file_list(list_json({file_json("Data/File"), file_json("data/file", "", 50)}), list, problem);
  // Where names ignore case the two paths are one file listed twice, so the read must fail;
  // elsewhere they are two files and it must succeed.
  EXPECT_EQ(read, !platform::names_ignore_case) << problem;
}

}  // namespace
}  // namespace orvale
