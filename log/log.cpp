#include "log/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "core/hex_text.h"
#include "core/text.h"
#include "platform/local_time.h"
#include "platform/own_file.h"

namespace orvale {

namespace {

// A file over this size is started afresh at the next start; within a run it grows freely.
constexpr uintmax_t log_size_limit = 262144;

struct LauncherLog {
  std::mutex lock;
  platform::OwnFile file;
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
  log.file.reset();
  // Never through a link planted at its name; text, so the file has the platform's line ends.
  int error = 0;
  log.file = platform::open_own_file(log_file, truncate ? 0 : platform::keep_whole_file, error, true);
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  uint32_t code = 0;
  for (size_t i = 0, length; i < text.size(); i += length) {
    length = utf8_sequence_at(text, i, code);
    if (length == 0) {  // not UTF-8: the byte itself, so the line stays valid text
      const auto byte = static_cast<unsigned char>(text[i]);
      out += "\\x";
      append_hex_byte(out, byte);
      length = 1;
    } else if (!is_hidden_control(code)) {
      out.append(text, i, length);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x80) {
      out += "\\x";
      append_hex_byte(out, static_cast<unsigned char>(code));
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += lower_hex_digits[(code >> shift) & 0x0F];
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
  if (std::FILE* file = log.file.get()) {
    std::fprintf(file, "%s  ", stamp);
    std::fwrite(message.data(), 1, message.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
    std::clearerr(file);  // a failed write must not silence the lines after it
  }
  // A closed standard output (piped into `head`) fails here quietly; the file and the run go on.
  std::printf("%s  %s\n", stamp, message.c_str());
  std::fflush(stdout);
}

}  // namespace orvale
