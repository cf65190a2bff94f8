// The maintainer tool's update forms, run as a maintainer would.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

// Runs the devtool's version-newer, manifest and changelog forms and checks what they print. The
// last two read JSON documents that the test has just written to a TempDir, so no server takes
// part. A damaged document ends the run with exit code 1.
TEST(DevtoolUpdate, VersionNewer) {
  EXPECT_EQ(devtool({"version-newer", "1.0.2", "1.0.1"}).output, "yes\n");
  EXPECT_EQ(devtool({"version-newer", "1.0.1-rc1", "1.0.1"}).output, "no\n");
  // An empty installed version ranks below any number given here.
  EXPECT_EQ(devtool({"version-newer", "2", ""}).output, "yes\n");
}

TEST(DevtoolUpdate, ManifestSummaryOrError) {
  TempDir dir;
  std::string digest(64, 'F');
  write_file(dir / "good.json", R"({"game": {"version": "2.1", "url": "https://h/g.zip", "sha256": ")" + digest + "\"}}");
  write_file(dir / "bad.json", R"({"game": {"version": 2}})");
  ProgramResult good = devtool({"manifest", (dir / "good.json").string()});
  EXPECT_EQ(good.exit_code, 0);
  // The document has no launcher entry, which the summary shows as a dash.
  EXPECT_EQ(good.output, "manifest: launcher -, game 2.1\n");
  ProgramResult bad = devtool({"manifest", (dir / "bad.json").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.output, "error: The update server sent something unexpected.\n");
}

TEST(DevtoolUpdate, ChangelogLines) {
  TempDir dir;
  write_file(dir / "changes.json",
             R"({"entries": [{"title": "1.0.2", "date": "2025-03-01", "notes": ["one", "two"]}, {"title": "1.0.1"}]})");
  write_file(dir / "damaged.json", R"({"entries": [{"title": "A", "notes": "n"}, 7]})");
  ProgramResult good = devtool({"changelog", (dir / "changes.json").string()});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output, "1.0.2|2025-03-01|one|two\n1.0.1|\n");
  ProgramResult damaged = devtool({"changelog", (dir / "damaged.json").string()});
  EXPECT_EQ(damaged.exit_code, 1);
  // Entry A is printed before the 7 fails the run, so output and exit code 1 come together. A has
  // no date, hence the empty field between the bars, and its plain string counts as one note.
  EXPECT_EQ(damaged.output, "A||n\n");
}

}  // namespace
}  // namespace orvale::test
