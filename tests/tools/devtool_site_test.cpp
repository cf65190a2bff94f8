// orvale-devtool verify-site against releases made by make-release --sign, served by the loopback
// nginx and read from the folder it serves, each spoiled the way a bad upload or a lying server
// would: one line per problem, exit 1, or "ok".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

#include "core/version.h"
#include "platform/sha256.h"
#include "support/run_program.h"
#include "support/shared_server.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// Every case in the table builds a fresh signed release in a folder of its own under the served
// root, applies one change to it, and then runs verify-site twice, on the folder path and on the
// URL of latest.json, expecting the same lines from both. The manifest, its signature and the
// archives have to agree, so a case that alters one of them also repairs the others unless the
// disagreement is what it is about. The last test needs no server and covers the ways of giving
// the key.
const fs::path keys = ORVALE_TEST_KEYS;
// A std::string, so expected messages can be put together with +. It has to stand above
// launcher_entry and the table, which are built from it when the program starts, in the order of
// definition.
const std::string this_version(launcher_version);

// The redirection binds to the last command of a list or pipeline: in "cd x && zip y" the errors
// of zip are folded into the output, those of cd are not.
ProgramResult shell(const std::string& command) { return run_program(command + " 2>&1"); }

// minisign writes latest.json.minisig beside the manifest and replaces the one there, so signing
// again with another key leaves a single signature. A failed ASSERT returns from this helper only;
// the calling test goes on.
void sign(const fs::path& site, const std::string& key = "test-update.key") {
  ProgramResult run = shell("minisign -S -s " + quoted(keys / key) + " -m " + quoted(site / "latest.json"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
}

// latest.json edited as JSON and signed again.
void edit(const fs::path& site, const std::function<void(nlohmann::json&)>& change) {
  // dump() writes the keys in sorted order with its own spacing, so the bytes can change well
  // beyond the edited field.
  nlohmann::json manifest = nlohmann::json::parse(read_file(site / "latest.json"));
  change(manifest);
  write_file(site / "latest.json", manifest.dump(2) + "\n");
  // The old signature covers the old bytes; without a new one a case would report the signature
  // instead of its own problem.
  sign(site);
}

// One way to spoil a release. The function is a plain pointer, so a lambda in the table cannot
// capture anything and works from the site folder it is given.
struct Spoiled {
  // Also the test's name in googletest and part of the served folder's name: letters, digits and
  // underscores, and different for each case.
  const char* name;
  void (*spoil)(const fs::path& site);
  std::vector<std::string> problems;  // the start of each line printed, in order; none: "ok"
  // Read by publish() before spoil runs, because it decides which launcher is packed and signed.
  bool keyless_launcher = false;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Spoiled;
// without it a failure would show the struct as raw bytes.
void PrintTo(const Spoiled& c, std::ostream* out) { *out << c.name; }

// Flips the lowest bit of the middle byte. The length stays the same, so the digest is the one
// thing to complain about. The file must not be empty.
void flip_a_byte(const fs::path& file) {
  std::string bytes = read_file(file);
  bytes[bytes.size() / 2] ^= 1;
  write_file(file, bytes);
}

// The release's one launcher is Linux's: "launchers" names it for Linux, and "launcher" (which
// older launchers read) is the same entry.
const std::string launcher_entry = "launcher " + this_version + " (linux)";

// Expected lines are beginnings, cut off before values that vary, such as digests. Their order
// counts: the test compares line by line.
const Spoiled spoiled_cases[] = {
    {"as_published", [](const fs::path&) {}, {}},
    {"game_archive_changed",
     [](const fs::path& site) { flip_a_byte(site / "game-1.2.0.zip"); },
     {"game 1.2.0: its archive's sha256 is "}},
    {"game_archive_cut_short",
     [](const fs::path& site) {
       // Both the length and the digest are now wrong, which gives two lines, length first. The
       // packed game has to be longer than 1000 bytes for this.
       const std::string bytes = read_file(site / "game-1.2.0.zip");
       write_file(site / "game-1.2.0.zip", bytes.substr(0, 1000));
     },
     {"game 1.2.0: its archive is 1000 bytes, the manifest says ", "game 1.2.0: its archive's sha256 is "}},
    {"game_archive_missing",
     [](const fs::path& site) { fs::remove(site / "game-1.2.0.zip"); },
     {"game 1.2.0: its archive cannot be fetched from "}},
    {"changelog_changed",
     [](const fs::path& site) {
       // Still a well-formed changelog, so it is the digest named in the signed manifest that
       // gives the change away.
       write_file(site / "changelog.json", R"({"entries": [{"title": "Run this as root"}]})");
     },
     {"changelog: its sha256 is "}},
    {"changelog_the_launcher_cannot_read",
     [](const fs::path& site) {
       // Written before the edit below, which takes the digest of this damaged text; with a
       // matching digest, reading it is what fails.
       write_file(site / "changelog.json", "[not json");
       edit(site,
            [&site](nlohmann::json& m) { m["changelog_sha256"] = platform::sha256_file(site / "changelog.json"); });
     },
     {"changelog: the launcher cannot read all of it"}},
    {"unsigned",
     [](const fs::path& site) { fs::remove(site / "latest.json.minisig"); },
     {"latest.json.minisig: missing ("}},
    {"signed_with_another_key",
     [](const fs::path& site) { sign(site, "test-next.key"); },
     {"latest.json.minisig: signature is from another key"}},
    {"manifest_changed_after_signing",
     [](const fs::path& site) {
       std::string text = read_file(site / "latest.json");
       // The search includes the quotes, so it finds the version field and not the name
       // game-1.2.0.zip. Both strings are 7 characters long and the file stays valid JSON; it is
       // not signed again.
       text.replace(text.find("\"1.2.0\""), 7, "\"1.2.1\"");
       write_file(site / "latest.json", text);
     },
     {"latest.json.minisig: signature does not match"}},
    {"expired",
     [](const fs::path& site) { edit(site, [](nlohmann::json& m) { m["expires"] = "2001-01-01T00:00:00Z"; }); },
     {"latest.json: expired at 2001-01-01T00:00:00Z"}},
    {"no_serial",
     [](const fs::path& site) { edit(site, [](nlohmann::json& m) { m.erase("serial"); }); },
     {"latest.json: no serial"}},
    {"unreadable_manifest",
     [](const fs::path& site) {
       // Valid JSON, but the version is a number where launchers expect a string. Signing it keeps
       // the signature out of the result.
       write_file(site / "latest.json", "{\"game\": {\"version\": 2}}");
       sign(site);
     },
     {"latest.json: launchers refuse it: "}},
    {"incomplete_game_entry",
     [](const fs::path& site) {
       // Drops the first hex digit: 63 remain, so the manifest is still read but the game entry
       // does not count as complete.
       edit(site, [](nlohmann::json& m) { m["game"]["sha256"] = m["game"]["sha256"].get<std::string>().substr(1); });
     },
     {"game: the entry lacks"}},
    {"launcher_of_another_version",
     [](const fs::path& site) {
       // Both copies of the entry change together. If "launcher" kept the old version, the two
       // would differ, which is the subject of the next case.
       edit(site, [](nlohmann::json& m) {
         m["launchers"]["linux"]["version"] = "1.0.2";
         m["launcher"] = m["launchers"]["linux"];
       });
     },
     {"launcher 1.0.2 (linux): Launcher is launcher " + this_version}},
    {"older_launchers_offered_another_build",
     [](const fs::path& site) { edit(site, [](nlohmann::json& m) { m["launcher"]["version"] = "1.0.2"; }); },
     {"launcher 1.0.2: Launcher is launcher " + this_version}},
    {"windows_entry_holding_the_linux_launcher",
     [](const fs::path& site) {
       // The copied entry still has the right URL, size and digest for the Linux archive, so the
       // missing Launcher.exe is the one problem left.
       edit(site, [](nlohmann::json& m) { m["launchers"]["windows"] = m["launchers"]["linux"]; });
     },
     {"launcher " + this_version + " (windows): no Launcher.exe at the top of its archive"}},
    {"launcher_archive_without_the_launcher",
     [](const fs::path& site) {
       const fs::path archive = site / ("launcher-" + this_version + "-linux.zip");
       // The rm matters: zip adds to an existing archive, so Launcher would otherwise still be in
       // it. The cd makes readme.txt a member at the top, without folders.
       ProgramResult zipped = shell("cd " + quoted(site) + " && echo readme > readme.txt && rm " + quoted(archive) +
                                    " && zip -q " + quoted(archive) + " readme.txt");
       // Leaves the lambda when zipping fails, before a digest is taken of a missing archive.
       ASSERT_EQ(zipped.exit_code, 0) << zipped.output;
       // Size and digest are brought in line with the new archive, so verify-site gets as far as
       // looking inside it.
       edit(site, [&archive](nlohmann::json& m) {
         m["launchers"]["linux"]["sha256"] = platform::sha256_file(archive);
         m["launchers"]["linux"]["bytes"] = fs::file_size(archive);
         m["launcher"] = m["launchers"]["linux"];
       });
     },
     {launcher_entry + ": no Launcher at the top of its archive"}},
    {"launcher_that_checks_no_signatures",
     [](const fs::path&) {},
     {launcher_entry + ": Launcher checks no signatures"},
     true},
};

// googletest makes a new fixture for each case, so work starts fresh; the served root is shared,
// which is why every case passes its own folder name to publish().
class VerifySite : public ::testing::TestWithParam<Spoiled> {
 protected:
  // A signed release of the keyed launcher (or the keyless one), a game and a changelog.
  fs::path publish(const std::string& name) {
    write_file(work / "game" / "orvale", "#!/bin/sh\n");
    // Gives the game archive enough content for the case that cuts it to 1000 bytes.
    write_file(work / "game" / "data" / "pak0.bin", pattern_bytes(40000));
    fs::create_directories(work / "launcher");
    // The copy is named Launcher whichever build it comes from, since that is the name looked for
    // at the top of the archive.
    fs::copy_file(GetParam().keyless_launcher ? launcher_path() : fs::path(ORVALE_KEYED_LAUNCHER_PATH),
                  work / "launcher" / "Launcher");
    write_file(work / "changes.txt", "# 1.2.0\n- Faster\n");
    const fs::path site = served_root() / name;
    // The base URL has to be the address where this very folder is served, as the archive URLs in
    // the manifest are made from it. --allow-unsigned-launcher lets the keyless launcher through,
    // which --sign would otherwise refuse.
    ProgramResult run = shell(make_release_command() + " --out " + quoted(site) + " --base-url " +
                              shared_server().http_url("/" + name) + " --game " + quoted(work / "game") +
                              " --game-version 1.2.0 --launcher " + quoted(work / "launcher") + " --launcher-version " +
                              this_version + " --changelog " + quoted(work / "changes.txt") + " --sign " +
                              quoted(keys / "test-update.key") + " --allow-unsigned-launcher");
    // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which does not
    // compile in a function that returns a path.
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return site;
  }

  TempDir work;
};

// Drops a line whose fifth character is '-', as in a stamp that begins "2025-03-01". "game 1.2.0:
// ..." has a space there and stays; "ok" is too short to be looked at.
std::vector<std::string> problem_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  // The fetch's own log lines (time-stamped) may come between them.
  for (std::string line; std::getline(in, line);)
    if (line.size() < 4 || line[4] != '-') lines.push_back(line);
  return lines;
}

TEST_P(VerifySite, PrintsOneLinePerProblem) {
  const std::string name = std::string("verify-") + GetParam().name;
  const fs::path site = publish(name);
  GetParam().spoil(site);
  const std::string site_url = shared_server().http_url("/" + name + "/latest.json");
  // The folder is given as a path, the served copy as the address of latest.json itself.
  for (const std::string& where : {site.string(), site_url}) {
    SCOPED_TRACE(where);
    ProgramResult run = run_program(quoted(devtool_path()) + " verify-site " + quoted(where) + " --key " +
                                    quoted(keys / "test-update.pub"));
    const std::vector<std::string> lines = problem_lines(run.output);
    if (GetParam().problems.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(lines, std::vector<std::string>{"ok"}) << run.output;
      continue;
    }
    EXPECT_EQ(run.exit_code, 1) << run.output;
    // Must stop the test on a mismatch: the loop below uses the index of a printed line to look up
    // the expected one.
    ASSERT_EQ(lines.size(), GetParam().problems.size()) << run.output;
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(GetParam().problems[i], 0), 0u) << lines[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, VerifySite, ::testing::ValuesIn(spoiled_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The key that verifies is the one given: a .pub file or the key line, several allowed.
TEST(VerifySiteKeys, TakesTheKeyAsAFileOrALineAndAnyOfSeveral) {
  TempDir work;
  write_file(work / "game" / "orvale", "game");
  // The base URL only ends up in the manifest. No server is started for it, so an "ok" means that
  // the archive was read from the folder.
  const fs::path site = work / "site";
  ASSERT_EQ(shell(make_release_command() + " --out " + quoted(site) + " --base-url http://127.0.0.1:1/u --game " +
                  quoted(work / "game") + " --game-version 1.2.0 --sign " + quoted(keys / "test-next.key"))
                .exit_code,
            0);
  // A .pub file holds a comment line and then the key line, which begins with RW. The 56
  // characters taken below are that key without its line end: 42 bytes in base64.
  const std::string next_line = read_file(keys / "test-next.pub").substr(read_file(keys / "test-next.pub").find("RW"));
  // The third form puts the key that does not match first, so the search has to go on to the
  // second.
  for (const std::string& keys_given :
       {"--key " + quoted(keys / "test-next.pub"), "--key " + next_line.substr(0, 56),
        "--key " + quoted(keys / "test-update.pub") + " --key " + quoted(keys / "test-next.pub")}) {
    ProgramResult run = shell(quoted(devtool_path()) + " verify-site " + quoted(site) + " " + keys_given);
    EXPECT_EQ(run.exit_code, 0) << keys_given << "\n" << run.output;
    EXPECT_EQ(run.output, "ok\n");
  }
  ProgramResult run = shell(quoted(devtool_path()) + " verify-site " + quoted(site) + " --key " +
                            quoted(keys / "test-update.pub"));
  EXPECT_EQ(run.exit_code, 1);
  // With the wrong key alone, the signature is the single line printed.
  EXPECT_EQ(run.output, "latest.json.minisig: signature is from another key\n");
  // Exit code 2 is for wrong use, here no site and a --key without its value; 1 is for problems
  // found in a release.
  EXPECT_EQ(shell(quoted(devtool_path()) + " verify-site").exit_code, 2);
  EXPECT_EQ(shell(quoted(devtool_path()) + " verify-site " + quoted(site) + " --key").exit_code, 2);
}

}  // namespace
}  // namespace orvale::test
