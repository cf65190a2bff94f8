/*
 * Moves, deletes and looks up files, answering with 0 or an errno value. A move that must not
 * overwrite asks the kernel for that in one step and falls back to a hard link. A move that may
 * overwrite is a rename, or a copy followed by a delete when the two paths lie on different file
 * systems. In fault injection builds each move first asks its countdown whether to fail, before it
 * touches a file.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace orvale::platform {

namespace {

#ifdef ORVALE_FAULT_INJECTION
std::atomic<int> fail_no_replace_at{0};
std::atomic<int> fail_replace_at{0};

// True when this call is the one chosen to fail.
bool injected(std::atomic<int>& countdown) {
  int left = countdown.load();
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}
#endif

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the flag or the call is not supported. Others, such as EEXIST for a taken
  // name, are the real answer and go to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without renameat2 flags: a hard link fails when the name exists.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // Both names now lead to the same file. If the old one cannot go, the new one is taken back, so
  // a failed move leaves the file where it was.
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

int copy_then_delete(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return errno;
  // Copy next to the target first, so the target is replaced in one rename.
  std::filesystem::path temporary = to;
  temporary += ".partial";
  std::error_code ec;
  std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    // This call overwrites `ec`, so the copy's own error is not passed on.
    std::filesystem::remove(temporary, ec);
    return EIO;
  }
  // Done before the rename, so the target appears with its final permissions. The mask drops the
  // file type: 0100755 becomes 0755.
  chmod(temporary.c_str(), st.st_mode & 07777);
  if (rename(temporary.c_str(), to.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    return error;
  }
  // The source goes last: until the rename has succeeded it is the only complete copy.
  unlink(from.c_str());
  return 0;
}

}  // namespace

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef ORVALE_FAULT_INJECTION
  if (injected(fail_no_replace_at)) return EIO;
#endif
  return rename_noreplace(from, to);
}

int move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef ORVALE_FAULT_INJECTION
  if (injected(fail_replace_at)) return EIO;
#endif
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  // EXDEV means two different file systems, which rename cannot cross. move_no_replace has no such
  // fallback and returns that error.
  if (errno != EXDEV) return errno;
  return copy_then_delete(from, to);
}

int delete_file(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link to a folder is deleted as a link, while a
  // real folder is refused.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

Existence query_existence(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return Existence::Present;
  // These errors prove that nothing has this name. Others, such as a folder that may not be
  // searched, prove nothing and give Unknown; a dangling link counts as Present.
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Existence::Absent;
  return Existence::Unknown;
}

#ifdef ORVALE_FAULT_INJECTION
void inject_move_failure(int move_no_replace_call, int move_replace_call) {
  fail_no_replace_at = move_no_replace_call;
  fail_replace_at = move_replace_call;
}
#endif

}  // namespace orvale::platform
