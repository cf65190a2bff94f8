// Game updates of only what changed, run by real launchers against the loopback nginx and releases
// made with tools/make-release: what they fetch, what they install and remove, when they take the
// whole archive instead, and what they refuse.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "platform/sha256.h"
#include "support/launcher_folder.h"
#include "support/run_program.h"
#include "support/tree_snapshot.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::random_bytes;
using test::read_file;
using test::write_file;

// Forty data files in four folders; `changed` of them (from the first) differ in 1.1.0, which also
// adds one file and drops one.
void make_build(const fs::path& folder, int generation, int changed) {
  write_file(folder / "orvale", "#!/bin/sh\necho game\n");
  fs::permissions(folder / "orvale", fs::perms(0755));
  // File i goes to folder d(i % 4). Its bytes depend on the seed alone, so files from `changed` on
  // are identical in both generations, while the earlier ones get a seed of 5000 + i in the
  // second. Random bytes hardly compress, which keeps a member's share of the archive close to its
  // share of the files.
  for (int i = 0; i < 40; ++i) {
    const unsigned seed = static_cast<unsigned>(generation == 2 && i < changed ? 5000 + i : i);
    write_file(folder / "data" / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i) + ".bin"),
               random_bytes(20000, seed));
  }
  // The dropped and the added file have the same bytes under different names, and the new name is
  // still fetched as a new member. With the program and the forty data files, a build has 42
  // files.
  write_file(folder / "data" / (generation == 1 ? "dropped.bin" : "added.bin"), random_bytes(3000, 99));
}

// A line matches when it ends with the wanted text, so whatever the launcher prints in front of a
// message does not matter, but extra text after it does.
bool has_line(const std::string& output, const std::string& line) {
  std::istringstream in(output);
  for (std::string got; std::getline(in, got);)
    if (got.size() >= line.size() && got.compare(got.size() - line.size(), line.size(), line) == 0) return true;
  return false;
}
#define EXPECT_LINE(output, line) \
  EXPECT_TRUE(has_line(output, line)) << "missing \"" << (line) << "\" in:\n" << (output)

// Each test starts from a folder where a real launcher run has installed 1.0.0. A test then
// publishes 1.1.0 with release(), may spoil something, calls run(), and compares the output and
// the installed files with what should have happened.
class DeltaUpdate : public test::LauncherFolderTest {
 protected:
  void SetUp() override {
    test::LauncherFolderTest::SetUp();
    release(1, 0);
    ASSERT_EQ(run().exit_code, 0);
    // A delta update needs the list recorded by this first install. Were it missing, the tests
    // would exercise the whole-archive path instead.
    ASSERT_TRUE(fs::exists(launcher_folder / in_updates_folder(installed_files_name)));
    before = installed_tree();
    // Copies of both the launcher's folder and the site are kept, so that a test with several
    // cases can go back without installing 1.0.0 again for each.
    fs::copy(launcher_folder, dir / "pristine", fs::copy_options::recursive);
    fs::copy(updates_site, dir / "site-1.0.0", fs::copy_options::recursive);
  }

  // Each case from the folder and the site as 1.0.0 left them.
  void start_again() {
    // The folders are removed before the copy, because copying does not replace existing files by
    // default and would leave behind files that a case had added.
    fs::remove_all(launcher_folder);
    fs::copy(dir / "pristine", launcher_folder, fs::copy_options::recursive);
    fs::remove_all(updates_site);
    fs::copy(dir / "site-1.0.0", updates_site, fs::copy_options::recursive);
  }

  void release(int generation, int changed) {
    // The name carries both numbers, so builds with different counts of changed files do not share
    // a folder.
    const fs::path build = dir / ("build-" + std::to_string(generation) + "-" + std::to_string(changed));
    make_build(build, generation, changed);
    make_release("--game " + quoted(build) + " --game-version " + (generation == 1 ? "1.0.0" : "1.1.0"));
    if (generation == 2) new_build = build;
  }

  test::ProgramResult run() {
    // Starting from / shows that the launcher does not depend on its working directory, and 2>&1
    // puts errors into the output that the tests search.
    return test::run_program("cd / && " + quoted(launcher_folder / "Launcher") +
                             " --update --update-url=" + manifest_url() + " 2>&1");
  }

