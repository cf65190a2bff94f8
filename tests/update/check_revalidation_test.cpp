// The check's revalidation as players' launchers do it: real Launcher processes in folders of their
// own against the loopback nginx, counted in its log of validators (what each answer sent).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <future>
#include <sstream>
#include <thread>

#include "core/launcher_paths.h"
#include "support/shared_server.h"
#include "update/kept_documents.h"
#include "update/manifest_freshness.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

const fs::path keys = ORVALE_TEST_KEYS;

bool has_line(const ProgramResult& run, const std::string& line) {
  return run.output.find("  " + line + "\n") != std::string::npos;
}

// One answer of the server as its validators log has it.
struct Answer {
  std::string uri;
  int status = 0;
  uint64_t bytes = 0;
  std::string if_none_match, if_modified_since;
};

std::vector<Answer> answers_under(const std::string& prefix) {
  std::vector<Answer> answers;
  std::istringstream in(read_file(shared_server().validators_log()));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
    fields.resize(5);
    answers.push_back({fields[0], std::atoi(fields[1].c_str()), std::stoull("0" + fields[2]), fields[3], fields[4]});
  }
  return answers;
}

// nginx logs an answer after it has gone out: waits (up to 5 s) for `count` answers under `prefix`.
std::vector<Answer> answers_once_logged(const std::string& prefix, size_t count) {
  std::vector<Answer> answers;
  for (int i = 0; i < 250; ++i) {
    answers = answers_under(prefix);
    if (answers.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return answers;
}

struct Tally {
  int whole = 0, not_modified = 0, other = 0;
  uint64_t bytes = 0;
};

Tally tally(const std::vector<Answer>& answers, const std::string& uri) {
  Tally t;
  for (const Answer& a : answers) {
    if (a.uri != uri) continue;
    (a.status == 200 ? t.whole : a.status == 304 ? t.not_modified : t.other)++;
    t.bytes += a.bytes;
  }
  return t;
}

class CheckRevalidation : public ::testing::Test {
 protected:
  // A signed game release with a changelog in served_root()/NAME; each call publishes the next serial.
  void release(const std::string& version) {
    const fs::path build = work / "game";
    write_file(build / "orvale", "#!/bin/sh\n");
    write_file(work / "changes.txt", "# " + version + "\n- Faster start\n");
    ProgramResult run = run_program(make_release_command() + " --out " + quoted(site()) + " --base-url " +
                                    server.http_url("/conditional/" + name) + " --game " + quoted(build) +
                                    " --game-version " + version + " --changelog " + quoted(work / "changes.txt") +
                                    " --sign " + quoted(keys / "test-update.key") + " 2>&1");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // nginx's validators are the file's size and its time to the second: releases published within
    // one second would look the same to it, as they would to any server of static files.
    ++releases;
    for (const char* file : {"latest.json", "latest.json.minisig", "changelog.json"})
      fs::last_write_time(site() / file, fs::file_time_type::clock::now() + std::chrono::seconds(10 * releases));
  }
  fs::path site() const { return served_root() / name; }
  // Where nginx answers conditional requests as it does by default (test_server.py).
  std::string manifest_uri() const { return "/conditional/" + name + "/latest.json"; }

  fs::path folder(const std::string& which = "a") {
    const fs::path path = work / ("launcher-" + which);
    if (!fs::exists(path / "Launcher")) {
      fs::create_directories(path);
      fs::copy_file(ORVALE_KEYED_LAUNCHER_PATH, path / "Launcher");
    }
    return path;
  }
  ProgramResult check(const std::string& which = "a", const std::string& url = "") {
    return run_program("cd " + quoted(folder(which)) + " && ./Launcher --check --update-url=" +
                       (url.empty() ? server.http_url(manifest_uri()) : url) + " 2>&1");
  }
  fs::path kept_file(const std::string& which = "a") { return kept_documents_path(folder(which)); }
  KeptDocuments kept(const std::string& which = "a") {
    KeptDocuments documents;
    std::string problem;
    EXPECT_TRUE(read_kept_documents(read_file(kept_file(which)), documents, problem)) << problem;
    return documents;
  }

  int releases = 0;
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  TestServer& server = shared_server();
  TempDir work;
};

// The figure the release day cares about: a hundred checks of an unchanged release cost the
// manifest's bytes once, and 304 answers for the rest (nginx as configured by default).
TEST_F(CheckRevalidation, AHundredChecksOfAnUnchangedReleaseSendTheManifestOnce) {
  release("1.2.0");
  constexpr int checks = 100;
  for (int i = 0; i < checks; ++i) {
    ProgramResult run = check();
    ASSERT_EQ(run.exit_code, 0) << "check " << i << "\n" << run.output;
    ASSERT_TRUE(has_line(run, "manifest signature verified")) << run.output;
    ASSERT_TRUE(has_line(run, "changelog entries: 1")) << run.output;
    if (i > 0) {
      ASSERT_TRUE(has_line(run, "manifest unchanged on the server, the kept copy verified")) << run.output;
    }
  }
  const std::vector<Answer> answers = answers_once_logged("/conditional/" + name + "/", 3 * checks);
  const uint64_t manifest_size = fs::file_size(site() / "latest.json");
  const Tally manifest = tally(answers, manifest_uri());
  const Tally signature = tally(answers, manifest_uri() + ".minisig");
  const Tally changelog = tally(answers, "/conditional/" + name + "/changelog.json");
  std::cout << "[ measured ] " << checks << " checks: manifest " << manifest.whole << " x 200, "
            << manifest.not_modified << " x 304, " << manifest.bytes << " body bytes (the file is " << manifest_size
            << "); signature " << signature.whole << " x 200, " << signature.not_modified << " x 304; changelog "
            << changelog.whole << " x 200, " << changelog.not_modified << " x 304\n";
  EXPECT_EQ(manifest.whole, 1);
  EXPECT_EQ(manifest.not_modified, checks - 1);
  EXPECT_EQ(manifest.other, 0);
  EXPECT_EQ(manifest.bytes, manifest_size);
  EXPECT_EQ(signature.whole, 1);
  EXPECT_EQ(signature.not_modified, checks - 1);
  EXPECT_EQ(changelog.whole, 1);
  EXPECT_EQ(changelog.not_modified, checks - 1);
}

// A new release comes whole, all three documents together, and the set kept after it is the new one.
TEST_F(CheckRevalidation, ANewReleaseIsFetchedWholeAsASet) {
  release("1.2.0");
  ASSERT_EQ(check().exit_code, 0);
  release("1.3.0");
  ProgramResult run = check();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(has_line(run, "manifest: launcher -, game 1.3.0")) << run.output;
  EXPECT_FALSE(has_line(run, "manifest unchanged on the server, the kept copy verified")) << run.output;
  const std::vector<Answer> answers = answers_once_logged("/conditional/" + name + "/", 6);
  ASSERT_EQ(answers.size(), 6u);
  // The second check asked about the manifest, was told it changed, and then took the signature
  // and the changelog whole, without offering the old ones' validators.
  EXPECT_EQ(answers[3].status, 200);
  EXPECT_FALSE(answers[3].if_none_match.empty() && answers[3].if_modified_since.empty());
  for (int i : {4, 5}) {
    EXPECT_EQ(answers[i].status, 200) << answers[i].uri;
    EXPECT_EQ(answers[i].if_none_match + answers[i].if_modified_since, "") << answers[i].uri;
  }
  const KeptDocuments set = kept();
  EXPECT_EQ(set.manifest.body, read_file(site() / "latest.json"));
  EXPECT_EQ(set.signature.body, read_file(site() / "latest.json.minisig"));
  EXPECT_EQ(set.changelog.body, read_file(site() / "changelog.json"));
}

// The kept set is outside input too: whatever the disk holds, a reused copy passes every check a
// fresh one does, and a set that does not is fetched whole (never accepted, never a dead end).
struct KeptSetCase {
  const char* name;
  // Changes the kept set (or its file) of a folder that has checked releases A and then B (the one
  // served, of a higher serial), given both releases' documents.
  void (*spoil)(const fs::path& file, const KeptDocuments& a, const KeptDocuments& b);
  const char* log_line;  // what the next check logs about the kept set
  // What the check after it logs: it revalidates the set the whole fetch kept, if one could be kept.
  const char* then = "manifest unchanged on the server, the kept copy verified";
};

void PrintTo(const KeptSetCase& c, std::ostream* out) { *out << c.name; }

class SpoiledKeptSet : public CheckRevalidation, public ::testing::WithParamInterface<KeptSetCase> {};

TEST_P(SpoiledKeptSet, IsFetchedWholeAndNeverAccepted) {
  release("1.2.0");
  ASSERT_EQ(check().exit_code, 0);
  const KeptDocuments a = kept();
  release("1.3.0");
  ASSERT_EQ(check().exit_code, 0);
  const KeptDocuments b = kept();
  GetParam().spoil(kept_file(), a, b);

  ProgramResult run = check();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("  " + std::string(GetParam().log_line)), std::string::npos) << run.output;
  EXPECT_TRUE(has_line(run, "manifest: launcher -, game 1.3.0")) << run.output;
  EXPECT_TRUE(has_line(run, "changelog entries: 1")) << run.output;
  const auto serial_b = nlohmann::json::parse(b.manifest.body)["serial"].get<uint64_t>();
  EXPECT_EQ(read_file(manifest_serial_path(folder())), std::to_string(serial_b) + "\n");
  ProgramResult again = check();
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_NE(again.output.find("  " + std::string(GetParam().then)), std::string::npos) << again.output;
}

void write_set(const fs::path& file, const KeptDocuments& set) { write_file(file, kept_documents_text(set)); }

INSTANTIATE_TEST_SUITE_P(
    Sets, SpoiledKeptSet,
    ::testing::Values(
        // Release A's genuine manifest and signature under B's validators: the server says "current",
        // the signature holds, but serial 1 is older than the 2 this folder accepted.
        KeptSetCase{"older_release_under_current_validators",
                    [](const fs::path& file, const KeptDocuments& a, const KeptDocuments& b) {
                      KeptDocuments set = b;
                      set.manifest.body = a.manifest.body;
                      set.signature.body = a.signature.body;
                      write_set(file, set);
                    },
                    "kept update documents refused, fetching them whole"},
        // What a crash between separate writes could leave: the new manifest with the old signature.
        KeptSetCase{"new_manifest_old_signature",
                    [](const fs::path& file, const KeptDocuments& a, const KeptDocuments& b) {
                      KeptDocuments set = b;
                      set.signature = a.signature;
                      set.signature.etag = b.signature.etag;
                      set.signature.last_modified = b.signature.last_modified;
                      write_set(file, set);
                    },
                    "kept update documents refused, fetching them whole"},
        KeptSetCase{"manifest_edited_on_disk",
                    [](const fs::path& file, const KeptDocuments&, const KeptDocuments& b) {
                      KeptDocuments set = b;
                      set.manifest.body.replace(set.manifest.body.find("1.3.0"), 5, "9.9.9");
                      write_set(file, set);
                    },
                    "kept update documents refused, fetching them whole"},
        KeptSetCase{"changelog_edited_on_disk",
                    [](const fs::path& file, const KeptDocuments&, const KeptDocuments& b) {
                      KeptDocuments set = b;
                      set.changelog.body.replace(set.changelog.body.find("Faster"), 6, "Slower");
                      write_set(file, set);
                    },
                    "kept changelog refused, fetching it whole"},
        KeptSetCase{"cut_short",
                    [](const fs::path& file, const KeptDocuments&, const KeptDocuments&) {
                      const std::string text = read_file(file);
                      write_file(file, text.substr(0, text.size() / 2));
                    },
                    "kept update documents unreadable ("},
        KeptSetCase{"validator_that_would_split_a_header",
                    [](const fs::path& file, const KeptDocuments&, const KeptDocuments& b) {
                      KeptDocuments set = b;
                      set.manifest.etag = "\"x\"\r\nX-Injected: 1";
                      write_set(file, set);
                    },
                    "kept update documents unreadable (manifest has an unusable address or validator), fetching "
                    "them whole"},
        KeptSetCase{"a_folder_at_the_name",
                    [](const fs::path& file, const KeptDocuments&, const KeptDocuments&) {
                      fs::remove(file);
                      fs::create_directories(file);
                    },
                    "kept update documents unreadable (", "kept update documents not written: move failed"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A week after the manifest last came whole, the check asks for it without validators; the set it
// then keeps counts its week from now.
TEST_F(CheckRevalidation, AtLeastOnceAWeekTheManifestComesWhole) {
  release("1.2.0");
  ASSERT_EQ(check().exit_code, 0);
  KeptDocuments set = kept();
  set.full_fetch_at -= full_fetch_interval_seconds;
  write_set(kept_file(), set);
  const int64_t before = std::time(nullptr);

  ProgramResult run = check();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::vector<Answer> answers = answers_once_logged("/conditional/" + name + "/", 6);
  ASSERT_EQ(answers.size(), 6u);
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(answers[i].status, 200) << answers[i].uri;
    EXPECT_EQ(answers[i].if_none_match + answers[i].if_modified_since, "") << answers[i].uri;
  }
  EXPECT_GE(kept().full_fetch_at, before);
}

// Launchers in the same folder checking at once: each gets a whole, verified answer, and the set
// left behind is one of theirs, whole.
TEST_F(CheckRevalidation, LaunchersOfOneFolderCheckingAtOnceKeepAWholeSet) {
  release("1.2.0");
  ASSERT_EQ(check().exit_code, 0);
  std::vector<std::future<ProgramResult>> runs;
  for (int i = 0; i < 8; ++i) runs.push_back(std::async(std::launch::async, [this] { return check(); }));
  for (auto& run : runs) {
    const ProgramResult result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(has_line(result, "changelog entries: 1")) << result.output;
  }
  EXPECT_EQ(kept().manifest.body, read_file(site() / "latest.json"));
  EXPECT_TRUE(has_line(check(), "manifest unchanged on the server, the kept copy verified"));
}

// --- the server's Retry-After ----------------------------------------------------------------------

std::string http_date(int64_t moment) {
  const std::time_t t = static_cast<std::time_t>(moment);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

std::string url_escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

struct RetryCase {
  const char* name;
  int status;
  std::string (*value)(int64_t now);
  int64_t wait;          // the recorded wait from now, -1 when none is recorded
  const char* log_line;  // besides the status's line, "" when none
  const char* sentence;  // the check's "check failed: " sentence
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class ServerWait : public CheckRevalidation, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ServerWait, HonouredWithinADayAndKeptForTheNextStart) {
  const RetryCase& c = GetParam();
  const int64_t now = std::time(nullptr);
  const std::string url = server.http_url("/busy-" + std::to_string(c.status) + "/" + url_escaped(c.value(now)) + "/" +
                                          name + "/latest.json");
  ProgramResult run = check("a", url);
  EXPECT_EQ(run.exit_code, 2) << run.output;
  if (*c.log_line) {
    EXPECT_TRUE(has_line(run, c.log_line)) << run.output;
  }
  EXPECT_TRUE(has_line(run, std::string("check failed: ") + c.sentence)) << run.output;
  const fs::path record = folder() / in_updates_folder(check_not_before_name);
  if (c.wait < 0) {
    EXPECT_FALSE(fs::exists(record));
    return;
  }
  ASSERT_TRUE(fs::exists(record));
  const int64_t until = std::stoll(read_file(record));
  EXPECT_GE(until, now + c.wait - 2);
  EXPECT_LE(until, std::time(nullptr) + c.wait + 2);

  // The next start sends nothing before the time, and tells the player when to try.
  const size_t asked = answers_once_logged("/busy-", 0).size();
  ProgramResult next = check("a", url);
  EXPECT_EQ(next.exit_code, 2) << next.output;
  EXPECT_NE(next.output.find("  check not sent: the update server asked to wait until "), std::string::npos)
      << next.output;
  EXPECT_NE(next.output.find("  check failed: The update server is busy. Try again in "), std::string::npos)
      << next.output;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(answers_under("/busy-").size(), asked) << "a request went out during the wait";
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServerWait,
    ::testing::Values(RetryCase{"seconds_503", 503, [](int64_t) { return std::string("120"); }, 120, "",
                                "The update server is busy. Try again in about 2 minutes."},
                      RetryCase{"seconds_429", 429, [](int64_t) { return std::string("7200"); }, 7200, "",
                                "The update server is busy. Try again in about 2 hours."},
                      RetryCase{"http_date", 503, [](int64_t now) { return http_date(now + 3 * 3600); }, 3 * 3600, "",
                                "The update server is busy. Try again in about 3 hours."},
                      RetryCase{"years", 429, [](int64_t) { return std::string("315360000"); }, 24 * 3600,
                                "Retry-After of 315360000 shortened to a day",
                                "The update server is busy. Try again in about 24 hours."},
                      RetryCase{"a_date_in_the_year_9999", 503,
                                [](int64_t) { return std::string("Fri, 31 Dec 9999 23:59:59 GMT"); }, 24 * 3600,
                                "Retry-After of Fri, 31 Dec 9999 23:59:59 GMT shortened to a day",
                                "The update server is busy. Try again in about 24 hours."},
                      RetryCase{"unreadable", 503, [](int64_t) { return std::string("soon"); }, -1,
                                "ignored Retry-After: soon", "The update server answered with an error (503)."},
                      RetryCase{"negative", 429, [](int64_t) { return std::string("-5"); }, -1,
                                "ignored Retry-After: -5", "The update server answered with an error (429)."},
                      RetryCase{"none", 503, [](int64_t) { return std::string(); }, -1, "",
                                "The update server answered with an error (503)."}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A wait recorded more than a day ahead (a clock put back, a file changed by hand) holds nobody.
TEST_F(CheckRevalidation, AWaitRecordedBeyondADayIsIgnored) {
  release("1.2.0");
  write_file(folder() / in_updates_folder(check_not_before_name),
             std::to_string(std::time(nullptr) + 3 * 86400) + "\n");
  ProgramResult run = check();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(has_line(run, "server wait record ignored")) << run.output;
}

}  // namespace
}  // namespace orvale::test
