// The files of the updates folder and its lock, against whatever was planted at their names: the
// write lands in a file of the launcher's own, never in what a link leads to.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "platform/file_lock.h"
#include "platform/own_file.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

const std::string victim_bytes = "someone else's file\n";

struct Planted {
  const char* name;
  void (*plant)(const fs::path& at, const fs::path& victim);
  bool opens;  // false: the open fails and leaves what is there
};

void PrintTo(const Planted& c, std::ostream* out) { *out << c.name; }

const Planted planted_cases[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}, true},
    {"symbolic_link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }, true},
    // O_CREAT through a dangling link would make the file it names.
    {"dangling_link",
     [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim.string() + ".new", at); }, true},
    {"hard_link", [](const fs::path& at, const fs::path& victim) { fs::create_hard_link(victim, at); }, true},
    {"link_to_a_folder",
     [](const fs::path& at, const fs::path& victim) { fs::create_directory_symlink(victim.parent_path(), at); }, true},
    // Opening a FIFO for writing waits for a reader; it must fail at once instead.
    {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }, false},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
};

class OwnFilePlanted : public ::testing::TestWithParam<Planted> {};

TEST_P(OwnFilePlanted, NeverWritesWhatALinkLeadsTo) {
  TempDir dir;
  const fs::path victim = dir / "outside" / "victim.txt", name = log_file_path(dir.path());
  write_file(victim, victim_bytes);
  fs::create_directories(name.parent_path());
  GetParam().plant(name, victim);
  for (const uint64_t keep : {uint64_t{0}, platform::keep_whole_file}) {
    int error = 0;
    platform::OwnFile file = platform::open_own_file(name, keep, error);
    ASSERT_EQ(static_cast<bool>(file), GetParam().opens) << "error " << error;
    if (file) {
      ASSERT_EQ(std::fputs("mine\n", file.get()), 1);
      ASSERT_EQ(std::fclose(file.release()), 0);
      EXPECT_FALSE(fs::is_symlink(name));
      EXPECT_EQ(fs::hard_link_count(name), 1u);
      EXPECT_EQ(read_file(name), keep == 0 ? "mine\n" : "mine\nmine\n");
    }
  }
  EXPECT_EQ(read_file(victim), victim_bytes);
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  EXPECT_FALSE(fs::exists(victim.string() + ".new"));
  EXPECT_EQ(std::distance(fs::directory_iterator(victim.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Platform, OwnFilePlanted, ::testing::ValuesIn(planted_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(OwnFile, KeepsTheBytesAskedForAndWritesAtTheEnd) {
  TempDir dir;
  const fs::path name = dir / "game-1.2.0.zip";
  for (const auto& [keep, expected] : std::vector<std::pair<uint64_t, std::string>>{
           {0, "+"}, {3, "012+"}, {10, "0123456789+"}, {platform::keep_whole_file, "0123456789+"}}) {
    write_file(name, "0123456789");
    int error = 0;
    platform::OwnFile file = platform::open_own_file(name, keep, error);
    ASSERT_TRUE(file) << error;
    std::fputc('+', file.get());
    file.reset();
    EXPECT_EQ(read_file(name), expected) << keep;
  }
}

// The lock file is its owner's alone: anyone else who could open it could hold a shared lock on it
// for ever. One an earlier launcher made for everyone is put right; a planted link is not followed.
TEST(FileLock, TheLockFileIsForItsOwnerAlone) {
  TempDir dir;
  const fs::path lock_file = dir / update_lock_name, victim = dir / "victim.txt";
  {
    platform::FileLock lock;
    ASSERT_EQ(lock.try_lock(lock_file), platform::FileLock::Result::Acquired);
    EXPECT_EQ(fs::status(lock_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::permissions(lock_file, fs::perms(0644));
  struct stat legacy {};
  ASSERT_EQ(stat(lock_file.c_str(), &legacy), 0);
  {
    platform::FileLock lock;
    ASSERT_EQ(lock.try_lock(lock_file), platform::FileLock::Result::Acquired);
    struct stat st {};
    ASSERT_EQ(stat(lock_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A file others may have opened while it was readable is not the one locked from now on.
    EXPECT_NE(st.st_ino, legacy.st_ino);
    platform::FileLock second;
    EXPECT_EQ(second.try_lock(lock_file), platform::FileLock::Result::Held);
  }

  fs::remove(lock_file);
  write_file(victim, victim_bytes);
  fs::permissions(victim, fs::perms(0644));
  fs::create_symlink(victim, lock_file);
  platform::FileLock lock;
  ASSERT_EQ(lock.try_lock(lock_file), platform::FileLock::Result::Acquired);
  EXPECT_FALSE(fs::is_symlink(lock_file));
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms(0644));
  // Locked is the lock file, not the victim.
  const int victim_fd = ::open(victim.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(victim_fd, 0);
  EXPECT_EQ(::flock(victim_fd, LOCK_EX | LOCK_NB), 0);
  ::close(victim_fd);
}

}  // namespace
}  // namespace orvale::test
