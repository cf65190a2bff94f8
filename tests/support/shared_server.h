#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace orvale::test {

// One server per test program, serving served_root(); started on first use.
TestServer& shared_server();
const std::filesystem::path& served_root();

// Puts a file under the served root and gives its path on the server ("/name").
std::string serve(const std::string& name, std::string_view bytes);

// The launcher log of this test program, opened once in a temp folder.
class LogCapture {
 public:
  LogCapture();
  std::string text() const;  // what was logged since construction
  bool has_line(const std::string& message) const;

 private:
  uintmax_t start_;
};

// The shared server's TestServer::access_log_with.
std::string access_log_with(const std::string& needle);

// Same bytes every run: a reproducible body of any size.
std::string pattern_bytes(size_t size);

}  // namespace orvale::test
