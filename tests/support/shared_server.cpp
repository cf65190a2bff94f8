/*
 * Keeps one server and one log per test program in function-local statics, made on first use. A
 * LogCapture notes the log's size when constructed and later shows only what follows, so tests
 * share the log without clearing it.
 */
#include "support/shared_server.h"
#include "core/launcher_paths.h"

#include <gtest/gtest.h>


#include "log/log.h"

namespace orvale::test {

namespace {

struct ServedFiles {
  // Declared before the server, so it is destroyed after it and the served files outlast the
  // server.
  TempDir root;
  TestServer server;
  ServedFiles() {
    if (!server.start(root.path())) std::abort();
  }
};

ServedFiles& served() {
  static ServedFiles files;
  return files;
}

const std::filesystem::path& log_path() {
  static TempDir folder;
  static std::filesystem::path path = [] {
    std::filesystem::path file = log_file_path(folder.path());
    open_log(file);
    return file;
  }();
  return path;
}

uintmax_t log_size() {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(log_path(), ec);
  return ec ? 0 : size;
}

}  // namespace

TestServer& shared_server() { return served().server; }
const std::filesystem::path& served_root() { return served().root.path(); }

std::string serve(const std::string& name, std::string_view bytes) {
  write_file(served_root() / name, bytes);
  return "/" + name;
}

LogCapture::LogCapture() : start_(log_size()) {}

std::string LogCapture::text() const { return read_file(log_path()).substr(start_); }

bool LogCapture::has_line(const std::string& message) const {
  // The two leading spaces and the newline tie the message to the end of a log line; a mere
  // beginning of a longer message does not match.
  return text().find("  " + message + "\n") != std::string::npos;
}

std::string access_log_with(const std::string& needle) { return shared_server().access_log_with(needle); }

std::string pattern_bytes(size_t size) {
  std::string bytes(size, '\0');
  // Xorshift state: any fixed seed but zero, from which it would give only zero bytes.
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace orvale::test
