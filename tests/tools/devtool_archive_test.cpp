// The maintainer tool's archive forms, run as a program.
#include <gtest/gtest.h>

#include "archive/archive_messages.h"
#include "archive/inflate_helpers.h"
#include "archive/zip_builder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

// The last argument is the room for the output. The text has 49 characters, so 1000 is enough and
// the count is printed; 5 is too little, which gives -1 and a failing exit code.
TEST(DevtoolArchive, InflatePrintsTheCountAndWritesTheBytes) {
  TempDir dir;
  const std::vector<uint8_t> data = bytes_of("devtool inflate, devtool inflate, devtool inflate");
  const std::vector<uint8_t> stream = zlib_raw_deflate(data, 9);
  write_file(dir / "in.deflate", std::string(stream.begin(), stream.end()));
  const ProgramResult ok = devtool({"inflate", (dir / "in.deflate").string(), (dir / "out.bin").string(), "1000"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.output, std::to_string(data.size()) + "\n");
  EXPECT_EQ(read_file(dir / "out.bin"), std::string(data.begin(), data.end()));
  const ProgramResult small = devtool({"inflate", (dir / "in.deflate").string(), (dir / "small.bin").string(), "5"});
  EXPECT_EQ(small.output, "-1\n");
  EXPECT_NE(small.exit_code, 0);
}

// A large stream goes through whole large pages of input and output; a file that is not there, an
// empty one and an output folder that is not there each end the way they are meant to.
TEST(DevtoolArchive, InflateLargeStreamsAndUnusableFiles) {
  TempDir dir;
  // 3 MiB of random bytes hardly compress, which keeps the input large; 2 MiB of one letter shrink
  // to little, so the output outgrows the input. Together they make 5242880 bytes.
  const std::string text = random_bytes(3 << 20, 7) + std::string(2 << 20, 'z');
  const std::vector<uint8_t> data(text.begin(), text.end());
  const std::vector<uint8_t> stream = zlib_raw_deflate(data, 6);
  write_file(dir / "big.deflate", std::string(stream.begin(), stream.end()));
  write_file(dir / "empty.deflate", "");
  auto run = [&](const std::string& in, const std::filesystem::path& out, const std::string& capacity) {
    return devtool({"inflate", (dir / in).string(), out.string(), capacity});
  };
  // The capacity is 12345 above the real size, so a tool that printed the capacity instead of the
  // count would be caught.
  const ProgramResult big = run("big.deflate", dir / "big.bin", std::to_string(data.size() + 12345));
  EXPECT_EQ(big.exit_code, 0);
  EXPECT_EQ(big.output, std::to_string(data.size()) + "\n");
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary on a mismatch.
  EXPECT_TRUE(read_file(dir / "big.bin") == text);

  struct Failing {
    const char* in;
    std::filesystem::path out;
    const char* output;
  };
  // A missing input prints nothing and an empty one prints -1. For the missing output folder
  // nullptr leaves the printed text unchecked; only the exit code and the absent file count there.
  const Failing failing[] = {{"absent.deflate", dir / "a.bin", ""},
                             {"empty.deflate", dir / "e.bin", "-1\n"},
                             {"big.deflate", dir / "no-such-folder" / "b.bin", nullptr}};
  // The capacity of 100000000 is far above the 5 MiB the big stream needs, so lack of room cannot
  // be what fails the last case.
  for (const Failing& f : failing) {
    const ProgramResult r = run(f.in, f.out, "100000000");
    EXPECT_EQ(r.exit_code, 1) << f.in;
    if (f.output != nullptr) {
      EXPECT_EQ(r.output, f.output) << f.in;
    }
    EXPECT_FALSE(std::filesystem::exists(f.out)) << f.in;
  }
}

// The listing shows paths as written, not as stored: in sub\dir/./file.txt the backslash becomes a
// slash and the "." part goes, which gives sub/dir/file.txt. The lines keep the order of the
// members, and "ok" comes last.
TEST(DevtoolArchive, UnzipListsWrittenPathsThenOk) {
  TempDir dir;
  ZipMember a;
  a.name = "top.txt";
  a.content = bytes_of("top");
  ZipMember b;
  b.name = "sub\\dir/./file.txt";
  b.content = bytes_of("deep");
  const std::vector<uint8_t> zip = build_zip({a, b});
  write_file(dir / "a.zip", std::string(zip.begin(), zip.end()));
  const ProgramResult r = devtool({"unzip", (dir / "a.zip").string(), (dir / "out").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "top.txt\nsub/dir/file.txt\nok\n");
}

TEST(DevtoolArchive, UnzipFailurePrintsTheMessage) {
  TempDir dir;
  // 21 bytes are one short of the 22-byte end record that even an empty ZIP has, so this cannot be
  // an archive.
  write_file(dir / "bad.zip", std::string(21, 'x'));
  const ProgramResult r = devtool({"unzip", (dir / "bad.zip").string(), (dir / "out").string()});
  EXPECT_EQ(r.exit_code, 1);
  // The message has to be on standard output, since devtool() drops standard error.
  EXPECT_EQ(r.output, std::string(archive_messages::not_archive) + "\n");
}

}  // namespace
}  // namespace orvale::test
