// The maintainer tool's update forms, run as a maintainer would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace orvale::test {
namespace {

struct ToolRun {
  // Stays -1 when the tool could not be started, and is set to -1 when it ended by a signal, so it
  // cannot be mistaken for an exit code.
  int exit_code = -1;
  std::string out;
};

ToolRun devtool(const std::string& arguments) {
  // The shell splits the arguments, so callers do their own quoting and paths passed in must hold
  // no blanks. Standard error is dropped, so out is standard output alone.
  std::string command = std::string("'") + ORVALE_DEVTOOL_BINARY + "' " + arguments + " 2>/dev/null";
  ToolRun result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  // The output is read to its end before pclose, so the tool cannot block on a full pipe while
  // this waits for it.
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(DevtoolUpdate, VersionNewer) {
  EXPECT_EQ(devtool("version-newer 1.0.2 1.0.1").out, "yes\n");
  EXPECT_EQ(devtool("version-newer 1.0.1-rc1 1.0.1").out, "no\n");
  // The shell turns the two quotes into an empty argument; a version counts as newer than an empty
  // one.
  EXPECT_EQ(devtool("version-newer 2 ''").out, "yes\n");
}

TEST(DevtoolUpdate, ManifestSummaryOrError) {
  TempDir dir;
  // Upper-case digits are accepted in a digest, and the entry does without "bytes".
  std::string digest(64, 'F');
  write_file(dir / "good.json", R"({"game": {"version": "2.1", "url": "https://h/g.zip", "sha256": ")" + digest + "\"}}");
  // The version is a number where a string is expected, which rejects the manifest.
  write_file(dir / "bad.json", R"({"game": {"version": 2}})");
  ToolRun good = devtool("manifest " + (dir / "good.json").string());
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, "manifest: launcher -, game 2.1\n");
  ToolRun bad = devtool("manifest " + (dir / "bad.json").string());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "error: The update server sent something unexpected.\n");
}

TEST(DevtoolUpdate, ChangelogLines) {
  TempDir dir;
  write_file(dir / "changes.json",
             R"({"entries": [{"title": "1.0.2", "date": "2025-03-01", "notes": ["one", "two"]}, {"title": "1.0.1"}]})");
  // The notes are a bare string and the second entry is no object. What can be read is still
  // printed, and the exit code reports the damage. The missing date leaves the empty field in
  // "A||n".
  write_file(dir / "damaged.json", R"({"entries": [{"title": "A", "notes": "n"}, 7]})");
  ToolRun good = devtool("changelog " + (dir / "changes.json").string());
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, "1.0.2|2025-03-01|one|two\n1.0.1|\n");
  ToolRun damaged = devtool("changelog " + (dir / "damaged.json").string());
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "A||n\n");
}

}  // namespace
}  // namespace orvale::test
