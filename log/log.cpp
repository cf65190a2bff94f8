#include "log/log.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/local_time.h"

namespace orvale {

namespace {

// A file over this size is started afresh at the next start; within a run it grows freely.
constexpr uintmax_t log_size_limit = 262144;

struct LauncherLog {
  std::mutex lock;
  std::ofstream file;
};

LauncherLog& the_log() {
  static LauncherLog log;
  return log;
}

}  // namespace

void open_log(const std::filesystem::path& log_file) {
  LauncherLog& log = the_log();
  std::lock_guard<std::mutex> guard(log.lock);
  std::error_code ec;
  std::filesystem::create_directories(log_file.parent_path(), ec);
  uintmax_t size = std::filesystem::file_size(log_file, ec);
  bool truncate = !ec && size > log_size_limit;
  if (log.file.is_open()) log.file.close();
  log.file.open(log_file, truncate ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

void log_line(std::string_view raw_message) {
  // Parts of a line come from servers and archives: a line break or a NUL in them must not forge
  // or cut a line.
  const std::string message = escape_control_characters(raw_message);
  LauncherLog& log = the_log();
  std::lock_guard<std::mutex> guard(log.lock);
  char stamp[32];
  const std::tm local = platform::local_time(std::time(nullptr));
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) stamp[0] = '\0';
  if (log.file.is_open()) {
    log.file << stamp << "  ";
    log.file.write(message.data(), static_cast<std::streamsize>(message.size()));
    log.file << '\n';
    log.file.flush();
    log.file.clear();  // a failed write must not silence the lines after it
  }
  // A closed standard output (piped into `head`) fails here quietly; the file and the run go on.
  std::printf("%s  %s\n", stamp, message.c_str());
  std::fflush(stdout);
}

}  // namespace orvale
