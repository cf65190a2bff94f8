#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "support/script_child.h"
#include "support/temp_dir.h"

namespace orvale::test {

// A real update server on 127.0.0.1: nginx over HTTP and HTTPS (certificates from a CA made at
// start), a second HTTPS port whose certificate comes from another CA, a small server for stalled,
// garbage and endless answers, and a port where nothing listens. The locations are listed in
// test_server.py. Stopped by the destructor.
class TestServer {
 public:
  TestServer() = default;
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Serves root_dir; false (with the reason on stderr) when the server did not come up. Sets
  // no_proxy for 127.0.0.1 and localhost in this process.
  bool start(const std::filesystem::path& root_dir);
  void stop();

  // path starts with "/".
  std::string http_url(std::string_view path) const;
  std::string https_url(std::string_view path) const;  // https://localhost:PORT
  std::string other_ca_url(std::string_view path) const;
  std::string odd_url(std::string_view path) const;  // the stall/garbage/endless server
  std::string refused_url(std::string_view path) const;

  // One line per request: uri|user agent|Cache-Control|Pragma|Accept.
  std::filesystem::path access_log() const { return work_ / "access.log"; }
  // nginx logs a request after its answer has gone out: waits (up to 5 s) until the access log
  // holds `needle` at or after byte `from`, and returns the log.
  std::string access_log_with(const std::string& needle, size_t from = 0) const;
  // One line per request: uri|status|body bytes sent|Range|If-Range.
  std::filesystem::path ranges_log() const { return work_ / "ranges.log"; }
  // One line per request: uri|status|body bytes sent|If-None-Match|If-Modified-Since.
  std::filesystem::path validators_log() const { return work_ / "validators.log"; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& other_ca_file() const { return other_ca_file_; }

  static std::filesystem::path script();

 private:
  TempDir work_;
  ScriptChild script_;  // closing its standard input stops the server
  int http_port_ = 0, https_port_ = 0, other_ca_port_ = 0, odd_port_ = 0, refused_port_ = 0;
  std::filesystem::path ca_file_, other_ca_file_;
};

}  // namespace orvale::test
