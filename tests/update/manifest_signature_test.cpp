// Signed manifests: signatures made by the real minisign tool (both algorithms) and by the
// maintainer tool, what a lying server sends instead, and launchers with and without a built-in
// key running against the loopback server.
#include "update/manifest_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/version.h"
#include "support/shared_server.h"
#include "update/manifest_freshness.h"
#include "update/minisign.h"
#include "update/update_messages.h"
#include "update/updater.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// ORVALE_TEST_KEYS has to be defined by the build. This constant must stay above test_key, whose
// initializer reads a file under it: within one source file such constants are initialized in the
// order they are written.
const fs::path keys = ORVALE_TEST_KEYS;

// In a minisign .pub or .minisig file the first line is an untrusted comment and the second holds
// the base64 data, so one helper serves both kinds of file.
std::string second_line(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  return line;
}

// The bare base64 key without its comment line, read before main() starts. It is the form passed
// to verify_minisign() and, as an argument, to the devtool.
const std::string test_key = second_line(read_file(keys / "test-update.pub"));

// Folds stderr into the captured output, so failure messages show it and exact comparisons cover
// it too. In a command such as "cd X && ./Launcher" the redirect applies to the last program.
ProgramResult shell(const std::string& command) { return run_program(command + " 2>&1"); }

// A second key pair, made by minisign for this run.
const fs::path& other_key_folder() {
  // Static locals give one key pair per test process, made on first use. The folder must be
  // declared before `made`, whose initializer writes into it; -W creates the secret key without a
  // password, so later signing does not stop to ask for one.
  static TempDir folder;
  static bool made =
      shell("minisign -G -W -p " + quoted(folder / "other.pub") + " -s " + quoted(folder / "other.key")).exit_code == 0;
  // Runs on each call, not just the first, so every test that needs this key reports a failure if
  // minisign could not make it.
  EXPECT_TRUE(made);
  return folder.path();
}

// Signs `file`, leaves the signature beside it as FILE.minisig, replacing one already there, and
// returns its text. `options` goes into the command line unquoted, so a caller must quote inside
// it, as in "-t 'release 1.2.0'". Empty options give minisign's default prehashed signature, and
// "-l" the legacy one.
std::string minisign_sign(const fs::path& file, const std::string& options,
                          const fs::path& key = keys / "test-update.key") {
  ProgramResult run = shell("minisign -S " + options + " -s " + quoted(key) + " -m " + quoted(file) + " -x " +
                            quoted(file.string() + ".minisig"));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return read_file(file.string() + ".minisig");
}

