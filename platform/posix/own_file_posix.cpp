#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_file.h"

namespace orvale::platform {

OwnFile open_own_file(const std::filesystem::path& path, uint64_t keep, int& error, bool) {
  // A few rounds: each one removes what stood at the name; something that keeps coming back wins.
  for (int round = 0; round < 4; ++round) {
    // O_NOFOLLOW refuses a symbolic link (ELOOP); O_NONBLOCK keeps a planted FIFO from holding the
    // open for ever (ENXIO without a reader). No O_TRUNC: the file is looked at before it is cut.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      if (error == ELOOP && ::unlink(path.c_str()) == 0) continue;  // the link goes, never its target
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      error = errno;
      ::close(fd);
      return nullptr;
    }
    // A device only root can make, and only a caller can name (/dev/full for a full disk): written
    // as it is. A FIFO, a socket or a folder is never the file.
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
      ::close(fd);
      error = EEXIST;
      return nullptr;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink != 1) {
      ::close(fd);
      // Only this name goes: the other file keeps its own names and bytes.
      if (::unlink(path.c_str()) != 0) {
        error = errno;
        return nullptr;
      }
      continue;
    }
    if (static_cast<uint64_t>(st.st_size) > keep && ::ftruncate(fd, static_cast<off_t>(keep)) != 0) {
      error = errno;
      ::close(fd);
      return nullptr;
    }
    if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
      error = errno;
      ::close(fd);
      return nullptr;
    }
    if (std::FILE* stream = ::fdopen(fd, "a")) return OwnFile(stream);
    error = errno;
    ::close(fd);
    return nullptr;
  }
  error = EEXIST;
  return nullptr;
}

}  // namespace orvale::platform
