// The log file: where it goes, when it starts afresh, the line format, and lines from many threads.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <thread>

#include "log/log.h"
#include "platform/local_time.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string stamp_now() {
  const std::tm local = platform::local_time(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

// Splits "YYYY-MM-DD HH:MM:SS  message" into its stamp and message; false when the shape differs.
bool split_stamped(const std::string& line, std::string& stamp, std::string& message) {
  const std::string_view shape = "dddd-dd-dd dd:dd:dd  ";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  stamp = line.substr(0, 19);
  message = line.substr(shape.size());
  return true;
}

// Writes `message` after opening the log at `log_file`; returns what reached standard output.
std::string open_and_log(const fs::path& log_file, std::string_view message) {
  ::testing::internal::CaptureStdout();
  open_log(log_file);
  log_line(message);
  return ::testing::internal::GetCapturedStdout();
}

// Parts of a line come from servers (a version, a URL): a line break or a NUL in them must neither
// forge a second line nor cut this one, in the file and on standard output alike.
TEST(Log, ControlCharactersAreWrittenEscaped) {
  struct Case {
    std::string message, written;
  } cases[] = {
      {"checking 1.2.0\n2099-01-01 00:00:00  installed game 6.6.6", "checking 1.2.0\\n2099-01-01 00:00:00  installed game 6.6.6"},
      {std::string("version 1\0rest", 14), "version 1\\x00rest"},
      {"a\rb\tc\x1b[31md\x7f", "a\\rb\\tc\\x1b[31md\\x7f"},
      {"caf\xC3\xA9 \\ path\\to", "caf\xC3\xA9 \\ path\\to"},  // UTF-8 and backslashes as they are
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path log_file = dir / "launcher.log";
    const std::string echoed = open_and_log(log_file, c.message);
    for (const std::string& text : {read_file(log_file), echoed}) {
      const std::vector<std::string> lines = lines_of(text);
      ASSERT_EQ(lines.size(), 1u) << text;
      std::string stamp, message;
      ASSERT_TRUE(split_stamped(lines[0], stamp, message)) << lines[0];
      EXPECT_EQ(message, c.written);
    }
  }
}

TEST(Log, CreatesTheFolderAndStampsEachLine) {
  TempDir dir;
  fs::path log_file = dir / "updates" / "launcher.log";
  std::string before = stamp_now();
  std::string echoed = open_and_log(log_file, "first line");
  std::string after = stamp_now();

  std::string content = read_file(log_file);
  std::string stamp, message;
  ASSERT_TRUE(split_stamped(content, stamp, message)) << content;
  EXPECT_EQ(message, "first line\n");
  // Local time of the call, in the same strftime form.
  EXPECT_LE(before, stamp);
  EXPECT_GE(after, stamp);
  EXPECT_EQ(echoed, content);
}

TEST(Log, KeepsAFileOfExactlyTheLimit) {
  TempDir dir;
  fs::path log_file = dir / "updates" / "launcher.log";
  std::string old(262144, 'o');
  write_file(log_file, old);
  open_and_log(log_file, "appended");
  std::string content = read_file(log_file);
  ASSERT_GT(content.size(), old.size());
  EXPECT_EQ(content.substr(0, old.size()), old);
  EXPECT_TRUE(content.ends_with("  appended\n"));
}

TEST(Log, StartsAfreshWhenOverTheLimit) {
  TempDir dir;
  fs::path log_file = dir / "updates" / "launcher.log";
  write_file(log_file, std::string(262145, 'o'));
  open_and_log(log_file, "fresh");
  std::string content = read_file(log_file);
  EXPECT_EQ(content.size(), 19 + 2 + 5 + 1u) << content.substr(0, 40);
  EXPECT_TRUE(content.ends_with("  fresh\n"));
}

TEST(Log, UnopenableFileStillEchoes) {
  TempDir dir;
  write_file(dir / "updates", "a file where the folder should be");
  fs::path log_file = dir / "updates" / "launcher.log";
  std::string echoed = open_and_log(log_file, "console only");
  std::string stamp, message;
  EXPECT_TRUE(split_stamped(echoed, stamp, message) && message == "console only\n") << echoed;
  EXPECT_FALSE(fs::exists(log_file));
  EXPECT_EQ(read_file(dir / "updates"), "a file where the folder should be");
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  fs::path log_file = dir / "launcher.log";
  ::testing::internal::CaptureStdout();
  open_log(log_file);
  constexpr int threads = 4, lines_per_thread = 400;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      // Long lines make a torn write likely if the lock were missing.
      for (int i = 0; i < lines_per_thread; ++i)
        log_line("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(300, static_cast<char>('a' + t)));
    });
  for (auto& worker : workers) worker.join();
  std::string echoed = ::testing::internal::GetCapturedStdout();

  for (const std::string& text : {read_file(log_file), echoed}) {
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), size_t{threads * lines_per_thread});
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
      std::string stamp, message;
      ASSERT_TRUE(split_stamped(line, stamp, message)) << line.substr(0, 60);
      int t = 0, i = 0;
      char filler[301] = {};
      ASSERT_EQ(std::sscanf(message.c_str(), "thread %d line %d %300s", &t, &i, filler), 3) << message.substr(0, 40);
      ASSERT_TRUE(t >= 0 && t < threads);
      EXPECT_EQ(i, next[t]++);  // each thread's lines in its own order
      EXPECT_EQ(message, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                             std::string(300, static_cast<char>('a' + t)));
    }
  }
  // The file and the console saw the same order.
  EXPECT_EQ(read_file(log_file), echoed);
}

}  // namespace
}  // namespace orvale::test
