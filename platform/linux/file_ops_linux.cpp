/*
 * Renames a file without replacing an existing target, and flushes the whole file system that
 * holds an open descriptor.
 */
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unix_specific.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orvale::platform {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Errors such as EEXIST for a taken target go straight back; only these two lead to the
  // fallback.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without renameat2 flags.
  return rename_by_link(from, to);
}

int sync_volume(int fd) { return syncfs(fd) == 0 ? 0 : errno; }

}  // namespace orvale::platform
