// Stalled answers end only through the 30-second stall limit, so these run in the slow set. Both
// stalls run at once to pay that wait a single time.
#include <gtest/gtest.h>

#include <thread>

#include "net/http_fetch.h"
#include "support/shared_server.h"

namespace orvale::test {
namespace {

TEST(HttpFetchStall, StallsFailAndKeepWhatArrived) {
  TestServer& server = shared_server();
  LogCapture log;

  std::string silent_url = server.odd_url("/stall-headers");
  std::string silent_error;
  bool silent_ok = true;
  std::thread silent([&] {
    std::string body;
    silent_ok = HttpFetch(silent_url, &body, nullptr, nullptr, nullptr, silent_error);
  });

  TempDir target;
  std::filesystem::path file = target / "stalled.zip";
  std::atomic<uint64_t> done{0}, total{0};
  std::string error;
  auto started = std::chrono::steady_clock::now();
  bool ok = HttpFetch(server.odd_url("/stall-body/5000"), nullptr, &file, &done, &total, error);
  auto waited = std::chrono::steady_clock::now() - started;
  silent.join();

  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "The download was interrupted.");
  EXPECT_EQ(std::filesystem::file_size(file), 5000u);
  EXPECT_EQ(done.load(), 5000u);
  EXPECT_EQ(total.load(), 1048576u);
  EXPECT_GE(waited, std::chrono::seconds(29));

  EXPECT_FALSE(silent_ok);
  EXPECT_EQ(silent_error, "Could not reach the update server. Check your internet connection.");
  EXPECT_TRUE(log.has_line("request failed for " + silent_url + " (curl error 28)")) << log.text();
}

}  // namespace
}  // namespace orvale::test
