// The maintainer tool's archive forms, run as a program.
#include <gtest/gtest.h>

#include "archive/inflate_helpers.h"
#include "archive/zip_builder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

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
  write_file(dir / "bad.zip", std::string(21, 'x'));
  const ProgramResult r = devtool({"unzip", (dir / "bad.zip").string(), (dir / "out").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "The downloaded file is not a valid archive.\n");
}

}  // namespace
}  // namespace orvale::test
