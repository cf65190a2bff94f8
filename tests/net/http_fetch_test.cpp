// HttpFetch against a real nginx on 127.0.0.1 (and a small server for answers nginx will not give).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/version.h"
#include "log/log.h"
#include "net/http_fetch.h"
#include "platform/sha256.h"
#include "support/shared_server.h"

namespace orvale::test {
namespace {

// These sentences are spelled out here instead of being taken from fetch_messages.h, so a change
// of wording in the launcher fails the tests below until the new text is put here too.
constexpr const char* unreachable = "Could not reach the update server. Check your internet connection.";
constexpr const char* untrusted =
    "Could not check the update server's certificate. Check the computer's date and time, or tell the maintainers.";
constexpr const char* insecure =
    "Could not make a secure connection to the update server. Check the computer's date and time, and that no proxy "
    "or security program is in the way.";

// An https address of the plain HTTP port: the handshake meets an HTTP answer.
std::string tls_to_plain_http(const TestServer& server, std::string_view path) {
  std::string url = server.http_url(path);
  return url.replace(0, 4, "https");
}

// What a fetch into memory left behind. The body is kept when ok is false as well, so a test can
// look at how much of a refused answer was taken in.
struct Fetched {
  bool ok = false;
  std::string body;
  std::string error;
};

// The three null arguments are the file and the two progress counters. The body starts empty, and
// since HttpFetch appends, it ends as exactly the bytes of the answer.
Fetched fetch_into_memory(const std::string& url) {
  Fetched result;
  result.ok = HttpFetch(url, &result.body, nullptr, nullptr, nullptr, result.error);
  return result;
}

// Trusts the test CA for the length of a test, as a user would with SSL_CERT_FILE.
class TrustTestCa {
 public:
  // Both variables are cleared first, so that the one named here alone decides which CA counts,
  // whatever the shell had set. An empty path leaves both unset, which is how a test asks for no
  // extra trust at all.
  explicit TrustTestCa(const std::filesystem::path& ca, const char* variable = "SSL_CERT_FILE") {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("CURL_CA_BUNDLE");
    if (!ca.empty()) ::setenv(variable, ca.c_str(), 1);
  }
  // The end clears both variables and does not bring back earlier values. Two of these objects
  // must therefore not overlap: the end of the inner one would take the CA away from the outer
  // one.
  ~TrustTestCa() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("CURL_CA_BUNDLE");
  }
};

// Googletest builds a new fixture for each test, so the CA variable is set before a test's body
// runs and cleared after it. The server is shared by them all, which is why the tests serve their
// files under different names.
class HttpFetchTest : public ::testing::Test {
 protected:
  TestServer& server = shared_server();
  // Members are initialised in the order they are declared, so server has to stay above trust,
  // whose initialiser reads the CA path from it.
  TrustTestCa trust{server.ca_file()};
};

// --- answers that succeed ----------------------------------------------------------------------

TEST_F(HttpFetchTest, BodyArrivesWholeOverHttpAndHttps) {
  std::string bytes = pattern_bytes(300000);
  std::string path = serve("whole.bin", bytes);
  for (const std::string& url : {server.http_url(path), server.https_url(path)}) {
    Fetched f = fetch_into_memory(url);
    EXPECT_TRUE(f.ok) << url << ": " << f.error;
    EXPECT_EQ(f.body, bytes) << url;
  }
}

// An interim answer's headers (its length among them) belong to no body: only the real answer counts.
TEST_F(HttpFetchTest, AnInterimAnswerBeforeTheRealOneIsPassedOver) {
  // This is the longer form of HttpFetch: the request names only what it needs, and the report
  // carries the status, which the short form does not hand out.
  FetchRequest request;
  std::string body;
  request.url = server.odd_url("/interim");
  request.body = &body;
  FetchReport report;
  std::string error;
  ASSERT_TRUE(HttpFetch(request, report, error)) << error;
  // The status has to be that of the last answer. Had the interim one been taken as the result,
  // this would be a number in the 100s.
  EXPECT_EQ(report.status, 200);
  EXPECT_EQ(body, "final");
}

TEST_F(HttpFetchTest, BodyIsAppendedNotReplaced) {
  std::string path = serve("tail.txt", "tail");
  // The text already in the string shows the rule: HttpFetch adds to the end of the caller's body.
  // A caller that reuses a string must clear it between fetches.
  std::string body = "head-";
  std::string error;
  ASSERT_TRUE(HttpFetch(server.http_url(path), &body, nullptr, nullptr, nullptr, error)) << error;
  EXPECT_EQ(body, "head-tail");
}

TEST_F(HttpFetchTest, FileDownloadCreatesFoldersAndPublishesCounters) {
  std::string bytes = pattern_bytes(200001);
  std::string path = serve("archive.zip", bytes);
  TempDir target;
  // Neither "downloads" nor "deeper" exists yet, so the fetch has to make both folders before it
  // can open the file.
  std::filesystem::path file = target / "downloads" / "deeper" / "archive.zip";
  // The total starts at a wrong guess of 7, so the 200001 checked below can only have come from
  // the answer's Content-Length.
  std::atomic<uint64_t> done{0}, total{7};
  std::string error;
  ASSERT_TRUE(HttpFetch(server.https_url(path), nullptr, &file, &done, &total, error)) << error;
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(done.load(), bytes.size());
  EXPECT_EQ(total.load(), bytes.size()) << "Content-Length replaces the caller's expected size";
}

TEST_F(HttpFetchTest, FileIsTruncatedBeforeWriting) {
  std::string path = serve("short.txt", "new");
  TempDir target;
  // The old text is longer than the new on purpose. Writing over it without truncating would leave
  // "new contents that are longer".
  write_file(target / "short.txt", "old contents that are longer");
  std::filesystem::path file = target / "short.txt";
  std::string error;
  ASSERT_TRUE(HttpFetch(server.http_url(path), nullptr, &file, nullptr, nullptr, error)) << error;
  EXPECT_EQ(read_file(file), "new");
}

// A chunked answer announces no length, so there is nothing to replace the caller's 4242 with,
// while the done counter still follows the bytes that arrive.
TEST_F(HttpFetchTest, ChunkedAnswerKeepsCallersTotalWhileDoneCountsUp) {
  std::string bytes = pattern_bytes(150000);
  std::string path = serve("chunked.bin", bytes);
  TempDir target;
  std::filesystem::path file = target / "chunked.bin";
  std::atomic<uint64_t> done{0}, total{4242};
  std::string body, error;
  // Body and file are both given here, and each must receive the whole answer. The done counter
  // counts the bytes once, not once for each place they go to.
  ASSERT_TRUE(HttpFetch(server.http_url("/chunked" + path), &body, &file, &done, &total, error)) << error;
  EXPECT_EQ(body, bytes);
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(done.load(), bytes.size());
  EXPECT_EQ(total.load(), 4242u);
}

TEST_F(HttpFetchTest, EmptyAnswerSucceedsWithAnEmptyFile) {
  std::string path = serve("empty.txt", "");
  TempDir target;
  std::filesystem::path file = target / "empty.txt";
  // With no bytes to append, "kept" must stay as it is. The file must exist all the same, so
  // creating it cannot wait for the first piece of a body.
  std::string body = "kept", error;
  ASSERT_TRUE(HttpFetch(server.http_url(path), &body, &file, nullptr, nullptr, error)) << error;
  EXPECT_EQ(body, "kept");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // A 204 has no body by definition and still counts as success, not as an error status.
  Fetched no_content = fetch_into_memory(server.http_url("/status/204"));
  EXPECT_TRUE(no_content.ok) << no_content.error;
}

// The watcher thread notes each new value of the counter while the main thread downloads. A
// counter that was reset or went back on the way could show up as an unsorted list.
TEST_F(HttpFetchTest, ProgressOnlyGrowsWhileAnotherThreadWatches) {
  std::string bytes = pattern_bytes(400000);
  std::string path = serve("progress.bin", bytes);
  TempDir target;
  std::filesystem::path file = target / "progress.bin";
  std::atomic<uint64_t> done{0}, total{0};
  std::atomic<bool> finished{false};
  // No lock is needed: the watcher alone touches this list until it is joined, and the main thread
  // reads it only after that.
  std::vector<uint64_t> seen;
  std::thread watcher([&] {
    while (!finished.load()) {
      uint64_t value = done.load();
      if (seen.empty() || seen.back() != value) seen.push_back(value);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::string error;
  bool ok = HttpFetch(server.http_url("/slow" + path), nullptr, &file, &done, &total, error);
  // The flag ends the watcher's loop, and the join must come before the ASSERT below. An ASSERT
  // that fails returns from the test, and destroying a thread that is still joinable ends the
  // whole program.
  finished = true;
  watcher.join();
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.size(), 3u) << "a rate-limited download is seen in several steps";
  EXPECT_EQ(done.load(), bytes.size());
}

TEST_F(HttpFetchTest, RequestCarriesAgentAndNoCacheHeaders) {
  std::string path = serve("headers.txt", "x");
  ASSERT_TRUE(fetch_into_memory(server.http_url(path)).ok);
  // The log line separates its fields with "|": the path, the agent with the launcher's version,
  // the two no-cache headers, and a last field for which nginx writes "-" when it has no value.
  std::string line = path + "|OrvaleRecompLauncher/" + std::string(launcher_version) + "|no-cache|no-cache|-\n";
  // The answer can reach the client before nginx has written its log, so the log is asked for by
  // the line it should hold.
  std::string log = access_log_with(line);
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

// A conditional request gets 304 and no body while the document is the one the validators name,
// and the whole document (with its new validators) once they name another.
TEST_F(HttpFetchTest, ConditionalRequestsAreAnsweredNotModifiedOrWhole) {
  // The first request carries no validators. It fetches the document whole and collects the ETag
  // and the date that the cases below send back.
  const std::string url = server.https_url("/conditional" + serve("conditional.json", "{\"a\": 1}"));
  FetchRequest first;
  first.url = url;
  std::string body;
  first.body = &body;
  FetchReport report;
  std::string error;
  ASSERT_TRUE(HttpFetch(first, report, error)) << error;
  ASSERT_FALSE(report.etag.empty());
  ASSERT_FALSE(report.last_modified.empty());
  EXPECT_FALSE(report.not_modified);

  struct Case {
    const char* name;
    std::string if_none_match, if_modified_since;
    bool not_modified;
  };
  // In "other etag" the date alone would earn a 304, yet the whole document is expected. In "older
  // date" the document is newer than the second of 1970 that is sent, so it counts as changed.
  const Case cases[] = {
      {"both", report.etag, report.last_modified, true},
      {"etag", report.etag, "", true},
      {"date", "", report.last_modified, true},
      {"other etag", "\"0-0\"", report.last_modified, false},  // the ETag decides when both are sent
      {"older date", "", "Thu, 01 Jan 1970 00:00:01 GMT", false},
  };
  for (const Case& c : cases) {
    FetchRequest again;
    again.url = url;
    std::string second;
    again.body = &second;
    again.if_none_match = c.if_none_match;
    again.if_modified_since = c.if_modified_since;
    FetchReport answer;
    // A 304 makes HttpFetch return true. Callers must look at not_modified before they use the
    // body, which is empty then.
    ASSERT_TRUE(HttpFetch(again, answer, error)) << c.name << ": " << error;
    EXPECT_EQ(answer.not_modified, c.not_modified) << c.name;
    EXPECT_EQ(answer.status, c.not_modified ? 304 : 200) << c.name;
    EXPECT_EQ(second, c.not_modified ? "" : "{\"a\": 1}") << c.name;
    // The ETag is reported with a 304 as well as with a 200, so a caller can store it again after
    // either.
    EXPECT_EQ(answer.etag, report.etag) << c.name;
  }
}

// Elsewhere the test server sends every file whole (test_server.py): what a server that ignores
// the validators does.
TEST_F(HttpFetchTest, AServerThatIgnoresTheValidatorsSendsTheWholeDocument) {
  FetchRequest request;
  request.url = server.http_url(serve("unconditional.json", "{}"));
  std::string body;
  request.body = &body;
  FetchReport report;
  std::string error;
  ASSERT_TRUE(HttpFetch(request, report, error)) << error;
  request.if_none_match = report.etag;
  request.if_modified_since = report.last_modified;
  // The request still points at this string, and a fetch appends. Without the clear, the second
  // answer would make it "{}{}".
  body.clear();
  ASSERT_TRUE(HttpFetch(request, report, error)) << error;
  EXPECT_FALSE(report.not_modified);
  EXPECT_EQ(body, "{}");
}

// --- redirects ---------------------------------------------------------------------------------

struct RedirectCase {
  const char* name;
  std::string url;
  bool followed;
};

// A refused redirect is not followed and comes out as an error with the redirect's own status,
// 302. Two lines are logged: one for the address first asked for, one for the plain address that
// was refused.
TEST_F(HttpFetchTest, RedirectsAreFollowedExceptFromHttpsToHttp) {
  std::string path = serve("target.txt", "arrived");
  std::string name = "target.txt";
  // In "http to https to http" the first hop is allowed and lands on https, and the second is
  // refused there. The rule thus looks at the scheme of the hop being left, not at the scheme the
  // caller began with.
  std::vector<RedirectCase> cases = {
      {"http 301 to http", server.http_url("/redirect-301/" + name), true},
      {"http 302 to http", server.http_url("/redirect-302/" + name), true},
      {"https 301 to https", server.https_url("/redirect-301/" + name), true},
      {"https 302 to https", server.https_url("/redirect-302/" + name), true},
      {"relative location", server.https_url("/redirect-relative/" + name), true},
      {"http to https", server.http_url("/redirect-to-https/" + name), true},
      {"http to https to http", server.http_url("/redirect-to-https/redirect-to-http/" + name), false},
      {"https to http", server.https_url("/redirect-to-http/" + name), false},
  };
  for (const RedirectCase& c : cases) {
    LogCapture log;
    Fetched f = fetch_into_memory(c.url);
    EXPECT_EQ(f.ok, c.followed) << c.name;
    if (c.followed) {
      EXPECT_EQ(f.body, "arrived") << c.name;
    } else {
      EXPECT_EQ(f.error, "The update server answered with an error (302).") << c.name;
      EXPECT_TRUE(log.has_line("HTTP 302 for " + c.url)) << c.name << "\n" << log.text();
      EXPECT_TRUE(log.has_line("not following a redirect from https to plain http: " + server.http_url("/" + name)))
          << c.name << "\n"
          << log.text();
    }
  }
}

// The 302 is the final answer here, and like other errors it must leave no file that could pass
// for a download.
TEST_F(HttpFetchTest, RedirectRefusedFromHttpsToHttpCreatesNoFile) {
  serve("target2.txt", "x");
  TempDir target;
  std::filesystem::path file = target / "target2.txt";
  std::string error;
  EXPECT_FALSE(HttpFetch(server.https_url("/redirect-to-http/target2.txt"), nullptr, &file, nullptr, nullptr, error));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Curl gives up after a limited number of redirects with error 47, too many redirects. No usable
// answer has come by then, so the user is told that the server could not be reached.
TEST_F(HttpFetchTest, EndlessRedirectsFailAsUnreachable) {
  LogCapture log;
  std::string url = server.http_url("/redirect-loop");
  Fetched f = fetch_into_memory(url);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, unreachable);
  EXPECT_TRUE(log.has_line("request failed for " + url + " (curl error 47)")) << log.text();
}

// --- every failure of the table ----------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::string url;
  std::string error;
  std::string log;  // empty: nothing is logged
};

TEST_F(HttpFetchTest, FailuresGiveTheirSentenceAndLogLine) {
  // The curl errors are 7 for a connection that failed, 60 for a certificate that could not be
  // verified and 35 for a TLS handshake that went wrong. The last two have different sentences,
  // since the user can do different things about them. The endless answer is ended by the limit on
  // bodies held in memory.
  std::vector<FailureCase> cases = {
      {"404", server.http_url("/status/404"), "The update server answered with an error (404).",
       "HTTP 404 for " + server.http_url("/status/404")},
      {"500 over https", server.https_url("/status/500"), "The update server answered with an error (500).",
       "HTTP 500 for " + server.https_url("/status/500")},
      {"403", server.http_url("/status/403"), "The update server answered with an error (403).",
       "HTTP 403 for " + server.http_url("/status/403")},
      {"missing file", server.http_url("/no-such-file"), "The update server answered with an error (404).",
       "HTTP 404 for " + server.http_url("/no-such-file")},
      {"connection refused", server.refused_url("/x"), unreachable,
       "request failed for " + server.refused_url("/x") + " (curl error 7)"},
      {"certificate from another CA", server.other_ca_url("/x"), untrusted,
       "request failed for " + server.other_ca_url("/x") + " (curl error 60)"},
      {"https to a plain http server", tls_to_plain_http(server, "/x"), insecure,
       "request failed for " + tls_to_plain_http(server, "/x") + " (curl error 35)"},
      {"not http at all", server.odd_url("/garbage"), unreachable, ""},
      {"answer that never ends", server.odd_url("/endless"), "The update server sent something unexpected.", ""},
  };
  for (const FailureCase& c : cases) {
    LogCapture log;
    std::string body;
    // The starting text shows that each failure replaces the caller's error instead of leaving it
    // or adding to it.
    std::string error = "untouched";
    EXPECT_FALSE(HttpFetch(c.url, &body, nullptr, nullptr, nullptr, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // Where a case gives no log line, only the return value and the sentence are checked.
    if (!c.log.empty()) {
      EXPECT_TRUE(log.has_line(c.log)) << c.name << "\n" << log.text();
    }
  }
}

TEST_F(HttpFetchTest, BadAddressesAreRefusedBeforeAnyRequest) {
  // Each address breaks one rule: no scheme or another scheme, no host, a single slash, a host of
  // 256 characters, a path of 2048 (the slash and 2047 letters), bytes that are not UTF-8, and a
  // space.
  std::vector<std::string> urls = {
      "",
      "latest.json",
      "ftp://127.0.0.1/latest.json",
      "file:///etc/passwd",
      "http://",
      "https:///latest.json",
      "http:/127.0.0.1/latest.json",
      "http://" + std::string(256, 'a') + "/x",
      "http://127.0.0.1/" + std::string(2047, 'p'),
      "http://127.0.0.1/\xff\xfe",
      "http://127.0.0.1/with space",
  };
  for (const std::string& url : urls) {
    LogCapture log;
    Fetched f = fetch_into_memory(url);
    EXPECT_FALSE(f.ok) << url;
    EXPECT_EQ(f.error, "Bad update address.") << url;
    // The log shows bytes that are not UTF-8 escaped ("\xff").
    EXPECT_TRUE(log.has_line("bad url: " + escape_control_characters(url))) << url;
  }
  // One character less than the refused path: the slash and 2046 letters make 2047. The 404 proves
  // that the request went out, since a refused address never gets a status.
  Fetched longest = fetch_into_memory(server.http_url("/" + std::string(2046, 'p')));
  EXPECT_EQ(longest.error, "The update server answered with an error (404).") << "2047 characters of path are fine";
}

// The server announces 1048576 bytes and hangs up after 70000. What arrived stays on disk and the
// done counter agrees with the file's size, which is what a later resume has to start from.
TEST_F(HttpFetchTest, AnswerCutShortKeepsThePartialFile) {
  TempDir target;
  std::filesystem::path file = target / "partial.zip";
  std::atomic<uint64_t> done{0}, total{0};
  std::string error;
  EXPECT_FALSE(HttpFetch(server.odd_url("/cut-body/70000"), nullptr, &file, &done, &total, error));
  EXPECT_EQ(error, "The download was interrupted.");
  EXPECT_EQ(std::filesystem::file_size(file), 70000u);
  EXPECT_EQ(done.load(), 70000u);
  EXPECT_EQ(total.load(), 1048576u);
}

// The body and length of an error answer belong to no download: the done counter stays at 0 and
// the total keeps the caller's 99.
TEST_F(HttpFetchTest, ErrorStatusCreatesNoFile) {
  TempDir target;
  std::filesystem::path file = target / "sub" / "archive.zip";
  std::atomic<uint64_t> done{0}, total{99};
  std::string error;
  EXPECT_FALSE(HttpFetch(server.http_url("/status/404"), nullptr, &file, &done, &total, error));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(done.load(), 0u);
  EXPECT_EQ(total.load(), 99u);
}

TEST_F(HttpFetchTest, FileThatCannotBeOpened) {
  std::string path = serve("blocked.txt", "x");
  TempDir target;
  write_file(target / "plain-file", "in the way");
  // The first path needs a folder where a plain file stands, so the folder cannot be made. The
  // second is itself a folder, so it cannot be opened for writing. Both must end in the same
  // sentence.
  for (const std::filesystem::path& file : {target / "plain-file" / "blocked.txt", target.path()}) {
    std::string error;
    EXPECT_FALSE(HttpFetch(server.http_url(path), nullptr, &file, nullptr, nullptr, error)) << file;
    EXPECT_EQ(error, "Could not save the download. Check the folder is not read-only.") << file;
  }
}

TEST_F(HttpFetchTest, FileThatCannotBeWritten) {
  std::string path = serve("full.bin", pattern_bytes(1000));
  // On Linux this device opens normally and then fails each write with "no space left". If writes
  // are buffered, a body as small as 1000 bytes meets the error only at the flush or close, which
  // therefore has to be checked too.
  std::filesystem::path file = "/dev/full";
  std::string error;
  EXPECT_FALSE(HttpFetch(server.http_url(path), nullptr, &file, nullptr, nullptr, error));
  EXPECT_EQ(error, "Could not save the download. Is the disk full?");
}

TEST_F(HttpFetchTest, MemoryBodiesAreBoundedButFilesAreNot) {
  // One byte more than the 8 MiB (8388608 bytes) allowed in memory. The same bytes then go to a
  // file without complaint, because that request sets no size limit.
  std::string bytes = pattern_bytes((size_t{8} << 20) + 1);
  std::string path = serve("huge.bin", bytes);
  Fetched f = fetch_into_memory(server.http_url(path));
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "The update server sent something unexpected.");
  EXPECT_LE(f.body.size(), size_t{8} << 20);

  TempDir target;
  std::filesystem::path file = target / "huge.bin";
  std::string error;
  EXPECT_TRUE(HttpFetch(server.http_url(path), nullptr, &file, nullptr, nullptr, error)) << error;
  EXPECT_EQ(std::filesystem::file_size(file), bytes.size());
}

// --- certificates ------------------------------------------------------------------------------

TEST(HttpFetchCertificates, CaFileFromEitherVariableIsHonoured) {
  TestServer& server = shared_server();
  std::string path = serve("trusted.txt", "trusted");
  for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    TrustTestCa trust(server.ca_file(), variable);
    Fetched f = fetch_into_memory(server.https_url(path));
    EXPECT_TRUE(f.ok) << variable << ": " << f.error;
  }
  TrustTestCa other(server.other_ca_file());
  EXPECT_TRUE(fetch_into_memory(server.other_ca_url(path)).ok);
  EXPECT_FALSE(fetch_into_memory(server.https_url(path)).ok) << "a CA file replaces the trust, it does not add to it";
}

TEST(HttpFetchCertificates, UnknownCaIsRefusedWithoutAnyVariable) {
  TestServer& server = shared_server();
  std::string path = serve("untrusted.txt", "x");
  // With an empty path neither variable is set, so only the trust the client has by default is
  // left, and the test CA is not part of it.
  TrustTestCa none({});
  Fetched f = fetch_into_memory(server.https_url(path));
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, untrusted);
}

// --- resuming, limits, cancelling ----------------------------------------------------------------

namespace resume {

// The counters are plain numbers here because atomics cannot be copied, and this result is
// returned by value.
struct Resumed {
  bool ok = false;
  FetchReport report;
  std::string error;
  std::string validator;
  uint64_t done = 0, total = 0;
};

// Fetches into a file through the long form of the request. A resume_from of 0 asks for the whole
// file, and a size_limit of 0 sets no limit.
Resumed fetch_file(const std::string& url, const std::filesystem::path& file, uint64_t resume_from,
                   const std::string& if_range, platform::Sha256* digest = nullptr, uint64_t size_limit = 0) {
  Resumed r;
  std::atomic<uint64_t> done{0}, total{0};
  FetchRequest request;
  request.url = url;
  request.file = &file;
  request.bytes_done = &done;
  request.bytes_total = &total;
  request.resume_from = resume_from;
  request.if_range = if_range;
  request.size_limit = size_limit;
  request.digest = digest;
  // The callback writes into r, which outlives the request that holds it, so the reference stays
  // good for the whole fetch.
  request.on_validator = [&r](const std::string& validator) { r.validator = validator; };
  r.ok = HttpFetch(request, r.report, r.error);
  r.done = done;
  r.total = total;
  return r;
}

}  // namespace resume

// The file is fetched whole once to learn its validator, then cut back to 180000 bytes as if the
// download had broken off, and continued from there.
TEST_F(HttpFetchTest, A206ContinuesTheFileAndFetchesOnlyTheRest) {
  const std::string bytes = pattern_bytes(300000);
  const std::string path = serve("resume.bin", bytes);
  TempDir target;
  const std::filesystem::path file = target / "resume.bin";
  const resume::Resumed first = resume::fetch_file(server.http_url(path), file, 0, "");
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_FALSE(first.validator.empty()) << "nginx gives an ETag";
  write_file(file, bytes.substr(0, 180000));

  platform::Sha256 digest;
  // HttpFetch adds only the bytes it receives to the digest. The caller has to hash the 180000
  // already on disk first, or the result would cover just the rest.
  ASSERT_TRUE(platform::add_file_prefix(digest, file, 180000));
  const resume::Resumed rest = resume::fetch_file(server.http_url(path), file, 180000, first.validator, &digest);
  ASSERT_TRUE(rest.ok) << rest.error;
  EXPECT_TRUE(rest.report.resumed);
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(digest.finish(), platform::sha256_file(file)) << "the prefix and the rest hash as the whole";
  // Both counters speak of the whole file: 180000 kept and 120000 fetched make 300000. A progress
  // display therefore does not jump back when a download resumes.
  EXPECT_EQ(rest.done, bytes.size());
  EXPECT_EQ(rest.total, bytes.size());
  // The fields are the path, the status, the bytes sent, the range asked for and the validator.
  // The 120000 is the proof that the first 180000 bytes did not travel again.
  const std::string line = path + "|206|120000|bytes=180000-|" + first.validator + "\n";
  access_log_with(path + "|");  // nginx writes both logs after the answer has gone
  EXPECT_NE(read_file(server.ranges_log()).find(line), std::string::npos) << read_file(server.ranges_log());
}

// In both cases the server sends the whole file instead of a 206. Adding that to the 50000 bytes
// on disk would give a file of 250000 bytes with a false start, so the fetch must begin the file
// anew.
TEST_F(HttpFetchTest, AnAnswerThatDoesNotContinueTheFileStartsItAgain) {
  const std::string bytes = pattern_bytes(200000);
  const std::string path = serve("replaced.bin", bytes);
  struct Case {
    const char* name;
    std::string url;
    std::string if_range;
  };
  const std::vector<Case> cases = {
      {"the file changed on the server", server.http_url(path), "\"5f0-30d40\""},
      {"a server that ignores ranges", server.http_url("/no-ranges" + path), ""},
  };
  for (const Case& c : cases) {
    TempDir target;
    const std::filesystem::path file = target / "replaced.bin";
    write_file(file, std::string(50000, 'x'));
    platform::Sha256 digest;
    // These five bytes stand for the hash of the old partial file. The digest can match the
    // finished file only if the fetch resets it before it adds the new bytes.
    digest.add("stale", 5);
    const resume::Resumed r = resume::fetch_file(c.url, file, 50000, c.if_range, &digest);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_FALSE(r.report.resumed) << c.name;
    EXPECT_EQ(read_file(file), bytes) << c.name;
    EXPECT_EQ(digest.finish(), platform::sha256_file(file)) << c.name << ": the digest starts again with the file";
    EXPECT_EQ(r.done, bytes.size()) << c.name;
  }
}

// The file is already complete: its last byte has offset 999, so asking from 1000 on leaves
// nothing to send and the server answers 416. A caller must recognise a complete file itself
// instead of resuming it.
TEST_F(HttpFetchTest, ARangeBeyondTheEndIsAnError) {
  const std::string path = serve("short-range.bin", pattern_bytes(1000));
  TempDir target;
  const std::filesystem::path file = target / "short-range.bin";
  write_file(file, pattern_bytes(1000));
  LogCapture log;
  const resume::Resumed r = resume::fetch_file(server.http_url(path), file, 1000, "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.report.failure, FetchFailure::Status);
  EXPECT_EQ(r.report.status, 416);
  EXPECT_EQ(r.error, "The update server answered with an error (416).");
}

// --- exact ranges ------------------------------------------------------------------------------

struct Ranged {
  bool ok = false;
  FetchReport report;
  std::string body, error;
  uint64_t counted = 0;  // what on_bytes was told
};

// Unlike a resume, an exact range goes into memory and must be answered with just those bytes. A
// whole file sent in its place is a failure, not a new start.
Ranged fetch_range(const std::string& url, ByteRange range, const std::string& if_range) {
  Ranged r;
  FetchRequest request;
  request.url = url;
  request.body = &r.body;
  request.exact_range = range;
  request.if_range = if_range;
  request.on_bytes = [&r](size_t size) { r.counted += size; };
  r.ok = HttpFetch(request, r.report, r.error);
  return r;
}

TEST_F(HttpFetchTest, AnExactRangeTakesOnlyA206OfThatRange) {
  const std::string bytes = pattern_bytes(100000);
  const std::string path = serve("ranged.bin", bytes);
  // Both ends of a range are included, so {0, 0} asks for a single byte. It is fetched only for
  // the validator that comes with it.
  const std::string validator = fetch_range(server.http_url(path), {0, 0}, "").report.validator;
  ASSERT_FALSE(validator.empty()) << "nginx gives an ETag";
  // From 40000 to 40999 with both ends included makes 1000 bytes, the number that the body, the
  // on_bytes count and the log line must show.
  const ByteRange asked{40000, 40999};
  struct Case {
    const char* name;
    std::string url;
    std::string if_range;
    FetchFailure failure;
  };
  // NotRanged means that the server did not answer with a range at all, BadRange that it sent
  // another one than asked for, and Interrupted that the right range broke off early.
  const std::vector<Case> cases = {
      {"the range, guarded", server.http_url(path), validator, FetchFailure::None},
      {"the range over https", server.https_url(path), "", FetchFailure::None},
      {"through a redirect", server.http_url("/redirect-302" + path), validator, FetchFailure::None},
      {"the archive replaced since", server.http_url(path), "\"5f0-30d40\"", FetchFailure::NotRanged},
      {"a server that ignores ranges", server.http_url("/no-ranges" + path), "", FetchFailure::NotRanged},
      {"another range than asked", server.odd_url("/wrong-range" + path), "", FetchFailure::BadRange},
      {"the connection dropped", server.odd_url("/cut-range/300" + path), "", FetchFailure::Interrupted},
  };
  for (const Case& c : cases) {
    const Ranged r = fetch_range(c.url, asked, c.if_range);
    EXPECT_EQ(r.ok, c.failure == FetchFailure::None) << c.name << ": " << r.error;
    EXPECT_EQ(r.report.failure, c.failure) << c.name;
    if (c.failure == FetchFailure::None) {
      EXPECT_EQ(r.body, bytes.substr(asked.first, asked.size())) << c.name;
      EXPECT_EQ(r.counted, asked.size()) << c.name;
    } else {
      // A wrong answer must not leave as many bytes as were asked for, or a caller that looked
      // only at the length could take them for the range.
      EXPECT_LT(r.body.size(), asked.size()) << c.name << ": nothing of a wrong answer passes as the range";
    }
    if (c.failure == FetchFailure::NotRanged || c.failure == FetchFailure::BadRange) {
      EXPECT_EQ(r.error, "The update server sent something unexpected.") << c.name;
    }
    if (c.failure == FetchFailure::Interrupted) {
      EXPECT_EQ(r.error, "The download was interrupted.") << c.name;
    }
  }
  access_log_with("/redirect-302" + path + "|");
  const std::string line = path + "|206|1000|bytes=40000-40999|" + validator + "\n";
  EXPECT_NE(read_file(server.ranges_log()).find(line), std::string::npos) << read_file(server.ranges_log());
}

TEST_F(HttpFetchTest, AnExactRangeIsNotBoundByTheMemoryLimit) {
  // A member may be larger than any manifest; the range itself is the limit.
  const std::string bytes = pattern_bytes(9 << 20);
  const std::string path = serve("large-member.bin", bytes);
  // The range leaves out the first byte, so it is a true part of the file: 9437183 bytes, still
  // above the 8388608 allowed for other bodies in memory.
  const Ranged r = fetch_range(server.http_url(path), {1, bytes.size() - 1}, "");
  ASSERT_TRUE(r.ok) << r.error;
  // The comparison is made inside EXPECT_TRUE so that a failure does not print two strings of nine
  // megabytes.
  EXPECT_TRUE(r.body == bytes.substr(1));
}

TEST_F(HttpFetchTest, SizeLimitsStopTheDownload) {
  const std::string path = serve("limited.bin", pattern_bytes(100000));
  struct Case {
    const char* name;
    std::string url;
    uint64_t limit;
  };
  // The first answer announces 100000 bytes, one more than allowed, and can be refused by its
  // length. The other two have to be counted as they arrive and stopped on the way.
  const std::vector<Case> cases = {
      {"announced length over the limit", server.http_url(path), 99999},
      {"chunked answer over the limit", server.http_url("/chunked" + path), 70000},
      {"endless answer", server.odd_url("/endless"), 1 << 20},
  };
  for (const Case& c : cases) {
    TempDir target;
    const std::filesystem::path file = target / "limited.bin";
    LogCapture log;
    const resume::Resumed r = resume::fetch_file(c.url, file, 0, "", nullptr, c.limit);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.report.failure, FetchFailure::TooLarge) << c.name;
    EXPECT_EQ(r.error, "The update server sent something unexpected.") << c.name;
    EXPECT_TRUE(
        log.has_line("download larger than expected: " + c.url + " (over " + std::to_string(c.limit) + " bytes)"))
        << c.name << "\n"
        << log.text();
    // A download refused by its announced length may have created no file. The error code keeps
    // file_size from throwing then, and a missing file counts as size 0.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    EXPECT_LE(ec ? 0 : size, c.limit) << c.name;
  }
  TempDir target;
  const std::filesystem::path file = target / "exact.bin";
  // The limit is inclusive: 100000 bytes pass a limit of 100000, where 99999 failed above.
  EXPECT_TRUE(resume::fetch_file(server.http_url(path), file, 0, "", nullptr, 100000).ok) << "the limit itself is fine";

  LogCapture log;
  // The limit for memory applies without being asked for and has a log line of its own, so the log
  // tells which of the two limits was met.
  EXPECT_FALSE(fetch_into_memory(server.odd_url("/endless")).ok);
  EXPECT_TRUE(log.has_line("answer too large for memory: " + server.odd_url("/endless") + " (over 8388608 bytes)"))
      << log.text();
}

// The caller weighs the announced length (against the free space) before any byte is written.
TEST_F(HttpFetchTest, TheAnnouncedLengthCanBeRefusedBeforeTheBody) {
  TempDir target;
  const std::filesystem::path file = target / "refused.bin";
  std::vector<uint64_t> offered;
  FetchRequest request;
  // Five billion does not fit into 32 bits, so a length cut short anywhere on its way to the
  // callback would show in the check below.
  request.url = server.odd_url("/length/5000000000");
  request.file = &file;
  request.accept_length = [&](uint64_t coming) {
    offered.push_back(coming);
    return false;
  };
  FetchReport report;
  // When the callback refuses, HttpFetch leaves the error text alone, so the caller can put its
  // own reason there.
  std::string error = "for the caller";
  EXPECT_FALSE(HttpFetch(request, report, error));
  EXPECT_EQ(report.failure, FetchFailure::Refused);
  EXPECT_EQ(error, "for the caller");
  // The whole list is compared, which also shows that the callback was asked exactly once.
  EXPECT_EQ(offered, std::vector<uint64_t>{5000000000u});
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The two addresses wait at different points, one before any header and one after 4000 bytes of
// body. A cancel has to break into both.
TEST_F(HttpFetchTest, ACancelEndsAWaitingFetchAtOnce) {
  for (const std::string& url : {server.odd_url("/stall-headers"), server.odd_url("/stall-body/4000")}) {
    TempDir target;
    const std::filesystem::path file = target / "cancelled.bin";
    FetchCancel cancel;
    FetchRequest request;
    request.url = url;
    request.file = &file;
    request.cancel = &cancel;
    // The cancel comes from another thread while HttpFetch blocks this one. The 300 ms give the
    // request time to reach its wait.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel.fire();
    });
    FetchReport report;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpFetch(request, report, error)) << url;
    // The thread uses the cancel object of this round, so it must be joined before the round ends.
    // The check above is an EXPECT, which lets the test reach this line even when it fails.
    closer.join();
    // Five seconds are far below the 30 seconds after which a stalled answer fails by itself, so a
    // pass means that the cancel ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << url;
    EXPECT_EQ(report.failure, FetchFailure::Cancelled) << url;
    EXPECT_EQ(error, "Stopped because the launcher is closing.") << url;
    if (url.find("stall-body") != std::string::npos) {
      // A cancel keeps the partial file, as a broken connection does.
      EXPECT_EQ(std::filesystem::file_size(file), 4000u);
    }
    // Once fired, it stays so: the next fetch does not start.
    EXPECT_FALSE(HttpFetch(request, report, error));
    EXPECT_EQ(report.failure, FetchFailure::Cancelled);
  }
}

TEST_F(HttpFetchTest, AnUntrustedCertificateLogsTheClientsOwnWords) {
  LogCapture log;
  const std::string url = server.other_ca_url("/x");
  Fetched f = fetch_into_memory(url);
  EXPECT_FALSE(f.ok);
  EXPECT_TRUE(log.has_line("request failed for " + url + " (curl error 60)")) << log.text();
  // A second, indented line carries curl's own explanation. Only its beginning is compared,
  // because the reason after the colon comes from the TLS library and can differ between systems.
  EXPECT_NE(log.text().find("  curl error 60: SSL certificate problem: "), std::string::npos) << log.text();
}

}  // namespace
}  // namespace orvale::test
