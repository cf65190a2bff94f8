// The maintainer tool's update forms, run as a maintainer would.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

// Runs the devtool with argument lists and compares its printed text, mostly to the letter, along
// with the exit code: 0 for good input, 1 for content it cannot accept, 2 for wrong use. The
// inputs are small JSON files written to a temporary folder; listed() and list_of() build the file
// lists that the last two tests print and compare.
TEST(DevtoolUpdate, VersionNewer) {
  EXPECT_EQ(devtool({"version-newer", "1.0.2", "1.0.1"}).output, "yes\n");
  EXPECT_EQ(devtool({"version-newer", "1.0.1-rc1", "1.0.1"}).output, "no\n");
  EXPECT_EQ(devtool({"version-newer", "2", ""}).output, "yes\n");
}

TEST(DevtoolUpdate, ManifestSummaryOrError) {
  TempDir dir;
  // Capital hex digits: a digest in upper case is accepted too.
  std::string digest(64, 'F');
  write_file(dir / "good.json", R"({"game": {"version": "2.1", "url": "https://h/g.zip", "sha256": ")" + digest + "\"}}");
  // The version is a number, not a string. The error shown is the sentence meant for players,
  // without the detail.
  write_file(dir / "bad.json", R"({"game": {"version": 2}})");
  ProgramResult good = devtool({"manifest", (dir / "good.json").string()});
  EXPECT_EQ(good.exit_code, 0);
  // The dash stands for an entry the manifest does not have.
  EXPECT_EQ(good.output, "manifest: launcher -, game 2.1\n");
  ProgramResult bad = devtool({"manifest", (dir / "bad.json").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.output, "error: The update server sent something unexpected.\n");
}

TEST(DevtoolUpdate, ChangelogLines) {
  TempDir dir;
  write_file(dir / "changes.json",
             R"({"entries": [{"title": "1.0.2", "date": "2025-03-01", "notes": ["one", "two"]}, {"title": "1.0.1"}]})");
  // Notes given as a plain string count as one note. The 7 is not an entry: it makes the exit code
  // 1, but the entry before it is still printed.
  write_file(dir / "damaged.json", R"({"entries": [{"title": "A", "notes": "n"}, 7]})");
  ProgramResult good = devtool({"changelog", (dir / "changes.json").string()});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output, "1.0.2|2025-03-01|one|two\n1.0.1|\n");
  ProgramResult damaged = devtool({"changelog", (dir / "damaged.json").string()});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.output, "A||n\n");
}

// Makes one file entry. The fixed numbers come back in the printout: 3735928559 is deadbeef in
// hex, 33261 is 100755 in octal, and method 8 is deflate. The digest character is repeated 64
// times, so it must be a hex digit; extra has to begin with its own comma.
std::string listed(const std::string& path, uint64_t size, char digest, uint64_t offset, uint64_t packed,
                   const std::string& extra = "") {
  return R"({"path": ")" + path + R"(", "size": )" + std::to_string(size) + R"(, "sha256": ")" +
         std::string(64, digest) + R"(", "crc32": 3735928559, "mode": 33261, "header_offset": )" +
         std::to_string(offset) + R"(, "compressed_size": )" + std::to_string(packed) + R"(, "method": 8)" + extra +
         "}";
}

// The archive size is always 5000, so the offsets and packed sizes given to listed() must fit
// within it; the furthest used here ends at 300 + 65 = 365.
std::string list_of(const std::string& version, const std::vector<std::string>& files) {
  std::string text = R"({"format": 1, "version": ")" + version + R"(", "archive_bytes": 5000, "files": [)";
  for (size_t i = 0; i < files.size(); ++i) text += (i ? ", " : "") + files[i];
  return text + "]}";
}

TEST(DevtoolUpdate, FileListPrintsEachFileOrTheReadersProblem) {
  TempDir dir;
  // The sizes add up to the 15 bytes printed (10 + 5), and "game_writes" shows as the last word of
  // its line.
  write_file(dir / "list.json", list_of("1.2.0", {listed("orvale", 10, 'a', 0, 8),
                                                  listed("saves/s", 5, 'b', 100, 7, ", \"game_writes\": true")}));
  ProgramResult run = devtool({"file-list", (dir / "list.json").string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "game 1.2.0: 2 files, 15 bytes unpacked, archive 5000 bytes\n"
            "orvale 10 " +
                std::string(64, 'a') +
                " crc deadbeef mode 100755 deflated 0+8\n"
                "saves/s 5 " +
                std::string(64, 'b') + " crc deadbeef mode 100755 deflated 100+7 game-writes\n");
  // A path that climbs out of the game folder makes the reader refuse the list; files are counted
  // from 0 in the message.
  write_file(dir / "bad.json", list_of("1.2.0", {listed("../orvale", 10, 'a', 0, 8)}));
  ProgramResult bad = devtool({"file-list", (dir / "bad.json").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.output.find("file 0 has an unsafe path"), std::string::npos) << bad.output;
}

TEST(DevtoolUpdate, FileListDiffSaysWhatAnUpdateChanges) {
  TempDir dir;
  // data/kept has the same digest and size in both lists. To fetch are the packed sizes of what is
  // new or changed: 9 for orvale and 65 for data/new, 74 in all. The changed total counts the new
  // size, 12.
  write_file(dir / "old.json", list_of("1.0", {listed("orvale", 10, 'a', 0, 8), listed("data/kept", 100, 'e', 50, 60),
                                               listed("data/gone", 40, 'd', 200, 30)}));
  write_file(dir / "new.json", list_of("1.1", {listed("orvale", 12, 'c', 0, 9), listed("data/kept", 100, 'e', 50, 60),
                                               listed("data/new", 70, 'f', 300, 65)}));
  ProgramResult run = devtool({"file-list-diff", (dir / "old.json").string(), (dir / "new.json").string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "changed: orvale (10 -> 12 bytes)\n"
            "added: data/new (70 bytes)\n"
            "removed: data/gone (40 bytes)\n"
            "1.0 -> 1.1: 1 added (70 bytes), 1 removed (40 bytes), 1 changed (12 bytes), 1 the same; "
            "74 bytes to fetch of the 5000-byte archive\n");
  // One list alone is wrong use.
  EXPECT_EQ(devtool({"file-list-diff", (dir / "old.json").string()}).exit_code, 2);
}

}  // namespace
}  // namespace orvale::test
