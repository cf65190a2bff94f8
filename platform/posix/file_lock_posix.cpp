#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_lock.h"

namespace orvale::platform {

namespace {

// The lock file, readable and writable by its owner alone: flock works on any open file, so a
// file others could open would let any user of the machine hold a shared lock on it and refuse
// every update of the folder. A link at the name (symbolic, or a second name of another file) is
// removed and a new file made; no launcher ever makes one.
int open_lock_file(const std::filesystem::path& file) {
  for (int round = 0; round < 4; ++round) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == ELOOP && ::unlink(file.c_str()) == 0) continue;
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    if (st.st_nlink != 1) {
      ::close(fd);
      if (::unlink(file.c_str()) != 0) return -1;
      continue;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool others_may_open(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0;
}

// A new lock file for the owner alone, moved over the name in one step.
bool replace_lock_file(const std::filesystem::path& file) {
  std::string name = file.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return false;
  ::close(fd);
  if (::rename(name.c_str(), file.c_str()) == 0) return true;
  ::unlink(name.c_str());
  return false;
}

}  // namespace

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) {
  unlock();
  // flock, not fcntl: its locks belong to the open file, so a second one in this process is
  // refused too, and close-on-exec keeps it out of the game and a new launcher.
  for (int round = 0; round < 2; ++round) {
    const int fd = open_lock_file(file);
    if (fd < 0) return Result::Failed;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return held ? Result::Held : Result::Failed;
    }
    // One an earlier launcher made for everyone to read: anyone may still hold it open and lock it
    // later. While its lock is held, a new file for the owner alone takes its name, and is locked.
    if (round == 0 && others_may_open(fd) && replace_lock_file(file)) {
      ::close(fd);
      continue;
    }
    handle_ = fd;
    return Result::Acquired;
  }
  return Result::Failed;
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // drops the lock
  handle_ = -1;
}

}  // namespace orvale::platform