  test::TreeSnapshot installed_tree() const {
    // The launcher itself and its updates folder are left out, because they are not part of the
    // game's release. What stays can be compared with a build folder or with an earlier snapshot.
    test::TreeSnapshot tree = test::snapshot_tree(launcher_folder);
    std::erase_if(tree, [](const auto& item) {
      return item.first.starts_with(updates_folder_name) || item.first == "Launcher";
    });
    return tree;
  }

  // latest.json changed in place (the tests' launcher checks no signature).
  void edit_manifest(const std::function<void(nlohmann::json&)>& edit) {
    // The manifest is read, changed and written back whole, so a case can alter one field and
    // leave the rest as the release tool made it.
    nlohmann::json manifest = nlohmann::json::parse(read_file(updates_site / "latest.json"));
    edit(manifest);
    write_file(updates_site / "latest.json", manifest.dump());
  }
  fs::path list_file() const { return updates_site / "game-1.1.0.files.json"; }

  // Requests for the new archive: status and Range of each.
  std::vector<std::string> archive_answers() {
    std::vector<std::string> answers;
    // A line begins with the path, and cutting at the first bar leaves the status in front, as in
    // "206|". The archive's name contains 1.1.0, so the first install's download of 1.0.0 is not
    // counted.
    std::istringstream log(read_file(server.ranges_log()));
    for (std::string line; std::getline(log, line);)
      if (line.find("/game-1.1.0.zip|") != std::string::npos) answers.push_back(line.substr(line.find('|') + 1));
    return answers;
  }

  test::TreeSnapshot before;
  fs::path new_build;
};

TEST_F(DeltaUpdate, OnlyTheChangedFilesAreFetchedAndTheDroppedOneGoes) {
  // Three data files differ and added.bin is new, which makes the 4 of 42 below; dropped.bin is
  // the one to remove.
  release(2, 3);
  const test::ProgramResult result = run();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_LINE(result.output, "installed game 1.1.0 (4 files changed)");
  EXPECT_NE(result.output.find("delta update: 4 of 42 files"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(", 1 to remove"), std::string::npos) << result.output;

  // The whole tree is compared, so this covers the 38 files that were not fetched as well as the
  // four that were, and a dropped file left in place would show up too.
  test::TreeSnapshot expected = test::snapshot_tree(new_build);
  std::erase_if(expected, [](const auto& item) { return item.first == settings_file_name; });
  EXPECT_TRUE(installed_tree() == expected);
  EXPECT_EQ(read_installed_game_version(launcher_folder), "1.1.0");
  EXPECT_EQ(read_file(launcher_folder / in_updates_folder(installed_files_name)), read_file(list_file()))
      << "the new list is the record of what is installed";
  // After a successful run neither the backups of replaced files nor the staging folder may
  // remain.
  EXPECT_TRUE(test::backups_below(launcher_folder).empty());
  EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "game")));

  test::run_program("sleep 0.2");  // nginx logs an answer once it has gone
  const std::vector<std::string> answers = archive_answers();
  // Without this check an empty log would let the loop below pass without having looked at a
  // single answer.
  ASSERT_FALSE(answers.empty());
  for (const std::string& answer : answers) EXPECT_EQ(answer.rfind("206|", 0), 0u) << answer;
}

