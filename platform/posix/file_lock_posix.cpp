#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    // One left by an earlier launcher, made for everyone to read, is narrowed.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) {
  unlock();
  // flock, not fcntl: its locks belong to the open file, so a second one in this process is
  // refused too, and close-on-exec keeps it out of the game and a new launcher.
  const int fd = open_lock_file(file);
  if (fd < 0) return Result::Failed;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Result::Held : Result::Failed;
  }
  handle_ = fd;
  return Result::Acquired;
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // drops the lock
  handle_ = -1;
}

}  // namespace orvale::platform
