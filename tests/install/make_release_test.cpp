// tools/make-release, checked with Info-ZIP's own listing and read back by the launcher's check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

using test::ProgramResult;

// Standard error too: the tool's warnings are part of what the tests read.
ProgramResult shell(const std::string& command) { return test::run_program(command + " 2>&1"); }
// Paths pass through a shell, so each one is quoted before it joins a command line.
std::string quoted(const fs::path& path) { return test::quoted(path.string()); }

class MakeRelease : public ::testing::Test {
 protected:
  // Nothing has to listen at this base URL, because the tool only writes it into the documents it
  // makes. It ends in a slash here, while the test with a real server passes one without; both
  // must give a single slash before the file name.
  ProgramResult make_release(const std::string& arguments) {
    return shell("python3 " + quoted(test::source_dir() / "tools" / "make-release") + " --out " + quoted(out) +
                 " --base-url http://127.0.0.1:1/orvale/updates/ " + arguments);
  }
  // The file is parsed anew on each call, so the result belongs to the latest run of the tool. A
  // missing or broken file throws and fails the test.
  nlohmann::json manifest() const { return nlohmann::json::parse(read_file(out / "latest.json")); }

  test::TempDir dir;
  // The folders below `site` match the URL path /orvale/updates/, so a server rooted at `site`
  // finds the output at the right address.
  fs::path out = dir / "site" / "orvale" / "updates";
};