std::string base64(const std::string& bytes) {
  // The encoded length from libsodium counts the terminating NUL, which pop_back() below removes.
  // For 74 bytes that is 101: 25 groups of four characters, padding included, plus the NUL.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// The signature line's bytes, changed by `edit`, written back into the file.
std::string with_signature_line(const std::string& file, void (*edit)(std::string&)) {
  std::vector<std::string> lines;
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A minisign signature line decodes to exactly 74 bytes: 2 for the algorithm, 8 for the key id
  // and 64 for the Ed25519 signature. The offsets used by the edits below rest on this layout.
  std::string raw(74, '\0');
  EXPECT_TRUE(decode_base64_exact(lines[1], reinterpret_cast<unsigned char*>(raw.data()), raw.size()));
  // `edit` is a plain function pointer, so a lambda passed here cannot capture. It should keep the
  // size at 74 bytes if the line is to remain well formed.
  edit(raw);
  lines[1] = base64(raw);
  // The other lines go back unchanged, so a refusal can be put down to the edited signature line.
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// These tests treat the body as bytes to sign and download nothing from its URL. The 64 letters
// merely have the length of a hex sha256, and the text "1.2.0" is what the one-byte change further
// down looks for.
const std::string manifest_body =
    R"({"game": {"version": "1.2.0", "url": "http://127.0.0.1:1/g.zip", "sha256": ")" + std::string(64, 'a') + "\"}}\n";

// What the devtool says about a manifest and its signature: the launcher's check, from the shell.
ProgramResult devtool_verify(const fs::path& file, const fs::path& signature, const std::string& key) {
  // `key` may be the base64 text or the path of a .pub file. Quoting keeps each argument whole in
  // the shell.
  return shell(quoted(devtool_path()) + " verify " + quoted(file) + " " + quoted(signature) + " " + quoted(key));
}

// One way to make a good signature. `sign` must both return the text and leave the same text in
// FILE.minisig, since the test checks the returned string in-process and the file through the
// devtool.
struct Accepted {
  const char* name;
  std::string (*sign)(const fs::path& file);
};

// GoogleTest finds this by argument-dependent lookup. Without it the parameter would be printed as
// raw bytes, which hold pointer values that can differ between runs.
void PrintTo(const Accepted& c, std::ostream* out) { *out << c.name; }

class SignatureAccepted : public ::testing::TestWithParam<Accepted> {};

// Runs the library check and the command-line check on the same manifest and signature, so the two
// cannot drift apart unnoticed.
TEST_P(SignatureAccepted, VerifiesInTheLauncherAndTheDevtool) {
  TempDir dir;
  const fs::path file = dir / "latest.json";
  write_file(file, manifest_body);
  const std::string signature = GetParam().sign(file);
  std::string reason;
  EXPECT_TRUE(verify_minisign(manifest_body, signature, test_key, reason)) << reason << "\n" << signature;
  ProgramResult run = devtool_verify(file, file.string() + ".minisig", test_key);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Compares the whole output, stderr included, so an extra warning would fail the test as well.
  EXPECT_EQ(run.output, "ok\n");
  // The maintainer's .pub file works in place of the key text.
  EXPECT_EQ(devtool_verify(file, file.string() + ".minisig", (keys / "test-update.pub").string()).output, "ok\n");
}

// The lambdas capture nothing, which lets them convert to the function pointer in Accepted. The
// last argument turns each name into part of the test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Minisign, SignatureAccepted,
    ::testing::Values(Accepted{"minisign_prehashed", [](const fs::path& f) { return minisign_sign(f, ""); }},
                      Accepted{"minisign_legacy", [](const fs::path& f) { return minisign_sign(f, "-l"); }},
                      Accepted{"minisign_own_trusted_comment",
                               [](const fs::path& f) { return minisign_sign(f, "-t 'release 1.2.0'"); }},
                      Accepted{"devtool",
                               [](const fs::path& f) {
                                 // A lambda that returns a string can use EXPECT but not ASSERT.
                                 // The devtool gets no output path here; its signature is expected
                                 // beside the manifest under the same .minisig name.
                                 EXPECT_EQ(shell(quoted(devtool_path()) + " sign " + quoted(keys / "test-update.key") +
                                                 " " + quoted(f))
                                               .exit_code,
                                           0);
                                 return read_file(f.string() + ".minisig");
                               }},
                      Accepted{"crlf_line_ends",
                               [](const fs::path& f) {
                                 std::string text = minisign_sign(f, ""), crlf;
                                 // Each "\n" becomes "\r\n", on all lines of the file. The trusted
                                 // comment was signed without a carriage return, so verification
                                 // passes only if the reader drops it before checking that
                                 // comment.
                                 for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                                 // Puts the converted text back on disk; otherwise the devtool
                                 // would be checking minisign's original line ends.
                                 write_file(f.string() + ".minisig", crlf);
                                 return crlf;
                               }}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The devtool's own signatures are checked by minisign itself.
TEST(DevtoolSign, MinisignVerifiesItsSignatures) {
  TempDir dir;
  write_file(dir / "latest.json", manifest_body);
  // ASSERT, because without a signature file the check by minisign below would say nothing useful.
  ASSERT_EQ(shell(quoted(devtool_path()) + " sign " + quoted(keys / "test-update.key") + " " +
                  quoted(dir / "latest.json"))
                .exit_code,
            0);
  // No -x is given, so minisign looks for latest.json.minisig beside the manifest, which also pins
  // the file name the devtool chooses.
  ProgramResult run = shell("minisign -V -p " + quoted(keys / "test-update.pub") + " -m " +
                            quoted(dir / "latest.json"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // This message covers both signatures in the file: the one over the manifest and the one over
  // the trusted comment.
  EXPECT_NE(run.output.find("Signature and comment signature verified"), std::string::npos) << run.output;
}

// One way to spoil a good pair. `spoil` may edit either string in place, and `dir` still holds the
// good latest.json while it runs, so a case can sign that file again with another key or other
// options.
struct Refused {
  const char* name;
  // Gets a good signature file made by minisign and changes the manifest or the signature.
  void (*spoil)(std::string& manifest, std::string& signature, const fs::path& dir);
  // The complete text, compared for equality with the library's reason and, after "error: ", with
  // the devtool's output.
  const char* reason;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

class SignatureRefused : public ::testing::TestWithParam<Refused> {};

// Starts from a pair that would verify, spoils one thing, and expects the library and the devtool
// to refuse it for the same reason.
TEST_P(SignatureRefused, WithItsReason) {
  TempDir dir;
  // The manifest must be on disk before minisign can sign it.
  write_file(dir / "latest.json", manifest_body);
  std::string manifest = manifest_body, signature = minisign_sign(dir / "latest.json", "");
  GetParam().spoil(manifest, signature, dir.path());
  // Both files are written after spoil(), because signing again inside a case overwrites
  // latest.json.minisig, and edits to the strings have not reached the disk yet.
  write_file(dir / "latest.json", manifest);
  write_file(dir / "latest.json.minisig", signature);
  std::string reason;
  EXPECT_FALSE(verify_minisign(manifest, signature, test_key, reason));
  EXPECT_EQ(reason, GetParam().reason);
  ProgramResult run = devtool_verify(dir / "latest.json", dir / "latest.json.minisig", test_key);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, std::string("error: ") + GetParam().reason + "\n");
}

// Some numbers from the cases: the one-byte change turns 1.2.0 into 1.3.0 and keeps the length;
// signature_line_cut takes 10 of the 100 base64 characters out of the second line but leaves four
// lines; one_megabyte adds 1048576 characters after an otherwise good file, so its size is what
// gets it refused.
INSTANTIATE_TEST_SUITE_P(
    LyingServer, SignatureRefused,
    ::testing::Values(
        Refused{"manifest_changed_by_one_byte",
                [](std::string& m, std::string&, const fs::path&) { m[m.find("1.2.0") + 2] = '3'; },
                "signature does not match"},
        Refused{"legacy_signature_of_another_file",
                [](std::string& m, std::string& s, const fs::path& dir) {
                  // A genuine signature by the right key over nearly the same text, one trailing
                  // space longer. The manifest itself stays as it was, so this tests that a legacy
                  // signature is tied to its file.
                  write_file(dir / "other.json", m + " ");
                  s = minisign_sign(dir / "other.json", "-l");
                },
                "signature does not match"},
        Refused{"another_key",
                [](std::string&, std::string& s, const fs::path& dir) {
                  // Signs the unchanged manifest, so the key is the one thing wrong.
                  s = minisign_sign(dir / "latest.json", "", other_key_folder() / "other.key");
                },
                "signature is from another key"},
        Refused{"another_key_claiming_our_key_id",
                [](std::string&, std::string& s, const fs::path& dir) {
                  std::string ours = s;
                  s = minisign_sign(dir / "latest.json", "", other_key_folder() / "other.key");
                  // The lambda given to with_signature_line() cannot capture, so the id reaches it
                  // through a static variable, which must be set before that call.
                  static std::string id;
                  std::string raw(74, '\0');
                  decode_base64_exact(second_line(ours), reinterpret_cast<unsigned char*>(raw.data()), raw.size());
                  // Bytes 2 to 9 are the key id. Copying ours over the other key's gets past the
                  // comparison of ids, leaving the Ed25519 check itself to refuse the signature.
                  id = raw.substr(2, 8);
                  s = with_signature_line(s, [](std::string& r) { r.replace(2, 8, id); });
                },
                "signature does not match"},
        Refused{
            "trusted_comment_changed",
            [](std::string&, std::string& s, const fs::path&) { s.replace(s.find("timestamp:"), 10, "timestamp:9"); },
            "trusted comment does not match"},
        Refused{"unknown_algorithm",
                [](std::string&, std::string& s, const fs::path&) {
                  // Changes the second of the two algorithm bytes and leaves the key id and the
                  // signature bytes alone, so the expected refusal comes from the algorithm.
                  s = with_signature_line(s, [](std::string& r) { r[1] = 'x'; });
                },
                "signature uses an unknown algorithm"},
        Refused{"truncated", [](std::string&, std::string& s, const fs::path&) { s.resize(s.size() / 2); },
                "signature is malformed: not four lines"},
        Refused{"signature_line_cut",
                [](std::string&, std::string& s, const fs::path&) { s.erase(s.find('\n') + 20, 10); },
                "signature is malformed: bad signature line"},
        Refused{"one_megabyte", [](std::string&, std::string& s, const fs::path&) { s += std::string(1 << 20, 'A'); },
                "signature is too large"},
        Refused{"html_page",
                [](std::string&, std::string& s, const fs::path&) {
                  // The page has four lines, like a real signature file, so counting lines would
                  // not be enough to refuse it.
                  s = "<html>\n<head><title>404 Not Found</title></head>\n<body>nothing here</body>\n</html>\n";
                },
                "signature is malformed: no untrusted comment line"},
        Refused{"empty", [](std::string&, std::string& s, const fs::path&) { s.clear(); },
                "signature is malformed: no untrusted comment line"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(PublicKey, MalformedKeysAreRefused) {
  // Besides empty and short text, this tries a key that decodes to 3 bytes too many, one of the
  // right length ending in a character outside the base64 alphabet, and a comment line without a
  // key. A minisign public key is 42 bytes, hence 56 characters, and substr(0, 55) plus "!" keeps
  // that length.
  for (const std::string& key :
       std::vector<std::string>{"", "RWS", test_key + "AAAA", test_key.substr(0, 55) + "!", "untrusted comment: x"}) {
    MinisignPublicKey parsed;
    std::string reason;
    EXPECT_FALSE(read_minisign_public_key(key, parsed, reason)) << key;
    EXPECT_EQ(reason, "public key is malformed") << key;
  }
}

// ---- Launchers against the loopback server, releases made by make-release --sign.

struct LauncherCase {
  // Also becomes part of the release folder and its URL, as in "keyed-minisign", so it must be
  // unique on the shared server and need no escaping in a URL.
  const char* name;
  // Changes the published site (the folder holding latest.json and its signature).
  void (*publish)(const fs::path& site);
  const char* refusal;  // the check's log line after "check failed: manifest ", or "" when it installs
};

void PrintTo(const LauncherCase& c, std::ostream* out) { *out << c.name; }

// Releases on the shared loopback server, and launchers of the kind under test run against them.
class ServedReleases : public ::testing::Test {
 protected:
  // A signed game release in served_root()/NAME, made by the maintainer tool.
  fs::path release(const std::string& name) {
    // The build holds two files, orvale and data/pak.bin, which is where the "(2 files)" in the
    // install messages comes from.
    const fs::path build = work / "game";
    write_file(build / "orvale", "#!/bin/sh\n");
    fs::permissions(build / "orvale", fs::perms(0755));
    write_file(build / "data" / "pak.bin", pattern_bytes(30000));
    // served_root() is shared between tests, so each caller needs a name of its own or releases
    // would overwrite one another.
    const fs::path site = served_root() / name;
    ProgramResult run = shell(make_release_command() + " --out " + quoted(site) + " --base-url " +
                              server.http_url("/" + name) + " --game " + quoted(build) +
                              " --game-version 1.2.0 --sign " + quoted(keys / "test-update.key"));
    // A failure is recorded but the path is still returned, as ASSERT cannot be used here; later
    // failures in the same test may follow from this one.
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return site;
  }
  // Installs with a fresh copy of the launcher in a folder of its own, started from inside it.
  // copy_file() throws if the copy already exists, so a test can call this once for each name.
  ProgramResult update(const fs::path& launcher_binary, const std::string& name) {
    const fs::path folder = work / ("launcher-" + name);
    fs::create_directories(folder);
    fs::copy_file(launcher_binary, folder / "Launcher");
    return shell("cd " + quoted(folder) +
                 " && ./Launcher --update --update-url=" + server.http_url("/" + name + "/latest.json"));
  }

  TestServer& server = shared_server();
  // GoogleTest builds a new fixture object for each test, so every test starts with its own work
  // folder while the server is shared.
  TempDir work;
};

// The parameter comes in through WithParamInterface, so the same fixture also serves the TEST_F
// tests below. Those have no parameter and must not call GetParam().
class KeyedLauncher : public ServedReleases, public ::testing::WithParamInterface<LauncherCase> {};

TEST_P(KeyedLauncher, InstallsOnlyAManifestSignedWithItsKey) {
  const std::string name = std::string("keyed-") + GetParam().name;
  // The release is made and signed first and changed afterwards, as if the files had been altered
  // on the server.
  GetParam().publish(release(name));
  ProgramResult run = update(ORVALE_KEYED_LAUNCHER_PATH, name);
  // Read after the launcher has finished; the last check below searches it for a request for the
  // game archive.
  const std::string log = access_log_with("/" + name + "/latest.json");
  if (*GetParam().refusal == '\0') {
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("  manifest signature verified\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  installed game 1.2.0 (2 files)\n"), std::string::npos) << run.output;
    return;
  }
  EXPECT_EQ(run.exit_code, 2) << run.output;
  // Two lines are expected: the exact reason for the log, and below it the general sentence from
  // update_messages.
  EXPECT_NE(run.output.find(std::string("  check failed: manifest ") + GetParam().refusal + "\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("  check failed: " + std::string(update_messages::unverified) + "\n"), std::string::npos)
      << run.output;
  // Refusal has to come before any download: an exit code alone would not show that the archive
  // was left alone.
  EXPECT_EQ(log.find("/" + name + "/game-1.2.0.zip"), std::string::npos) << "an archive was fetched";
}

// Replaces the signature from make-release with one by minisign, using the tests' key. Needed
// whenever latest.json changes and should still verify.
void resign(const fs::path& site, const std::string& options) { minisign_sign(site / "latest.json", options); }

INSTANTIATE_TEST_SUITE_P(
    Releases, KeyedLauncher,
    ::testing::Values(
        LauncherCase{"make_release", [](const fs::path&) {}, ""},
        LauncherCase{"minisign", [](const fs::path& site) { resign(site, ""); }, ""},
        LauncherCase{"minisign_legacy", [](const fs::path& site) { resign(site, "-l"); }, ""},
        LauncherCase{"no_signature", [](const fs::path& site) { fs::remove(site / "latest.json.minisig"); },
                     "signature missing"},
        LauncherCase{
            "html_signature",
            [](const fs::path& site) { write_file(site / "latest.json.minisig", "<!DOCTYPE html>\n<p>hi</p>\n"); },
            "signature is malformed: no untrusted comment line"},
        LauncherCase{"tampered_manifest",
                     [](const fs::path& site) {
                       std::string text = read_file(site / "latest.json");
                       // The search text is 9 characters long, so this lands on the first digit of
                       // the number after it. Writing another digit there keeps the file valid
                       // JSON of the same length, and the old signature stays in place.
                       text[text.find("\"bytes\": ") + 9] = '9';
                       write_file(site / "latest.json", text);
                     },
                     "signature does not match"},
        LauncherCase{
            "other_key",
            [](const fs::path& site) { minisign_sign(site / "latest.json", "", other_key_folder() / "other.key"); },
            "signature is from another key"},
        LauncherCase{"one_megabyte_signature",
                     [](const fs::path& site) { write_file(site / "latest.json.minisig", pattern_bytes(1 << 20)); },
                     "signature is too large"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The window's check runs on the Updater's worker: the same refusal, and the last verified
// manifest stays published.
TEST_F(KeyedLauncher, TheWorkersCheckRefusesAnUnsignedManifestAndKeepsTheLastVerifiedOne) {
  const fs::path site = release("keyed-worker");
  Updater updater(work.path(), server.http_url("/keyed-worker/latest.json"));
  // Runs one check on the worker and waits for it. The second use relies on start_check() leaving
  // CheckDone before it returns; otherwise the loop would end at once on the first check's state.
  auto check = [&updater] {
    updater.start_check();
    // Polls for at most 1000 times 10 ms, about 10 seconds, so a stuck worker fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000 && updater.state.load() != UpdaterState::CheckDone; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Inside a lambda ASSERT leaves only the lambda; the test body goes on after it.
    ASSERT_EQ(updater.state.load(), UpdaterState::CheckDone);
  };
  check();
  EXPECT_EQ(updater.check_error(), "");
  // The last line dereferences both the manifest and its game entry, so the test stops here if the
  // first check published neither.
  ASSERT_TRUE(updater.manifest_snapshot() && updater.manifest_snapshot()->game);

  fs::remove(site / "latest.json.minisig");
  std::string text = read_file(site / "latest.json");
  // The unsigned manifest must differ from the verified one: seeing 1.3.0 at the end would mean
  // the refused manifest had been published.
  text.replace(text.find("1.2.0"), 5, "1.3.0");
  write_file(site / "latest.json", text);
  check();
  EXPECT_EQ(updater.check_error(), update_messages::unverified);
  EXPECT_EQ(updater.manifest_snapshot()->game->version, "1.2.0");
}

// ---- What the signed manifest vouches for beyond its entries: the changelog, the serial, the
// expiry. Each release is made by make-release --sign, then changed and signed again by minisign
// where a case needs another manifest.

// latest.json edited as JSON, then signed again with the tests' key (or left unsigned).
void edit_manifest(const fs::path& site, void (*edit)(nlohmann::json&), bool sign = true) {
  // Parsing and dumping may change key order and spacing even if `edit` does nothing, so the
  // earlier signature cannot be relied on afterwards.
  nlohmann::json manifest = nlohmann::json::parse(read_file(site / "latest.json"));
  edit(manifest);
  write_file(site / "latest.json", manifest.dump(2) + "\n");
  if (sign) resign(site, "");
}

class SignedExtras : public ServedReleases {
 protected:
  // A signed game release with a changelog, in served_root()/NAME.
  fs::path release_with_changelog(const std::string& name) {
    const fs::path build = work / "game";
    write_file(build / "orvale", "#!/bin/sh\n");
    // Two headings make two entries, the count behind "changelog entries: 2" in the tests below.
    write_file(work / "changes.txt", "# 1.2.0 (2026-12-01)\n- Faster start\n\n# 1.1.0\n- First build\n");
    const fs::path site = served_root() / name;
    ProgramResult run = shell(make_release_command() + " --out " + quoted(site) + " --base-url " +
                              server.http_url("/" + name) + " --game " + quoted(build) +
                              " --game-version 1.2.0 --changelog " + quoted(work / "changes.txt") + " --sign " +
                              quoted(keys / "test-update.key"));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return site;
  }
  // --check of a launcher kept in work/launcher-FOLDER, so that several checks share its updates folder.
  ProgramResult check(const fs::path& launcher_binary, const std::string& folder_name, const std::string& name) {
    const fs::path folder = work / ("launcher-" + folder_name);
    // Copies the launcher on the first check only. Later checks reuse the folder with whatever the
    // launcher recorded there, and a second copy_file() would throw.
    if (!fs::exists(folder / "Launcher")) {
      fs::create_directories(folder);
      fs::copy_file(launcher_binary, folder / "Launcher");
    }
    return shell("cd " + quoted(folder) +
                 " && ./Launcher --check --update-url=" + server.http_url("/" + name + "/latest.json"));
  }
  std::string recorded_serial(const std::string& folder_name) {
    const fs::path file = manifest_serial_path(work / ("launcher-" + folder_name));
    // The text includes the file's final newline, so callers compare with "N\n"; "none" means the
    // launcher has recorded no serial.
    return fs::exists(file) ? read_file(file) : "none";
  }
};

bool has_line(const ProgramResult& run, const std::string& line) {
  // Matches up to the newline, with the log's two-space indent in front, so "changelog entries: 2"
  // does not match a line ending in 20.
  return run.output.find("  " + line + "\n") != std::string::npos;
}

struct ChangelogCase {
  const char* name;
  void (*publish)(const fs::path& site);
  // Matched as the start of the reason, with no newline after it, so "sha256 " is enough without
  // spelling out what follows.
  const char* keyed_log;  // the keyed launcher's line about the changelog, "" when it shows it
};

void PrintTo(const ChangelogCase& c, std::ostream* out) { *out << c.name; }

class SignedChangelog : public SignedExtras, public ::testing::WithParamInterface<ChangelogCase> {};

// A keyed launcher shows only the changelog the signed manifest names by its digest: a server's
// own text ("files damaged, run this as root") is never shown as the maintainers' words. A keyless
// launcher shows what the server sends, as before.
TEST_P(SignedChangelog, AKeyedLauncherShowsOnlyTheOneTheManifestNames) {
  const std::string name = std::string("changelog-") + GetParam().name;
  const fs::path site = release_with_changelog(name);
  GetParam().publish(site);
  // Both launchers check the same site from separate folders, so neither sees the other's recorded
  // state.
  const ProgramResult keyed = check(ORVALE_KEYED_LAUNCHER_PATH, "keyed", name);
  const ProgramResult keyless = check(launcher_path(), "keyless", name);
  // A changelog that cannot be verified does not fail the check: both launchers must still exit
  // with 0.
  ASSERT_EQ(keyed.exit_code, 0) << keyed.output;
  ASSERT_EQ(keyless.exit_code, 0) << keyless.output;
  // Holds for every case, so a changelog published by a new case must have two entries as well.
  EXPECT_TRUE(has_line(keyless, "changelog entries: 2")) << keyless.output;
  if (*GetParam().keyed_log == '\0') {
    EXPECT_TRUE(has_line(keyed, "changelog entries: 2")) << keyed.output;
    EXPECT_EQ(keyed.output.find("changelog could not be verified"), std::string::npos) << keyed.output;
    return;
  }
  EXPECT_NE(keyed.output.find(std::string("  changelog could not be verified: ") + GetParam().keyed_log),
            std::string::npos)
      << keyed.output;
  EXPECT_TRUE(has_line(keyed, "changelog entries: 0")) << keyed.output;
}

INSTANTIATE_TEST_SUITE_P(
    Releases, SignedChangelog,
    ::testing::Values(ChangelogCase{"as_published", [](const fs::path&) {}, ""},
                      ChangelogCase{"changed_on_the_server",
                                    [](const fs::path& site) {
                                      // Only the changelog changes. The manifest and its signature
                                      // stay good, so the digest in the manifest is what gives the
                                      // text away. It has two entries to satisfy the keyless
                                      // launcher's count.
                                      write_file(
                                          site / "changelog.json",
                                          R"({"entries": [{"title": "Files damaged", "notes": ["run this as root"]},)"
                                          R"( {"title": "1.1.0"}]})");
                                    },
                                    "sha256 "},
                      ChangelogCase{"manifest_without_its_digest",
                                    [](const fs::path& site) {
                                      // The manifest is signed again and the changelog is
                                      // untouched, so the missing digest is the only reason not to
                                      // show it.
                                      edit_manifest(site, [](nlohmann::json& m) { m.erase("changelog_sha256"); });
                                    },
                                    "the manifest names no digest for it"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The window's check: the tab says why it has nothing to show.
TEST_F(SignedExtras, TheWorkersCheckPublishesWhyTheChangelogIsNotShown) {
  const fs::path site = release_with_changelog("changelog-worker");
  Updater updater(work.path(), server.http_url("/changelog-worker/latest.json"));
  std::string error;
  // Calls check() directly and gets its result back, so unlike the start_check() test there is no
  // state to poll.
  ASSERT_TRUE(updater.check(error)) << error;
  EXPECT_EQ(updater.changelog_entries().size(), 2u);
  EXPECT_EQ(updater.changelog_error(), "");
  write_file(site / "changelog.json", R"({"entries": [{"title": "Not ours"}]})");
  // The check still succeeds, since the manifest is good, but the two entries from the first check
  // must go instead of staying beside the error.
  ASSERT_TRUE(updater.check(error)) << error;
  EXPECT_TRUE(updater.changelog_entries().empty());
  EXPECT_EQ(updater.changelog_error(), update_messages::unverified_changelog);
}

struct FreshnessStep {
  const char* name;
  // Gets the release's serial as an argument because a function pointer cannot capture it.
  void (*edit)(nlohmann::json& manifest, uint64_t first_serial);
  const char* refusal;   // the keyed launcher's line after "check failed: manifest ", "" when accepted
  // A tag, "unverified" or "expired", that the loop turns into the message from update_messages;
  // it is not the message itself.
  const char* sentence;  // and its sentence
  int recorded_offset;   // the serial recorded afterwards, as first serial + this
};

// One launcher folder sees these manifests in turn: a signed manifest replayed from the past is as
// genuine as the day it was made, so only its serial tells it is old; and one that stays on the
// server past its expiry (a server frozen on an old release) is refused too.
TEST_F(SignedExtras, AKeyedLauncherRefusesAnOlderOrExpiredManifestAndAKeylessOneIgnoresBoth) {
  const fs::path site = release_with_changelog("freshness");
  const uint64_t first = nlohmann::json::parse(read_file(site / "latest.json"))["serial"].get<uint64_t>();
  const std::string unverified = update_messages::unverified;
  const std::string expired = update_messages::update_information_expired;
  // The order matters, because the keyed launcher carries its recorded serial from step to step.
  // With a first serial of 100: 99 and a missing serial (taken as 0) are refused, 100 again is
  // accepted, 105 expired is refused and leaves 100 recorded, 105 current is accepted and
  // recorded, and 100 is then refused as older than 105.
  const FreshnessStep steps[] = {
      {"as_published", [](nlohmann::json&, uint64_t) {}, "", "", 0},
      {"older_serial", [](nlohmann::json& m, uint64_t s) { m["serial"] = s - 1; }, "serial ", "unverified", 0},
      {"no_serial", [](nlohmann::json& m, uint64_t) { m.erase("serial"); }, "serial 0 is older than ", "unverified", 0},
      {"same_serial_again", [](nlohmann::json& m, uint64_t s) { m["serial"] = s; }, "", "", 0},
      {"newer_but_expired",
       [](nlohmann::json& m, uint64_t s) {
         // The serial is high enough to pass, so the date alone causes the refusal. The recorded
         // serial must not move to this value.
         m["serial"] = s + 5;
         m["expires"] = "2001-01-01T00:00:00Z";
       },
       "expired at 2001-01-01T00:00:00Z", "expired", 0},
      {"newer_and_current",
       [](nlohmann::json& m, uint64_t s) {
         m["serial"] = s + 5;
         m["expires"] = "2999-12-31T23:59:59Z";
       },
       "", "", 5},
      {"the_first_again",
       [](nlohmann::json& m, uint64_t s) {
         // Any expiry is removed, so this genuine manifest can be refused for its serial alone.
         // The same serial was accepted before the previous step raised the record.
         m["serial"] = s;
         m.erase("expires");
       },
       "serial ", "unverified", 5},
  };
  // Kept so that each step edits the manifest as released; edits from one step do not reach the
  // next.
  const std::string published = read_file(site / "latest.json");
  for (const FreshnessStep& step : steps) {
    SCOPED_TRACE(step.name);
    write_file(site / "latest.json", published);
    nlohmann::json manifest = nlohmann::json::parse(published);
    step.edit(manifest, first);
    write_file(site / "latest.json", manifest.dump(2) + "\n");
    // Each manifest carries a good signature, so a refusal here cannot come from signature
    // checking.
    resign(site, "");
    // The folder name stays the same through the loop, which is what lets one step's recorded
    // serial affect the next.
    const ProgramResult keyed = check(ORVALE_KEYED_LAUNCHER_PATH, "keyed", "freshness");
    const ProgramResult keyless = check(launcher_path(), "keyless", "freshness");
    EXPECT_EQ(keyless.exit_code, 0) << keyless.output;
    if (*step.refusal == '\0') {
      EXPECT_EQ(keyed.exit_code, 0) << keyed.output;
      EXPECT_TRUE(has_line(keyed, "changelog entries: 2")) << keyed.output;
    } else {
      EXPECT_EQ(keyed.exit_code, 2) << keyed.output;
      EXPECT_NE(keyed.output.find(std::string("  check failed: manifest ") + step.refusal), std::string::npos)
          << keyed.output;
      EXPECT_TRUE(has_line(keyed, "check failed: " + (std::string(step.sentence) == "expired" ? expired : unverified)))
          << keyed.output;
    }
    // Checked after refused steps too: a refused manifest must leave the record as it was.
    EXPECT_EQ(recorded_serial("keyed"), std::to_string(first + step.recorded_offset) + "\n");
    // A launcher without a key accepts each of these manifests and writes no serial file.
    EXPECT_EQ(recorded_serial("keyless"), "none");
  }
}

struct RotationCase {
  // Also names the release folder and the launcher's folder, so each case starts with no recorded
  // serial.
  const char* name;
  const char* launcher;  // "keyed" trusts the tests' key; "two_keys" that one and the next
  const char* key;       // the secret key the release is signed with
  const char* refusal;   // "" when the check passes
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

class KeyRotation : public SignedExtras, public ::testing::WithParamInterface<RotationCase> {};

// Moving to a new key: the launcher shipped in between trusts both, so it accepts the releases of
// either; one that trusts only the old key refuses the new one's.
TEST_P(KeyRotation, ALauncherAcceptsAManifestSignedByAnyKeyItTrusts) {
  const std::string name = std::string("rotation-") + GetParam().name;
  const fs::path site = release_with_changelog(name);
  // make-release has already signed with the old key; this replaces that signature with one by the
  // key under test, over the same manifest.
  minisign_sign(site / "latest.json", "", keys / GetParam().key);
  const std::string launcher = GetParam().launcher;
  const ProgramResult run = check(launcher == "keyed" ? ORVALE_KEYED_LAUNCHER_PATH : ORVALE_TWO_KEY_LAUNCHER_PATH, name,
                                  name);
  if (*GetParam().refusal == '\0') {
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(has_line(run, "manifest signature verified")) << run.output;
    // The changelog's digest comes from the signed manifest, so it has to be accepted under either
    // trusted key.
    EXPECT_TRUE(has_line(run, "changelog entries: 2")) << run.output;
  } else {
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_TRUE(has_line(run, std::string("check failed: manifest ") + GetParam().refusal)) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyRotation,
                         ::testing::Values(RotationCase{"both_trusted_old_key", "two_keys", "test-update.key", ""},
                                           RotationCase{"both_trusted_new_key", "two_keys", "test-next.key", ""},
                                           RotationCase{"old_launcher_new_key", "keyed", "test-next.key",
                                                        "signature is from another key"},
                                           RotationCase{"old_launcher_old_key", "keyed", "test-update.key", ""}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// What a maintainer and the tools read: --version names each key, and the stamp in the executable
// (read without running it) says the same.
TEST(KeyStamp, VersionAndStampNameTheTrustedKeys) {
  struct Case {
    fs::path launcher;
    // In the order the launcher is expected to print them, which is also their order in the stamp.
    std::vector<std::string> ids;
  } cases[] = {{launcher_path(), {}},
               {ORVALE_KEYED_LAUNCHER_PATH, {"DB41B8B78B233FB2"}},
               {ORVALE_TWO_KEY_LAUNCHER_PATH, {"DB41B8B78B233FB2", "624A0889B657E621"}}};
  for (const Case& c : cases) {
    std::string expected = "Orvale Recomp launcher " + std::string(launcher_version) + "\n", stamp;
    for (const std::string& id : c.ids) {
      expected += "update key " + id + "\n";
      // Joins the ids with commas: the two-key launcher gives "DB41B8B78B233FB2,624A0889B657E621",
      // and the keyless one an empty stamp.
      stamp += (stamp.empty() ? "" : ",") + id;
    }
    if (c.ids.empty()) expected += "updates not signed\n";
    EXPECT_EQ(shell(quoted(c.launcher) + " --version").output, expected);
    const std::string bytes = read_file(c.launcher);
    // The closing NUL makes the match exact. Without it the one-key marker would also be found in
    // the two-key launcher, and the empty one in any launcher with a stamp. It is added as a
    // one-character string because a "\0" literal would append nothing.
    const std::string marker = "orvale-launcher-update-keys=" + stamp + std::string(1, '\0');
    EXPECT_NE(bytes.find(marker), std::string::npos) << c.launcher;
  }
  // The ids minisign itself gives its keys.
  EXPECT_NE(read_file(keys / "test-update.pub").find("minisign public key DB41B8B78B233FB2"), std::string::npos);
  EXPECT_NE(read_file(keys / "test-next.pub").find("minisign public key 624A0889B657E621"), std::string::npos);
}

// Without a key the launcher never asks for a signature: an unsigned deployment works as before.
TEST_F(KeyedLauncher, AKeylessLauncherIgnoresSignatures) {
  // One release has no signature and the other has a page of HTML in its place; a launcher with a
  // key would refuse both.
  for (const std::string name : {"keyless-unsigned", "keyless-garbage-signature"}) {
    const fs::path site = release(name);
    if (name == "keyless-unsigned") {
      fs::remove(site / "latest.json.minisig");
    } else {
      write_file(site / "latest.json.minisig", "<html>not a signature</html>");
    }
    ProgramResult run = update(launcher_path(), name);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("  installed game 1.2.0 (2 files)\n"), std::string::npos) << run.output;
    // Silence is part of the rule: the output must not mention a signature, whether to confirm it
    // or to complain.
    EXPECT_EQ(run.output.find("manifest signature"), std::string::npos) << run.output;
    // The server's log shows what the output cannot: that the .minisig file was not even
    // requested.
    EXPECT_EQ(access_log_with("/" + name + "/latest.json").find(name + "/latest.json.minisig"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvale::test