TEST_F(DeltaUpdate, TheWholeArchiveIsFetchedWhenADeltaUpdateIsNotPossible) {
  struct Case {
    const char* name;
    int changed;
    // The step that makes a delta impossible runs after the release is published and before the
    // launcher starts, so it can alter the installed folder, the site or the manifest.
    std::function<void()> arrange;
    std::string line;
  };
  // For the 90 per cent case, 36 changed files of 20000 bytes and the added one of 3000 make
  // 723000 of about 803000 bytes, well past the limit.
  const std::vector<Case> cases = {
      {"no installed list", 3, [&] { fs::remove(launcher_folder / in_updates_folder(installed_files_name)); },
       "delta update not possible: no file list for the installed version"},
      {"a release without a list", 3, [&] { edit_manifest([](nlohmann::json& m) { m["game"].erase("file_list"); }); },
       "delta update not possible: the release has no file list"},
      {"a list that is not there", 3, [&] { fs::remove(list_file()); },
       "delta update not possible: the file list could not be fetched (The update server answered with an error "
       "(404).)"},
      {"most of the archive changed", 36, [] {}, "delta update not possible: 90 % of the archive changed"},
      {"a list whose digest is not the manifest's", 3,
       [&] {
         std::string list = read_file(list_file());
         // A quote is overwritten with a space, which leaves the length as it was. The list
         // therefore passes the size check and is refused for its digest; the next case adds one
         // byte and is refused for its length.
         list[list.find("\"size\": 20000")] = ' ';
         write_file(list_file(), list);
       },
       "delta update not possible: the file list is not the one the manifest names (sha256 "},
      {"a list longer than the manifest says", 3, [&] { write_file(list_file(), read_file(list_file()) + " "); },
       "delta update not possible: the file list could not be fetched (The update server sent something "
       "unexpected.)"},
      {"a list naming a member outside the archive", 3,
       [&] {
         std::string list = read_file(list_file());
         const std::string offset = "\"header_offset\": 0,";
         list.replace(list.find(offset), offset.size(), "\"header_offset\": 99999999,");
         // The list has to be on disk before its digest is taken. With digest and size in the
         // manifest brought up to date, the list gets past both checks and is refused for the
         // offset it contains.
         write_file(list_file(), list);
         edit_manifest([&](nlohmann::json& m) {
           m["game"]["file_list"]["sha256"] = platform::sha256_file(list_file());
           m["game"]["file_list"]["bytes"] = list.size();
         });
       },
       "delta update not possible: the file list is not usable ("},
      {"a server that ignores ranges", 3,
       [&] {
         edit_manifest([&](nlohmann::json& m) {
           m["game"]["url"] = server.http_url("/no-ranges/orvale/updates/game-1.1.0.zip");
         });
       },
       "delta update not possible: the server does not answer ranges"},
  };
  for (const Case& c : cases) {
    // The reset comes before the release, because it replaces the whole site and would otherwise
    // wipe out 1.1.0.
    start_again();
    release(2, c.changed);
    c.arrange();
    const test::ProgramResult result = run();
    // Falling back is not a failure: the run still ends with 0 and installs the new version.
    ASSERT_EQ(result.exit_code, 0) << c.name << "\n" << result.output;
    EXPECT_NE(result.output.find(c.line), std::string::npos) << c.name << "\n" << result.output;
    // The count tells the two ways apart: a whole install reports 42 files, a delta "4 files
    // changed". The check below looks for the colon right after "update", which "delta update not
    // possible:" does not have.
    EXPECT_NE(result.output.find("installed game 1.1.0 (42 files)"), std::string::npos) << c.name;
    EXPECT_EQ(result.output.find("delta update: "), std::string::npos) << c.name;
    EXPECT_TRUE(fs::exists(launcher_folder / "data" / "added.bin")) << c.name;
  }
}

// The list is the manifest's, but a member's bytes on the server are not what it says: the run
// fails and nothing changes (the whole archive, whose digest is the manifest's, would fail too).
TEST_F(DeltaUpdate, AMemberThatIsNotWhatTheListSaysChangesNothing) {
  release(2, 3);
  const nlohmann::json list = nlohmann::json::parse(read_file(list_file()));
  uint64_t offset = 0;
  // File 2 is among the three changed ones, so its bytes will be fetched; damage to an unchanged
  // member would go unnoticed by a delta.
  for (const auto& entry : list["files"])
    if (entry["path"] == "data/d2/f2.bin") offset = entry["header_offset"].get<uint64_t>();
  std::string archive = read_file(updates_site / "game-1.1.0.zip");
  // The header takes 30 bytes and the name 14, so this is the offset plus 144, inside the member
  // and clear of the fields before the name.
  const size_t at = offset + 30 + std::string("data/d2/f2.bin").size() + 100;
  // Flipping one bit is certain to change the byte and keeps the archive's length, so the ranges
  // still fit and only the check of the member can notice.
  archive[at] = static_cast<char>(archive[at] ^ 1);
  write_file(updates_site / "game-1.1.0.zip", archive);
  const test::ProgramResult result = run();
  EXPECT_EQ(result.exit_code, 5) << result.output;
  EXPECT_LINE(result.output, "game update failed: The download was damaged. Try again.");
  // The player's sentence does not say which file was bad; the log line names the member.
  EXPECT_NE(result.output.find("delta member data/d2/f2.bin: "), std::string::npos) << result.output;
  // Two other changed files and the added one arrived intact, yet none of them may be installed:
  // the update takes effect as a whole or not at all.
  EXPECT_TRUE(installed_tree() == before);
  EXPECT_EQ(read_installed_game_version(launcher_folder), "1.0.0");
  EXPECT_FALSE(fs::exists(staging_folder_path(launcher_folder, "game")));
}

}  // namespace
}  // namespace orvale
