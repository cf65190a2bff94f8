#include "platform/file_ops.h"
#include "platform/move_fault_injection.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orvale::platform {

namespace {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without renameat2 flags: a hard link fails when the name exists.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

int copy_bytes(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// Across file systems: copy beside the target under a fresh name, then replace the target in one
// rename, so a failed copy never leaves a half-written target or overwrites a stranger's file.
int copy_then_delete(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  int error = fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EXDEV;
  if (error != 0) {
    close(in);
    return error;
  }
  std::string temporary = to.string() + ".partial-XXXXXX";
  int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    int error = errno;
    close(in);
    return error;
  }
  error = copy_bytes(in, out);
  if (error == 0 && fchmod(out, st.st_mode & 07777) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  if (error == 0 && rename(temporary.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  // The target is complete; a source that cannot be removed only leaves a stale staged copy.
  unlink(from.c_str());
  return 0;
}

}  // namespace

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected_move_no_replace_failure()) return EIO;
  // Only files are moved aside: a folder in a file's place would be carried off whole and its
  // backup could never be deleted.
  struct stat st {};
  if (lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return rename_noreplace(from, to);
}

int move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected_move_replace_failure()) return EIO;
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  return copy_then_delete(from, to);
}

int delete_file(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

Existence query_existence(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return Existence::Present;
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Existence::Absent;
  return Existence::Unknown;
}

}  // namespace orvale::platform
