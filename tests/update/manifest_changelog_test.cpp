/*
 * Feeds JSON text held in memory to read_manifest and read_changelog and compares what comes out
 * with expected values. The manifest tests separate three outcomes: a bad document fails the whole
 * read and gives a problem text, an unusable entry is merely absent while the read succeeds, and
 * an unusable extra is dropped with a remark in an optional list. The changelog tests check a
 * softer rule, where entries read before the damage are kept and a flag reports it. Many tests
 * walk a table of inputs, with small helpers building the JSON, and the input goes into the
 * failure message because the loop alone would not tell which row failed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/names.h"
#include "update/changelog.h"
#include "update/manifest.h"

namespace orvale {
namespace {

// Sixty-four characters is the length a sha256 must have for its entry to count;
// IncompleteEntriesAreAbsent shows 63 and 65 making the entry absent.
const std::string digest(64, 'a');
// The same length in upper case, so a test that reads it back in lower case proves the conversion
// took place.
const std::string upper_digest = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// The fields are pasted in as raw JSON members, so a test can pass wrong types or nothing at all;
// an empty string gives {"game": {}}.
std::string entry_json(const std::string& fields) { return "{\"game\": {" + fields + "}}"; }
// The smallest set of members that makes an entry present. The extra text is appended as it
// stands, so it must be empty or begin with a comma, as in ", \"bytes\": 12". Version 2.0 is what
// later checks look for to see that the entry survived a bad extra.
std::string complete(const std::string& extra) {
  return "\"version\": \"2.0\", \"url\": \"https://example.invalid/g.zip\", \"sha256\": \"" + digest + "\"" + extra;
}

// --- manifest: what fails the whole check -----------------------------------------------------

TEST(ReadManifest, MalformedDocumentsFail) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL: "{}\0"s is three bytes, while a plain literal would
  // end at the NUL and become the valid document {}. A field of the wrong type inside an entry,
  // such as a numeric version, fails the document, unlike a missing or empty field. The 65
  // brackets are one more than the 64 levels allowed, and the much longer runs check that size
  // makes no difference to the refusal.
  const std::string bodies[] = {
      "",
      "   ",
      "[]",
      "[{\"game\": {}}]",
      "\"text\"",
      "42",
      "null",
      "{\"game\": {}} trailing",
      "{\"game\": {}} {}",
      // The parser stops at a NUL: what follows must not go unread.
      "{}\0"s,
      "{}\0{\"game\": 1}"s,
      "{\"game\": {}}\0 trailing"s,
      " \0{}"s,
      "{} // comment",
      "/* comment */ {}",
      "{\"a\": 1,}",
      "{'single': 1}",
      "{\"bad\": \"\xff\"}",
      "{\"changelog_url\": 5}",
      "{\"changelog_url\": null}",
      entry_json("\"version\": 2, \"url\": \"u\", \"sha256\": \"" + digest + "\""),
      entry_json("\"url\": [], \"version\": \"2\", \"sha256\": \"" + digest + "\""),
      entry_json("\"sha256\": true"),
      entry_json("\"version\": null"),
      entry_json(complete(", \"bytes\": \"12\"")),
      entry_json(complete(", \"bytes\": true")),
      entry_json(complete(", \"bytes\": null")),
      "{\"launcher\": {\"url\": {}}, \"game\": {}}",
      std::string(65, '[') + std::string(65, ']'),
      "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
      std::string(1000000, '{'),
  };
  // EXPECT rather than ASSERT lets the remaining bodies run after a mismatch. Messages show only
  // the first 80 bytes because some bodies are hundreds of thousands of characters long.
  for (const std::string& body : bodies) {
    UpdateManifest manifest;
    // A value no body contains, so the last check can tell an untouched output from one that was
    // cleared or partly filled.
    manifest.changelog_url = "unchanged";
    std::string problem;
    EXPECT_FALSE(read_manifest(body, manifest, problem)) << body.substr(0, 80);
    EXPECT_FALSE(problem.empty()) << body.substr(0, 80);
    EXPECT_EQ(manifest.changelog_url, "unchanged") << "a failed read leaves the output alone";
  }
}

// Two kinds of failure keep distinct texts: the parser's own description for broken syntax, and a
// fixed sentence for depth.
TEST(ReadManifest, ParserDescriptionIsKept) {
  UpdateManifest manifest;
  std::string problem;
  ASSERT_FALSE(read_manifest("{\"game\": ", manifest, problem));
  EXPECT_NE(problem.find("parse error"), std::string::npos) << problem;
  // Two hundred unclosed brackets are both too deep and incomplete. The exact comparison shows
  // that the depth message is the one reported and that the text of the previous failure is gone.
  ASSERT_FALSE(read_manifest(std::string(200, '['), manifest, problem));
  EXPECT_EQ(problem, "nesting deeper than 64 levels");
}

