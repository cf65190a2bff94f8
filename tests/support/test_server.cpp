/*
 * Starts test_server.py, learns its ports and CA files from the JSON on its first output line, and
 * builds the URLs from them. The ports are 0 until start() succeeds, so URLs are to be asked for
 * after it. The script writes into the work folder, where the access log is polled.
 */
#include "support/test_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

namespace orvale::test {

namespace {

std::string url(const char* scheme_host, int port, std::string_view path) {
  return std::string(scheme_host) + ":" + std::to_string(port) + std::string(path);
}

}  // namespace

std::string TestServer::access_log_with(const std::string& needle, size_t from) const {
  std::string log;
  // 250 tries 20 ms apart make the 5 s. When they run out the log comes back as it stands, so the
  // caller still has to look for the needle. A `from` past the end of the log finds nothing and
  // waits on.
  for (int i = 0; i < 250; ++i) {
    log = read_file(access_log());
    if (log.find(needle, from) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return log;
}

std::filesystem::path TestServer::script() {
  return std::filesystem::path(__FILE__).parent_path() / "test_server.py";
}

bool TestServer::start(const std::filesystem::path& root_dir) {
  stop();
  // A proxy from the machine's environment must not stand between a test and this server.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  const std::string line = script_.start(
      {script().string(), "--root", root_dir.string(), "--work", work_.path().string(), "--until-stdin-closes"});
  // A script that could not start gives an empty line, which parses to a non-object and takes the
  // failure branch instead of throwing.
  nlohmann::json info = nlohmann::json::parse(line, nullptr, false);
  if (!info.is_object()) {
    std::fprintf(stderr, "test server did not come up: %s\n", line.c_str());
    stop();
    return false;
  }
  // A missing key leaves 0 or an empty path.
  http_port_ = info.value("http_port", 0);
  https_port_ = info.value("https_port", 0);
  other_ca_port_ = info.value("other_ca_port", 0);
  odd_port_ = info.value("stall_port", 0);
  refused_port_ = info.value("refused_port", 0);
  ca_file_ = info.value("ca_file", std::string());
  other_ca_file_ = info.value("other_ca_file", std::string());
  return true;
}

void TestServer::stop() { script_.stop(); }

TestServer::~TestServer() { stop(); }

std::string TestServer::http_url(std::string_view path) const { return url("http://127.0.0.1", http_port_, path); }
std::string TestServer::https_url(std::string_view path) const { return url("https://localhost", https_port_, path); }
std::string TestServer::other_ca_url(std::string_view path) const {
  return url("https://localhost", other_ca_port_, path);
}
std::string TestServer::odd_url(std::string_view path) const { return url("http://127.0.0.1", odd_port_, path); }
std::string TestServer::refused_url(std::string_view path) const {
  return url("http://127.0.0.1", refused_port_, path);
}

}  // namespace orvale::test