TEST_F(MakeRelease, ArchivesAreDeflatedWithTheirUnixModesAndDescribedInTheManifest) {
  write_file(dir / "game" / "orvale", "#!/bin/sh\n");
  // Mode 0755 is what zipinfo shows as -rwxr-xr-x. The second file keeps its default mode, so the
  // two listings show that modes are taken from each file.
  fs::permissions(dir / "game" / "orvale", fs::perms(0755));
  write_file(dir / "game" / "data" / "pak0.bin", std::string(50000, 'x'));
  ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0");
  ASSERT_EQ(run.exit_code, 0) << run.output;

  const fs::path archive = out / "game-1.2.0.zip";
  ProgramResult listing = shell("zipinfo " + quoted(archive));
  // The script is 10 bytes long, which is the size in this line; "defN" says that the entry is
  // deflated and not just stored.
  EXPECT_NE(listing.output.find("-rwxr-xr-x  2.0 unx       10 b- defN"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("-rw-r--r--  2.0 unx    50000 b- defN"), std::string::npos) << listing.output;
  // The leading blank matters: it shows that the name starts at data/ and doesn't include the game
  // folder itself.
  EXPECT_NE(listing.output.find(" data/pak0.bin"), std::string::npos);

  const nlohmann::json game = manifest()["game"];
  EXPECT_EQ(game["version"], "1.2.0");
  EXPECT_EQ(game["url"], "http://127.0.0.1:1/orvale/updates/game-1.2.0.zip");
  EXPECT_EQ(game["sha256"], platform::sha256_file(archive));
  EXPECT_EQ(game["bytes"], fs::file_size(archive));
  // No launcher was given and no earlier manifest exists, so the key is absent rather than empty.
  EXPECT_FALSE(manifest().contains("launcher"));
}

TEST_F(MakeRelease, ABuildReleasedAloneKeepsTheOtherEntry) {
  write_file(dir / "game" / "orvale", "game");
  write_file(dir / "launcher" / "Launcher", "launcher");
  // This first run leaves the latest.json that the second run reads and extends, so the two can't
  // be swapped without changing the expected "kept" line.
  ASSERT_EQ(make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0").exit_code, 0);
  ProgramResult run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version 1.0.2");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(manifest()["game"]["version"], "1.2.0");
  EXPECT_EQ(manifest()["launcher"]["version"], "1.0.2");
  EXPECT_NE(run.output.find("game 1.2.0: kept from the existing latest.json"), std::string::npos);
}

TEST_F(MakeRelease, RefusesWhatTheLauncherWouldRefuse) {
  write_file(dir / "game" / "orvale", "game");
  // The version becomes part of the archive's name, so slashes and colons are refused. "1.0..1"
  // has neither and shows that two dots in a row are enough.
  for (const std::string version : {"../1.0", "1/0", "1:0", "1.0..1"}) {
    ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version '" + version + "'");
    EXPECT_EQ(run.exit_code, 1) << version;
    EXPECT_NE(run.output.find("cannot be used in a file name"), std::string::npos) << run.output;
  }
  // Checked after all four refusals: none of them may leave a manifest behind.
  EXPECT_FALSE(fs::exists(out / "latest.json"));
  // Here only failure matters, not its exit code or wording: first a folder that doesn't exist,
  // then a version without a folder to pack.
  EXPECT_NE(make_release("--game " + quoted(dir / "missing") + " --game-version 1.0").exit_code, 0);
  EXPECT_NE(make_release("--game-version 1.0").exit_code, 0);
}

TEST_F(MakeRelease, WarnsAboutALauncherFolderWithoutTheLauncher) {
  write_file(dir / "launcher" / "readme.txt", "no executable");
  ProgramResult run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version 1.0.2");
  // The missing executable only causes a warning. The release is still made and the exit code
  // stays 0.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("warning: the launcher folder has no Launcher"), std::string::npos) << run.output;
}

struct ChangelogCase {
  const char* name;
  const char* input;
  const char* entries;  // expected "entries" of changelog.json
};

void PrintTo(const ChangelogCase& c, std::ostream* out) { *out << c.name; }

// MakeRelease is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ChangelogInput : public MakeRelease, public ::testing::WithParamInterface<ChangelogCase> {};

TEST_P(ChangelogInput, BecomesTheChangelogDocument) {
  write_file(dir / "changes", GetParam().input);
  ProgramResult run = make_release("--changelog " + quoted(dir / "changes"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Both sides are parsed before the comparison, so spacing and the order of keys don't matter,
  // but the order of entries and notes does.
  EXPECT_EQ(nlohmann::json::parse(read_file(out / "changelog.json"))["entries"], nlohmann::json::parse(GetParam().entries));
  EXPECT_EQ(manifest()["changelog_url"], "http://127.0.0.1:1/orvale/updates/changelog.json");
}

// In the text form a "#" line starts an entry, and a part in parentheses becomes its date; without
// one the date is an empty string. Lines with "-" or "*" become notes of the entry above. The JSON
// forms keep their entries as given: a missing date or notes key isn't filled in.
INSTANTIATE_TEST_SUITE_P(
    MakeRelease, ChangelogInput,
    ::testing::Values(
        ChangelogCase{"text", "# 1.2.0 (2025-01-02)\n- Fixed a crash\n* Faster start\n\n# 1.1.0\n- First build\n",
                      R"([{"title": "1.2.0", "date": "2025-01-02", "notes": ["Fixed a crash", "Faster start"]},
                          {"title": "1.1.0", "date": "", "notes": ["First build"]}])"},
        ChangelogCase{"json_document", R"({"entries": [{"title": "A", "notes": ["n"]}]})",
                      R"([{"title": "A", "notes": ["n"]}])"},
        ChangelogCase{"json_list", R"([{"title": "A", "date": "today"}])", R"([{"title": "A", "date": "today"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MakeRelease, RejectsAChangelogItCannotRead) {
  // In order: a note with no entry to belong to, text that is neither heading nor note, an entry
  // without a title, a note that is a number, and JSON that doesn't parse.
  for (const std::string input : {"- a note before any heading\n", "free text\n", R"([{"date": "no title"}])",
                                  "{\"entries\": [{\"title\": \"A\", \"notes\": [1]}]}", "{broken"}) {
    write_file(dir / "changes", input);
    ProgramResult run = make_release("--changelog " + quoted(dir / "changes"));
    EXPECT_EQ(run.exit_code, 1) << input << run.output;
  }
  EXPECT_FALSE(fs::exists(out / "changelog.json"));
}

// The launcher's own check reads what the tool wrote.
TEST_F(MakeRelease, TheLaunchersCheckReadsItsManifestAndChangelog) {
  test::TestServer server;
  ASSERT_TRUE(server.start(dir / "site"));
  write_file(dir / "game" / "orvale", "game");
  write_file(dir / "changes", "# 1.2.0 (2025-01-02)\n- Fixed a crash\n\n# 1.1.0\n- First build\n");
  const std::string base = server.http_url("/orvale/updates");
  // The command is built here because make_release always passes its own fixed base URL, and the
  // launcher has to reach the running server.
  ASSERT_EQ(shell("python3 " + quoted(test::source_dir() / "tools" / "make-release") + " --out " + quoted(out) +
                  " --base-url " + base + " --game " + quoted(dir / "game") + " --game-version 1.2.0 --changelog " +
                  quoted(dir / "changes"))
                .exit_code,
            0);
  fs::create_directories(dir / "launcher");
  fs::copy_file(ORVALE_LAUNCHER_PATH, dir / "launcher" / "Launcher");
  ProgramResult run = shell(quoted(dir / "launcher" / "Launcher") + " --check --update-url=" + base + "/latest.json");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The dash stands for the launcher entry, which this manifest doesn't have. The count of 2 below
  // comes from the two headings in the changes file.
  EXPECT_NE(run.output.find("  manifest: launcher -, game 1.2.0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  changelog entries: 2\n"), std::string::npos) << run.output;
}

// The digest the update run compares, printed by the maintainer tool; sha256sum is the oracle.
TEST(DevtoolSha256, PrintsTheDigestAtEveryReadBoundary) {
  test::TempDir dir;
  // The sizes lie just below, at and just above 65536 bytes; the last is three such blocks and one
  // byte, 196609. Size 0 covers a file with nothing to read.
  for (size_t size : {size_t{0}, size_t{3}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3 * 65536 + 1}}) {
    std::string bytes(size, '\0');
    // The bytes differ from their neighbours, so one that is lost or read twice at a block edge
    // changes the digest.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
    const fs::path file = dir / ("data-" + std::to_string(size));
    write_file(file, bytes);
    ProgramResult ours = shell(quoted(ORVALE_DEVTOOL_PATH) + " sha256 " + quoted(file));
    // sha256sum prints the file name after the digest; cut keeps the digest and the line end.
    ProgramResult oracle = shell("sha256sum " + quoted(file) + " | cut -d' ' -f1");
    EXPECT_EQ(ours.exit_code, 0);
    EXPECT_EQ(ours.output, oracle.output) << size;
    // That is 64 hex digits and a newline. It also stops two empty outputs from passing as equal.
    EXPECT_EQ(ours.output.size(), 65u);
  }
  ProgramResult missing = shell(quoted(ORVALE_DEVTOOL_PATH) + " sha256 " + quoted(dir / "missing"));
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(shell(quoted(ORVALE_DEVTOOL_PATH) + " sha256").exit_code, 0);
}

}  // namespace
}  // namespace orvale