// --- manifest: mirrors ----------------------------------------------------------------------------

// A mirror list never fails the check: what cannot be tried is set aside with one remark each, and
// the entry keeps its url.
TEST(ReadManifest, MirrorsAreReadStrictlyWithoutFailingTheCheck) {
  // The entry's own url decides which mirrors are acceptable: beside https a plain http mirror is
  // set aside, beside http both kinds are kept. Both use host a, which lets one case repeat the
  // url as a mirror and have it counted as listed twice.
  const std::string secure = "\"url\": \"https://a.example/g.zip\"", plain = "\"url\": \"http://a.example/g.zip\"";
  // The mirrors argument is the raw JSON value, not list items, so cases can also pass a string or
  // an object in its place.
  const auto game = [](const std::string& url, const std::string& mirrors) {
    return entry_json("\"version\": \"2.0\", " + url + ", \"sha256\": \"" + digest + "\", \"mirrors\": " + mirrors);
  };
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> mirrors;
    std::vector<std::string> remarks;  // the lines set aside
  };
  // Remarks number the mirrors from 1 by their place in the list as written, counting the ones set
  // aside. In the ten-item case items 5 and 10 are kept and the other eight have a remark each, in
  // list order. A duplicate is measured against the url as well as earlier mirrors: item 7 repeats
  // the url, item 8 repeats item 5. An empty list is valid and leaves no remark, while an empty
  // object does.
  const std::vector<Case> cases = {
      {"in order",
       game(secure, R"(["https://b.example/g.zip", "https://c.example:8443/x/g.zip"])"),
       {"https://b.example/g.zip", "https://c.example:8443/x/g.zip"},
       {}},
      {"empty", game(secure, "[]"), {}, {}},
      {"not a list",
       game(secure, R"("https://b.example/g.zip")"),
       {},
       {R"(ignoring the mirrors of the game entry: not a list but "https://b.example/g.zip")"}},
      {"an object", game(secure, "{}"), {}, {"ignoring the mirrors of the game entry: not a list but object"}},
      {"items that cannot be tried",
       game(secure, R"([7, null, "", "ftp://b.example/g", "https://b.example/g.zip", "http://c.example/g.zip",
                        "https://a.example/g.zip", "https://b.example/g.zip", "https:// b", "https://d.example/g.zip"])"),
       {"https://b.example/g.zip", "https://d.example/g.zip"},
       {"ignoring mirror 1 of the game entry (7): not text but number",
        "ignoring mirror 2 of the game entry (null): not text but null",
        R"(ignoring mirror 3 of the game entry (""): not a usable address)",
        R"(ignoring mirror 4 of the game entry ("ftp://b.example/g"): not a usable address)",
        R"(ignoring mirror 6 of the game entry ("http://c.example/g.zip"): plain http beside an https url)",
        R"(ignoring mirror 7 of the game entry ("https://a.example/g.zip"): listed twice)",
        R"(ignoring mirror 8 of the game entry ("https://b.example/g.zip"): listed twice)",
        R"(ignoring mirror 9 of the game entry ("https:// b"): not a usable address)"}},
      // A plain url (a test or local server) may have plain mirrors, and https ones.
      {"plain beside plain",
       game(plain, R"(["http://b.example/g.zip", "https://c.example/g.zip"])"),
       {"http://b.example/g.zip", "https://c.example/g.zip"},
       {}},
  };
  for (const Case& c : cases) {
    UpdateManifest manifest;
    std::string problem;
    std::vector<std::string> set_aside;
    // The fourth argument collects the remarks and may be left out, as other tests do. ASSERT
    // stops the test here because the checks below dereference the game entry.
    ASSERT_TRUE(read_manifest(c.body, manifest, problem, &set_aside)) << c.name << ": " << problem;
    ASSERT_TRUE(manifest.game) << c.name;
    EXPECT_EQ(manifest.game->mirrors, c.mirrors) << c.name;
    EXPECT_EQ(set_aside, c.remarks) << c.name;
  }
}

// Ten thousand addresses: the first sixteen are the list, and one remark says so.
TEST(ReadManifest, AHugeMirrorListIsCutToItsFirstSixteen) {
  std::string list = "[";
  for (int i = 0; i < 10000; ++i)
    list += (i ? ", \"" : "\"") + std::string("https://m") + std::to_string(i) + ".example/g.zip\"";
  list += "]";
  UpdateManifest manifest;
  std::string problem;
  std::vector<std::string> set_aside;
  ASSERT_TRUE(
      read_manifest("{\"launcher\": {" + complete(", \"mirrors\": " + list) + "}}", manifest, problem, &set_aside))
      << problem;
  ASSERT_TRUE(manifest.launcher);
  // The size is asserted first because front and back need a non-empty list. The hosts m0 and m15
  // and the number 16 in the remark are written out, so a change to mirror_limit has to be made
  // here too.
  ASSERT_EQ(manifest.launcher->mirrors.size(), mirror_limit);
  EXPECT_EQ(manifest.launcher->mirrors.front(), "https://m0.example/g.zip");
  EXPECT_EQ(manifest.launcher->mirrors.back(), "https://m15.example/g.zip");
  // Comparing the whole vector shows there is a single remark for the list and not one for each of
  // the 9984 addresses dropped.
  EXPECT_EQ(set_aside, std::vector<std::string>{"the launcher entry lists 10000 mirrors: only the first 16 are tried"});
}

// --- manifest: what a signed manifest vouches for beyond its entries ------------------------------

// Optional everywhere: a manifest without them reads as before. Given, they must be what
// make-release writes; a mistake is a bad manifest rather than "not given".
TEST(ReadManifest, SerialExpiryAndChangelogDigest) {
  // In rows with ok false the serial and expiry are only fillers, since the loop moves on before
  // comparing them. A serial of 0 reads the same as none given, but an expiry of 0, the start of
  // 1970, is a real value and differs from nullopt. A serial must be written as a whole number:
  // 5.0 is refused here, though the bytes field accepts 1048576.0. Expiry times must be real
  // calendar dates in the exact form ending in Z, so 29 February passes in 2028 and fails in 2027.
  struct Case {
    std::string body;
    bool ok;
    uint64_t serial;
    std::optional<int64_t> expires_at;
  } cases[] = {
      {"{}", true, 0, std::nullopt},
      {R"({"serial": 1799007834})", true, 1799007834, std::nullopt},
      {R"({"serial": 18446744073709551615})", true, UINT64_MAX, std::nullopt},
      {R"({"serial": 0})", true, 0, std::nullopt},
      {R"({"serial": -1})", false, 0, std::nullopt},
      {R"({"serial": 5.5})", false, 0, std::nullopt},
      {R"({"serial": 5.0})", false, 0, std::nullopt},
      {R"({"serial": "5"})", false, 0, std::nullopt},
      {R"({"serial": null})", false, 0, std::nullopt},
      {R"({"expires": "1970-01-01T00:00:00Z"})", true, 0, 0},
      {R"({"expires": "2027-02-02T20:23:54Z"})", true, 0, 1801599834},
      {R"({"expires": "2028-02-29T23:59:59Z"})", true, 0, 1835481599},  // a leap day
      {R"({"expires": "2027-02-29T00:00:00Z"})", false, 0, std::nullopt},
      {R"({"expires": "2027-04-31T00:00:00Z"})", false, 0, std::nullopt},
      {R"({"expires": "2027-01-01T24:00:00Z"})", false, 0, std::nullopt},
      {R"({"expires": "2027-01-01T00:60:00Z"})", false, 0, std::nullopt},
      {R"({"expires": "2027-01-01 00:00:00Z"})", false, 0, std::nullopt},
      {R"({"expires": "2027-01-01T00:00:00+01:00"})", false, 0, std::nullopt},
      {R"({"expires": "2027-01-01T00:00:00"})", false, 0, std::nullopt},
      {R"({"expires": "2027-1-01T00:00:00Z"})", false, 0, std::nullopt},
      {R"({"expires": 1801599834})", false, 0, std::nullopt},
      {R"({"changelog_sha256": 7})", false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    UpdateManifest manifest;
    std::string problem;
    ASSERT_EQ(read_manifest(c.body, manifest, problem), c.ok) << c.body << " " << problem;
    if (!c.ok) {
      EXPECT_FALSE(problem.empty()) << c.body;
      continue;
    }
    EXPECT_EQ(manifest.serial, c.serial) << c.body;
    EXPECT_EQ(manifest.expires_at, c.expires_at) << c.body;
    if (c.expires_at) {
      // The value starts at offset 13, right after the 13 characters {"expires": " of the body.
      // Finding the formatted time exactly there proves that utc_time_text turns the seconds back
      // into the text they were read from.
      EXPECT_EQ(c.body.find(utc_time_text(*c.expires_at)), size_t{13}) << c.body;  // and back to its text
    }
  }
  // Tested outside the table, whose rows have no column for the digest. The accepted digest comes
  // back in lower case.
  UpdateManifest manifest;
  std::string problem;
  ASSERT_TRUE(read_manifest("{\"changelog_sha256\": \"" + upper_digest + "\"}", manifest, problem)) << problem;
  EXPECT_EQ(manifest.changelog_sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
}

// --- manifest: entries that are merely absent --------------------------------------------------

TEST(ReadManifest, IncompleteEntriesAreAbsent) {
  // An entry counts only with a non-empty version, a non-empty url and a sha256 of 64 bytes; each
  // body with an entry object breaks at least one of these. An entry that is not an object at all,
  // such as 7, is also just absent, whereas an object holding a numeric version fails the read.
  const std::string bodies[] = {
      "{}",
      "{\"game\": null}",
      "{\"game\": \"2.0\"}",
      "{\"game\": [1, 2]}",
      "{\"game\": 7}",
      entry_json(""),
      entry_json("\"url\": \"u\", \"sha256\": \"" + digest + "\""),
      entry_json("\"version\": \"\", \"url\": \"u\", \"sha256\": \"" + digest + "\""),
      entry_json("\"version\": \"2\", \"url\": \"\", \"sha256\": \"" + digest + "\""),
      entry_json("\"version\": \"2\", \"sha256\": \"" + digest + "\""),
      entry_json("\"version\": \"2\", \"url\": \"u\", \"sha256\": \"" + std::string(63, 'a') + "\""),
      entry_json("\"version\": \"2\", \"url\": \"u\", \"sha256\": \"" + std::string(65, 'a') + "\""),
      entry_json("\"version\": \"2\", \"url\": \"u\""),
  };
  for (const std::string& body : bodies) {
    UpdateManifest manifest;
    std::string problem;
    ASSERT_TRUE(read_manifest(body, manifest, problem)) << body << ": " << problem;
    EXPECT_FALSE(manifest.game.has_value()) << body;
    EXPECT_FALSE(manifest.launcher.has_value()) << body;
    EXPECT_EQ(manifest.changelog_url, "") << body;
    // The summary writes a dash for an absent entry, so the same line is expected for the whole
    // table.
    EXPECT_EQ(manifest_summary(manifest), "manifest: launcher -, game -");
  }
}

// Covers what a full document may carry: unknown members (extra, other) are ignored, versions stay
// as written including the v and the suffix, and a size left out reads as 0.
TEST(ReadManifest, CompleteDocument) {
  std::string body = R"({"launcher": {"version": "1.0.2", "url": "https://h/l.zip", "sha256": ")" + upper_digest +
                     R"(", "bytes": 1048576.0, "extra": [1]}, "game": {"version": "v2.0-rc1", "url": "https://h/g.zip",
                     "sha256": ")" + digest + R"("}, "changelog_url": "https://h/changes.json", "other": {"x": null}})";
  UpdateManifest manifest;
  std::string problem;
  ASSERT_TRUE(read_manifest(body, manifest, problem)) << problem;
  ASSERT_TRUE(manifest.launcher && manifest.game);
  EXPECT_EQ(manifest.launcher->version, "1.0.2");
  EXPECT_EQ(manifest.launcher->url, "https://h/l.zip");
  EXPECT_EQ(manifest.launcher->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(manifest.launcher->bytes, 1048576u);
  EXPECT_EQ(manifest.game->version, "v2.0-rc1");
  EXPECT_EQ(manifest.game->bytes, 0u);
  EXPECT_EQ(manifest.changelog_url, "https://h/changes.json");
  EXPECT_EQ(manifest_summary(manifest), "manifest: launcher 1.0.2, game v2.0-rc1");
}

// The game's file list comes with the entry; one that cannot be used leaves the entry as it is
// without one, since the list only adds to what an older launcher does.
TEST(ReadManifest, GameFileListReferenceOrNone) {
  // Differs from the digest of the game entry around it, so the two hashes in one body can be told
  // apart.
  const std::string list_digest(64, 'c');
  const std::string good = R"({"url": "https://h/game-2.0.files.json", "sha256": ")" + upper_digest +
                           R"(", "bytes": 812})";
  UpdateManifest manifest;
  std::string problem;
  ASSERT_TRUE(read_manifest(entry_json(complete(", \"file_list\": " + good)), manifest, problem)) << problem;
  ASSERT_TRUE(manifest.game && manifest.game->file_list);
  EXPECT_EQ(manifest.game->file_list->url, "https://h/game-2.0.files.json");
  EXPECT_EQ(manifest.game->file_list->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(manifest.game->file_list->bytes, 812u);

  // The reference is held to other rules than the entry around it. Its sha256 must really be
  // hexadecimal, so 64 letters g are refused although an entry accepts them, and bytes given as
  // text costs only the file list here, while the same mistake in the entry fails the whole
  // manifest.
  const std::string unusable[] = {
      "null",
      "[]",
      "\"https://h/l.json\"",
      "{}",
      R"({"sha256": ")" + list_digest + R"("})",
      R"({"url": "", "sha256": ")" + list_digest + R"("})",
      R"({"url": 5, "sha256": ")" + list_digest + R"("})",
      R"({"url": "https://h/l.json"})",
      R"({"url": "https://h/l.json", "sha256": "abc"})",
      R"({"url": "https://h/l.json", "sha256": ")" + std::string(64, 'g') + R"("})",
      R"({"url": "https://h/l.json", "sha256": ")" + list_digest + R"(", "bytes": "812"})",
  };
  for (const std::string& reference : unusable) {
    // A new manifest for each reference, so a list read from an earlier one cannot be mistaken for
    // this result. The version check below shows that the rest of the entry is still read.
    UpdateManifest read;
    ASSERT_TRUE(read_manifest(entry_json(complete(", \"file_list\": " + reference)), read, problem)) << reference;
    ASSERT_TRUE(read.game) << reference;
    EXPECT_FALSE(read.game->file_list) << reference;
    EXPECT_EQ(read.game->version, "2.0") << reference;
  }
  // A launcher entry has no file list of its own.
  UpdateManifest launcher;
  ASSERT_TRUE(read_manifest(R"({"launcher": {)" + complete(", \"file_list\": " + good) + "}}", launcher, problem));
  ASSERT_TRUE(launcher.launcher);
  EXPECT_FALSE(launcher.launcher->file_list);
}

// Each system's launcher under "launchers"; "launcher" where this system has no usable entry.
TEST(ReadManifest, EachSystemReadsItsOwnLauncherEntry) {
  // The expected result depends on the system the test is built for, so the keys are made from its
  // name. The other name is chosen to differ from it in either case.
  const std::string own = launcher_system_name;
  const std::string other = own == "linux" ? "windows" : "linux";
  auto launcher = [](const std::string& version) {
    return R"({"version": ")" + version + R"(", "url": "https://h/)" + version + R"(.zip", "sha256": ")" + digest +
           "\"}";
  };
  const std::string older = "\"launcher\": " + launcher("1.0.0");
  struct Case {
    std::string launchers;  // the value of "launchers", or empty for none
    std::string read;       // the version read, "" for no entry, "!" for a failed read
  };
  // Version 1.0.0 stands for the fallback entry, 2.0.0 for this system's and 3.0.0 for the
  // other's. An own entry that is merely incomplete, here with an empty url, falls back; one with
  // a field of the wrong type fails the read.
  const Case cases[] = {
      {"", "1.0.0"},
      {"{\"" + own + "\": " + launcher("2.0.0") + ", \"" + other + "\": " + launcher("3.0.0") + "}", "2.0.0"},
      {"{\"" + other + "\": " + launcher("3.0.0") + "}", "1.0.0"},
      {"{\"" + own + "\": {\"version\": \"2.0.0\", \"url\": \"\"}}", "1.0.0"},
      {"{\"" + own + "\": []}", "1.0.0"},
      {"[" + launcher("2.0.0") + "]", "1.0.0"},
      {"\"text\"", "1.0.0"},
      {"{\"" + own + "\": {\"version\": 2}}", "!"},
      // Another system's entry is not this launcher's to judge.
      {"{\"" + other + "\": {\"version\": 2}}", "1.0.0"},
  };
  for (const Case& c : cases) {
    // Each row runs with and without the fallback entry, which also covers the case where no
    // launcher is found at all.
    for (bool with_older : {true, false}) {
      // The dummy member x keeps the JSON valid, since the launchers text added next begins with a
      // comma.
      std::string body = "{" + std::string(with_older ? older : "\"x\": 0");
      if (!c.launchers.empty()) body += ", \"launchers\": " + c.launchers;
      body += "}";
      UpdateManifest manifest;
      std::string problem;
      const bool read = read_manifest(body, manifest, problem);
      EXPECT_EQ(read, c.read != "!") << body << ": " << problem;
      if (!read) continue;
      // A row that expects the fallback version must yield no entry when the fallback was left
      // out; the other rows give the same result both times.
      const std::string expected = c.read == "1.0.0" && !with_older ? "" : c.read;
      EXPECT_EQ(manifest.launcher ? manifest.launcher->version : "", expected) << body;
      if (manifest.launcher) {
        EXPECT_EQ(manifest.launcher->url, "https://h/" + expected + ".zip") << body;
      }
    }
  }
}

// --- manifest: staged releases -------------------------------------------------------------------

// Read strictly, but never at the cost of the check: a malformed field is left out alone, with a
// line for the log, and the entry stays as an older launcher would read it.
TEST(ReadManifest, StagedReleaseFieldsAreReadStrictlyAndSetAsideAlone) {
  struct Case {
    std::string extra;
    std::optional<double> percent;  // absent: no rollout read
    std::optional<int64_t> start;
    std::string required;
    bool set_aside;
  };
  // Percent may be anything from 0 to 100, both ends included, and fractions are kept. Start and
  // days belong together: giving one without the other makes the whole rollout malformed, as do 0
  // or 4000 days. A bad rollout is dropped entirely, so a valid percent beside a bad start is not
  // used on its own. A required_below must look like a version, which rules out words, a trailing
  // dot, control characters and a run of 70 digits.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, "", false},
      {", \"rollout\": {\"percent\": 10}", 10.0, std::nullopt, "", false},
      {", \"rollout\": {\"percent\": 0}", 0.0, std::nullopt, "", false},
      {", \"rollout\": {\"percent\": 100, \"later\": 1}", 100.0, std::nullopt, "", false},
      {", \"rollout\": {\"percent\": 12.5, \"start\": \"2027-01-01T00:00:00Z\", \"days\": 7}", 12.5, 1798761600, "",
       false},
      {", \"required_below\": \"1.2.0\"", std::nullopt, std::nullopt, "1.2.0", false},
      {", \"required_below\": \"v2-beta1\"", std::nullopt, std::nullopt, "v2-beta1", false},
      // Malformed: the feature is absent, the entry is not.
      {", \"rollout\": 10", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": \"10\"}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": -1}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": 100.5}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": 5, \"start\": \"2027-01-01T00:00:00Z\"}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": 5, \"days\": 3}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": 5, \"start\": \"tomorrow\", \"days\": 3}", std::nullopt, std::nullopt, "", true},
      {", \"rollout\": {\"percent\": 5, \"start\": \"2027-01-01T00:00:00Z\", \"days\": 0}", std::nullopt, std::nullopt,
       "", true},
      {", \"rollout\": {\"percent\": 5, \"start\": \"2027-01-01T00:00:00Z\", \"days\": 4000}", std::nullopt,
       std::nullopt, "", true},
      {", \"required_below\": 2", std::nullopt, std::nullopt, "", true},
      {", \"required_below\": \"\"", std::nullopt, std::nullopt, "", true},
      {", \"required_below\": \"latest\"", std::nullopt, std::nullopt, "", true},
      {", \"required_below\": \"1.2.\"", std::nullopt, std::nullopt, "", true},
      {", \"required_below\": \"1.2-\\u001b[2J\"", std::nullopt, std::nullopt, "", true},
      {", \"required_below\": \"" + std::string(70, '1') + "\"", std::nullopt, std::nullopt, "", true},
  };
  for (const Case& c : cases) {
    UpdateManifest manifest;
    std::string problem;
    std::vector<std::string> set_aside;
    ASSERT_TRUE(read_manifest(entry_json(complete(c.extra)), manifest, problem, &set_aside)) << c.extra << problem;
    ASSERT_TRUE(manifest.game) << c.extra;
    EXPECT_EQ(manifest.game->rollout.has_value(), c.percent.has_value()) << c.extra;
    // The line above only records a mismatch and goes on, so both sides are tested before either
    // is dereferenced. Exact comparison of the percent works because 12.5 and the whole numbers
    // have exact binary forms.
    if (c.percent && manifest.game->rollout) {
      EXPECT_EQ(manifest.game->rollout->percent, *c.percent) << c.extra;
      EXPECT_EQ(manifest.game->rollout->start, c.start) << c.extra;
    }
    EXPECT_EQ(manifest.game->required_below, c.required) << c.extra;
    // One malformed field gives exactly one remark and a good or missing field gives none. The
    // remark must also name the entry it came from.
    EXPECT_EQ(set_aside.size(), c.set_aside ? 1u : 0u) << c.extra;
    if (!set_aside.empty()) {
      EXPECT_NE(set_aside[0].find("the game entry"), std::string::npos) << set_aside[0];
    }
  }
}

// Channels are shaped like the top level; a channel that cannot be read is dropped alone, and the
// stable entries, which every launcher reads, never depend on one.
TEST(ReadManifest, ChannelsAreReadOneByOne) {
  const std::string game = "{" + complete("") + "}";
  // Of the seven channels two are kept: beta, with entries for game and launcher, and nightly-2,
  // which is empty but well formed. Beta with a capital and stable are dropped for their names
  // alone, since their contents are complete. The numeric version inside broken would fail the
  // read at the top level; inside a channel it costs only that channel.
  const std::string body = "{\"game\": " + game +
                           ", \"channels\": {"
                           "\"beta\": {\"game\": " +
                           game + ", \"launchers\": {\"" + launcher_system_name + "\": " + game +
                           "}},"
                           "\"nightly-2\": {},"
                           "\"broken\": {\"game\": {\"version\": 2}},"
                           "\"Beta\": {\"game\": " +
                           game +
                           "},"
                           "\"stable\": {\"game\": " +
                           game +
                           "},"
                           "\"list\": [],"
                           "\"\": {}}}";
  UpdateManifest manifest;
  std::string problem;
  std::vector<std::string> set_aside;
  ASSERT_TRUE(read_manifest(body, manifest, problem, &set_aside)) << problem;
  ASSERT_TRUE(manifest.game);
  // The count and the presence of beta are asserted before the lookups with square brackets,
  // because on a map those would quietly add a missing name.
  ASSERT_EQ(manifest.channels.size(), 2u);
  ASSERT_TRUE(manifest.channels.count("beta"));
  EXPECT_TRUE(manifest.channels["beta"].game);
  EXPECT_TRUE(manifest.channels["beta"].launcher);
  EXPECT_TRUE(manifest.channels.count("nightly-2"));
  EXPECT_FALSE(manifest.channels["nightly-2"].game);
  EXPECT_EQ(set_aside.size(), 5u) << "broken, Beta, stable, list and the empty name";

  // A channels value that is not an object costs one remark and nothing else. The manifest still
  // holds the two channels from the read above, so finding none afterwards shows that a successful
  // read replaces old contents.
  for (const std::string other : {"[]", "\"beta\"", "7", "null"}) {
    set_aside.clear();
    ASSERT_TRUE(read_manifest("{\"game\": " + game + ", \"channels\": " + other + "}", manifest, problem, &set_aside))
        << other;
    EXPECT_TRUE(manifest.game);
    EXPECT_TRUE(manifest.channels.empty());
    EXPECT_EQ(set_aside.size(), 1u) << other;
  }
}

// The length is counted in bytes and only the letters A to Z change: the two bytes of Ä stay as
// they are, and the final g shows that an entry's digest is not checked for hexadecimal digits.
TEST(ReadManifest, Sha256IsOnlyLowerCased) {
  std::string mixed = "ÄB" + std::string(60, 'C') + "g";  // 'Ä' is two bytes: 64 in all
  UpdateManifest manifest;
  std::string problem;
  ASSERT_TRUE(read_manifest(entry_json("\"version\": \"1\", \"url\": \"u\", \"sha256\": \"" + mixed + "\""), manifest,
                            problem));
  ASSERT_TRUE(manifest.game);
  EXPECT_EQ(manifest.game->sha256, "Äb" + std::string(60, 'c') + "g");
}

// The size is kept as JSON text, so forms such as 1e3, 1048576.0 and numbers too large for 64 bits
// reach the parser exactly as written.
struct BytesCase {
  const char* json;
  uint64_t bytes;
};

TEST(ReadManifest, BytesAsUnsigned64WithFractionDropped) {
  // Fractions are cut off, not rounded, so 99.99 gives 99. The largest 64-bit value is kept, and
  // one more gives 0 instead of wrapping or stopping at the maximum. A size out of range still
  // leaves the read successful and the entry present, unlike a size of the wrong type.
  const BytesCase cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"1048576.0", 1048576},
      {"99.99", 99},
      {"1e3", 1000},
      {"18446744073709551615", 18446744073709551615ull},
      // No download has these sizes: they count as "not given".
      {"-1", 0},
      {"-0.5", 0},
      {"-9223372036854775808", 0},
      {"18446744073709551616", 0},
      {"1e300", 0},
  };
  for (const BytesCase& c : cases) {
    UpdateManifest manifest;
    std::string problem;
    ASSERT_TRUE(read_manifest(entry_json(complete(std::string(", \"bytes\": ") + c.json)), manifest, problem))
        << c.json << ": " << problem;
    ASSERT_TRUE(manifest.game) << c.json;
    EXPECT_EQ(manifest.game->bytes, c.bytes) << c.json;
  }
}

