#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"

namespace orvale::platform {

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) {
  unlock();
  // flock, not fcntl: its locks belong to the open file, so a second one in this process is
  // refused too, and close-on-exec keeps it out of the game and a new launcher.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
