// The log file: where it goes, when it starts afresh, the line format, and lines from many threads.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <thread>

#include "core/launcher_paths.h"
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
// forge a second line nor cut this one, a terminal escape or a bidirectional control must not
// change what the reader sees, in the file and on standard output alike.
TEST(Log, ControlCharactersAreWrittenEscaped) {
  struct Case {
    std::string message, written;
  } cases[] = {
      {"checking 1.2.0\n2099-01-01 00:00:00  installed game 6.6.6",
       "checking 1.2.0\\n2099-01-01 00:00:00  installed game 6.6.6"},
      {std::string("version 1\0rest", 14), "version 1\\x00rest"},
      {"a\rb\tc\x1b[31md\x7f", "a\\rb\\tc\\x1b[31md\\x7f"},
      {"caf\xC3\xA9 \\ path\\to", "caf\xC3\xA9 \\ path\\to"},  // UTF-8 and backslashes as they are
      // C1 controls: U+009B is a terminal's CSI, U+0085 a line break to some readers.
      {"a\xC2\x9B"
       "31mb\xC2\x85"
       "c\xC2\x80\xC2\x9F\xC2\xA0",
       "a\\u009b31mb\\u0085c\\u0080\\u009f\xC2\xA0"},
      // Bidirectional controls reorder what follows them: "1.2.0<RLO>piz.exe" reads "1.2.0exe.zip".
      {"1.2.0\xE2\x80\xAEpiz.exe", "1.2.0\\u202epiz.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
       "\\u202a\\u202d\\u2066\\u2069\\u200f\\u061c"},
      {"\xE2\x80\xB0\xE2\x81\xB0", "\xE2\x80\xB0\xE2\x81\xB0"},  // their neighbours stay
      // Bytes that are not UTF-8, one escape each: a stray byte, an overlong "/", a cut sequence,
      // a surrogate, and a value past U+10FFFF.
      {"v\xFF\xFE", "v\\xff\\xfe"},
      {"\xC0\xAF..", "\\xc0\\xaf.."},
      {"end\xE2\x80", "end\\xe2\\x80"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80\xF0\x9F\x98\x80", "\\xf4\\x90\\x80\\x80\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path log_file = dir / log_file_name;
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
  fs::path log_file = log_file_path(dir.path());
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
  fs::path log_file = log_file_path(dir.path());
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
  fs::path log_file = log_file_path(dir.path());
  write_file(log_file, std::string(262145, 'o'));
  open_and_log(log_file, "fresh");
  std::string content = read_file(log_file);
  EXPECT_EQ(content.size(), 19 + 2 + 5 + 1u) << content.substr(0, 40);
  EXPECT_TRUE(content.ends_with("  fresh\n"));
}

TEST(Log, UnopenableFileStillEchoes) {
  TempDir dir;
  write_file(updates_folder_path(dir.path()), "a file where the folder should be");
  fs::path log_file = log_file_path(dir.path());
  std::string echoed = open_and_log(log_file, "console only");
  std::string stamp, message;
  EXPECT_TRUE(split_stamped(echoed, stamp, message) && message == "console only\n") << echoed;
  EXPECT_FALSE(fs::exists(log_file));
  EXPECT_EQ(read_file(updates_folder_path(dir.path())), "a file where the folder should be");
}

// Something planted at the log's name (another user with a way into the folder, a launcher folder
// unpacked from someone's archive) must not turn the log into a write on another file.
TEST(Log, APlantedLinkIsReplacedNeverWrittenThrough) {
  for (const bool symbolic : {true, false}) {
    TempDir dir;
    const fs::path victim = dir / "victim.txt", log_file = log_file_path(dir.path());
    write_file(victim, std::string(300000, 'v'));  // over the limit: a truncating open would empty it
    fs::create_directories(log_file.parent_path());
    if (symbolic) {
      fs::create_symlink(victim, log_file);
    } else {
      fs::create_hard_link(victim, log_file);
    }
    const std::string echoed = open_and_log(log_file, "not in the victim");
    EXPECT_EQ(read_file(victim), std::string(300000, 'v')) << (symbolic ? "symbolic" : "hard") << " link";
    EXPECT_FALSE(fs::is_symlink(log_file));
    EXPECT_EQ(fs::hard_link_count(log_file), 1u);
    EXPECT_EQ(read_file(log_file), echoed);
  }
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
  TempDir dir;
  fs::path log_file = dir / log_file_name;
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
