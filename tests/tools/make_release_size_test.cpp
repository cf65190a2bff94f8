// tools/make-release at the size limits of the launcher's archive reader, with real gigabytes:
// what only the packed archive shows (where its members start) and the largest file it takes.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::write_file;

test::ProgramResult shell(const std::string& command) { return test::run_program(command + " 2>&1"); }

class MakeReleaseSize : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build folder, its archive and what is unpacked from it.
    if (fs::space(dir.path()).available < (uintmax_t{7} << 30)) GTEST_SKIP() << "needs 7 GiB of free space";
    write_file(dir / "game" / "orvale", "#!/bin/sh\n");
  }
  test::ProgramResult make_release() {
    return shell(test::make_release_command() + " --out " + quoted(out) +
                 " --base-url http://127.0.0.1:1/orvale/updates --game " + quoted(dir / "game") +
                 " --game-version 1.2.0");
  }
  test::TempDir dir;
  fs::path out = dir / "site";
};

TEST_F(MakeReleaseSize, AFileJustUnder2GiBIsPublishedAndTheLauncherUnpacksIt) {
  write_file(dir / "game" / "data" / "largest.bin", "");
  fs::resize_file(dir / "game" / "data" / "largest.bin", (uintmax_t{1} << 31) - 1);
  const test::ProgramResult run = make_release();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  fs::remove(dir / "game" / "data" / "largest.bin");
  const test::ProgramResult unzip = shell(quoted(test::devtool_path()) + " unzip " + quoted(out / "game-1.2.0.zip") +
                                          " " + quoted(dir / "unpacked") + " | tail -n 1");
  EXPECT_EQ(unzip.output, "ok\n");
  EXPECT_EQ(fs::file_size(dir / "unpacked" / "data" / "largest.bin"), (uintmax_t{1} << 31) - 1);
}

// Python's zipfile gives members that start past 2 GiB - 1 a ZIP64 offset, which the launcher
// cannot follow: refused, and nothing is left in the published folder.
TEST_F(MakeReleaseSize, FilesThatStartPast2GiBAreRefused) {
  fs::create_directories(dir / "game" / "data");
  for (const char* name : {"a.bin", "b.bin"}) {
    const fs::path file = dir / "game" / "data" / name;
    ASSERT_EQ(shell("head -c 1181116006 /dev/urandom > " + quoted(file)).exit_code, 0);  // 1.1 GiB
  }
  const test::ProgramResult run = make_release();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  // Members go in name order: data/a.bin, data/b.bin, then orvale past 2.2 GiB.
  EXPECT_NE(run.output.find("its files from orvale on would start past 2 GiB"), std::string::npos) << run.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 0);
}

}  // namespace
}  // namespace orvale