// --- changelog ---------------------------------------------------------------------------------

std::string describe(const std::vector<ChangelogEntry>& entries) {
  // Flattens entries to one line for comparison. The bar before the date is written even when the
  // date is empty, so a title A with the single note x becomes "A||x;" and a title alone becomes
  // "A|;". A missing date and an empty one look the same.
  std::string text;
  for (const ChangelogEntry& e : entries) {
    text += e.title + "|" + e.date;
    for (const std::string& note : e.notes) text += "|" + note;
    text += ";";
  }
  return text;
}

// Entries and flag are expected separately, because a changelog can be damaged and still yield the
// entries that came before the damage.
struct ChangelogCase {
  std::string body;
  std::string entries;  // describe() of the result
  bool unreadable;
};

TEST(ReadChangelog, ShapesAndDamage) {
  // Reading stops at the first damaged entry: with A, 7, B only A is returned and the flag is set.
  // An entry without a title, or with an empty one, is skipped without setting the flag. Notes are
  // more lenient: a single text counts as one note, and items that are not text are dropped. Where
  // an object stands in for a list, its values come in key order, so a precedes b. If the JSON
  // itself does not parse, even complete entries at its start are lost.
  const ChangelogCase cases[] = {
      {R"({"entries": [{"title": "1.0.1", "date": "2025-01-02", "notes": ["Fixed a crash", 5, "Faster start"]}]})",
       "1.0.1|2025-01-02|Fixed a crash|Faster start;", false},
      {R"({"entries": [{"title": "A"}, {"title": ""}, {"date": "x"}, {"title": "B", "date": ""}]})", "A|;B|;", false},
      {R"({"entries": [{"title": "A"}, 7, {"title": "B"}]})", "A|;", true},
      {R"({"entries": [{"title": "A"}, {"title": 1}, {"title": "B"}]})", "A|;", true},
      {R"({"entries": [{"title": "A", "date": null}]})", "", true},
      {R"({"entries": [{"title": "A", "notes": "Only one"}]})", "A||Only one;", false},
      {R"({"entries": [{"title": "A", "notes": 3}, {"title": "B", "notes": null}, {"title": "C", "notes": true}]})",
       "A|;B|;C|;", false},
      {R"({"entries": [{"title": "A", "notes": {"b": "second", "a": "first", "c": 1}}]})", "A||first|second;", false},
      {R"({"entries": {"z": {"title": "Z"}, "a": {"title": "A"}}})", "A|;Z|;", false},
      {R"({"entries": [{"title": "A", "notes": [["nested"], {"k": "v"}, "kept"]}]})", "A||kept;", false},
      {R"({"entries": null})", "", false},
      {R"({"entries": []})", "", false},
      {R"({})", "", false},
      {R"({"other": [1, 2]})", "", false},
      {R"({"entries": "text"})", "", true},
      {R"({"entries": 5})", "", true},
      {R"({"entries": true})", "", true},
      {R"([{"title": "A"}])", "", true},
      {R"("entries")", "", true},
      {"", "", true},
      {"{\"entries\": [{\"title\": \"A\"}]", "", true},
      {"{\"entries\": [{\"title\": \"A\"}]} // note", "", true},
      {"{\"entries\": [{\"title\": \"A\"}]} x", "", true},
      {"{\"entries\": [{\"title\": \"A\", \"notes\": " + std::string(70, '[') + std::string(70, ']') + "}]}", "",
       true},
  };
  for (const ChangelogCase& c : cases) {
    // Starts as the opposite of the expected value, so a row passes only if read_changelog sets
    // the flag itself, for good input as well as bad.
    bool unreadable = !c.unreadable;
    std::vector<ChangelogEntry> entries = read_changelog(c.body, unreadable);
    EXPECT_EQ(describe(entries), c.entries) << c.body.substr(0, 100);
    EXPECT_EQ(unreadable, c.unreadable) << c.body.substr(0, 100);
  }
}

TEST(ReadChangelog, NestingUpToTheLimitIsRead) {
  // 64 levels in all: the top object, "entries", the entry, "notes" and 60 arrays inside it.
  std::string notes = std::string(60, '[') + std::string(60, ']');
  // The nested arrays are not text and so are dropped, while the note "ok" after them shows that
  // reading went on past the deepest point.
  std::string body = "{\"entries\": [{\"title\": \"Deep\", \"notes\": [" + notes + ", \"ok\"]}]}";
  // Starts out true, so the final check proves that a successful read clears it.
  bool unreadable = true;
  EXPECT_EQ(describe(read_changelog(body, unreadable)), "Deep||ok;");
  EXPECT_FALSE(unreadable);
}

}  // namespace
}  // namespace orvale
