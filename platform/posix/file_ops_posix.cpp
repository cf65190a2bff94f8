#include "platform/file_ops.h"
#include "platform/move_fault_injection.h"
#include "platform/own_file.h"
#include "platform/posix/unix_specific.h"
#include "platform/stale_copies.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace orvale::platform {

int rename_by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

namespace {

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
    const int open_error = errno;
    close(in);
    return open_error;
  }
  error = copy_bytes(in, out);
  if (error == 0 && fchmod(out, st.st_mode & 07777) != 0) error = errno;
  // The copy takes the target's name only once its bytes are on the disk.
  if (error == 0 && fdatasync(out) != 0) error = errno;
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

int write_all(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

// A name beside `target` that nobody else is using, opened exclusively. O_NOFOLLOW and O_EXCL
// together never write through a link planted under that name; a taken name just means another try.
int create_beside(const std::filesystem::path& target, std::string& name, int& fd) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%x-%llx", static_cast<int>(getpid()), counter++, seed & 0xFFFFFF);
    name = target.string() + suffix;
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    if (errno != EEXIST && errno != EINTR) return errno;
  }
  return EEXIST;
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::string& content, int& error) {
  content.clear();
  error = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ENOENT || error == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else {
    if (S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
    std::vector<char> buffer(1 << 16);
    for (;;) {
      if (injected_read_failure(content.size())) {
        error = EIO;
        break;
      }
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      content.append(buffer.data(), static_cast<size_t>(n));
    }
  }
  close(fd);
  if (error == 0) return FileRead::Read;
  // What was read before the error is a truncated copy: nobody may take it for the file.
  content.clear();
  content.shrink_to_fit();
  return FileRead::Failed;
}

int replace_file_contents(const std::filesystem::path& target, std::string_view content,
                          std::string_view& failed_step) {
  struct stat existing {};
  bool keep = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::string temporary;
  int fd = -1;
  int error = create_beside(target, temporary, fd);
  if (error != 0) {
    failed_step = "create";
    return error;
  }
  if (keep) {
    // Owner first: a change of owner may clear set-id bits that the mode below puts back. Not being
    // allowed to give the file away is normal for a player's process and not a reason to fail.
    if ((existing.st_uid != geteuid() || existing.st_gid != getegid()) &&
        fchown(fd, existing.st_uid, existing.st_gid) != 0)
      (void)fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    if (fchmod(fd, existing.st_mode & 07777) != 0) {
      error = errno;
      failed_step = "chmod";
    }
  }
  if (error == 0 && (error = write_all(fd, content)) != 0) failed_step = "write";
  // On the disk before the move: a power cut must not leave the new name on an empty file.
  if (error == 0 && fsync(fd) != 0) {
    error = errno;
    failed_step = "flush";
  }
  if (close(fd) != 0 && error == 0) {
    error = errno;
    failed_step = "close";
  }
  if (error == 0 && (error = move_replace(temporary, target)) != 0) failed_step = "move";
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  remove_stale_copies(target, std::chrono::minutes(10));
  // The rename itself reaches the disk with the folder's entry; the file is whole either way.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)fsync(directory);
    close(directory);
  }
  return 0;
}

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  crash_point();
  if (injected_move_no_replace_failure()) return injected_move_error() ? injected_move_error() : EIO;
  // Only files are moved aside: a folder in a file's place would be carried off whole and its
  // backup could never be deleted.
  struct stat st {};
  if (lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return rename_noreplace(from, to);
}

int move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  crash_point();
  if (injected_move_replace_failure()) return injected_move_error() ? injected_move_error() : EIO;
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  return copy_then_delete(from, to);
}

int delete_file(const std::filesystem::path& path) {
  crash_point();
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  crash_point();
  if (injected_move_no_replace_failure()) return injected_move_error() ? injected_move_error() : EIO;
  // linkat without AT_SYMLINK_FOLLOW names the link itself, as a rename would move it.
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? 0 : errno;
}

bool links_unsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK || error == EXDEV;
}

bool replace_refused_for_running_image(int) { return false; }

bool is_own_running_image(const std::filesystem::path&) { return false; }

bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

bool is_permission_denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {
  }, second{};
  return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int create_folder(const std::filesystem::path& path) {
  crash_point();
  if (mkdir(path.c_str(), 0755) == 0) return 0;
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return error;
}

int make_executable(const std::filesystem::path& path) { return chmod(path.c_str(), 0755) == 0 ? 0 : errno; }

namespace {

// The journal lives in the updates folder: never written through a link planted there.
int write_and_sync(const std::filesystem::path& path, bool append, std::string_view bytes) {
  crash_point();
  struct stat existing {};
  if (append && lstat(path.c_str(), &existing) != 0) return errno;  // appending never makes the file
  int error = 0;
  OwnFile file = open_own_file(path, append ? keep_whole_file : 0, error);
  if (!file) return error;
  const int fd = fileno(file.get());
  error = write_all(fd, bytes);
  if (error == 0 && fdatasync(fd) != 0) error = errno;
  if (std::fclose(file.release()) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  const int error = write_and_sync(path, false, bytes);
  return error != 0 ? error : flush_folder(path.parent_path());
}

int append_durably(const std::filesystem::path& path, std::string_view bytes) {
  return write_and_sync(path, true, bytes);
}

namespace {

int flush_one_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // A link is installed as a link: it has no bytes of its own to wait for. A file not there is
  // none to wait for either; its move in reports it.
  if (fd < 0) return errno == ELOOP || errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  // EINVAL: a special file (a FIFO), which holds no bytes on the disk; it is no file to install,
  // and its move in says so.
  const int error = fdatasync(fd) == 0 || errno == EINVAL ? 0 : errno;
  close(fd);
  return error;
}

int flush_each_file(size_t count, const std::function<std::filesystem::path(size_t)>& file) {
  for (size_t i = 0; i < count; ++i)
    if (const int error = flush_one_file(file(i))) return error;
  return 0;
}

}  // namespace

int flush_files(size_t count, const std::function<std::filesystem::path(size_t)>& file) {
  if (count == 0) return 0;
  // A few files are flushed one by one; for thousands one call for the whole volume is far
  // cheaper, though it also waits for whatever else is waiting to be written there.
  if (count <= 256) return flush_each_file(count, file);
  const int fd = open(file(0).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return flush_each_file(count, file);
  const int error = sync_volume(fd);
  close(fd);
  // A volume that cannot be flushed whole tells file by file what failed.
  return error == 0 ? 0 : flush_each_file(count, file);
}

bool write_back_volume(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // not there yet: later calls may find it
  sync_volume(fd);
  close(fd);
  return true;
}

int flush_folder(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

int flush_folders(size_t count, const std::function<std::filesystem::path(size_t)>& folder) {
  if (count <= 16) {
    for (size_t i = 0; i < count; ++i)
      if (const int error = flush_folder(folder(i))) return error;
    return 0;
  }
  // Flushing the volume commits every name changed on it at once, where a flush per folder waits
  // for one commit each; a folder reached through a link may be on another volume, which then
  // gets its own.
  std::vector<dev_t> flushed;
  for (size_t i = 0; i < count; ++i) {
    const std::filesystem::path path = folder(i);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
      error = fsync(fd) == 0 ? 0 : errno;
    } else if (std::find(flushed.begin(), flushed.end(), st.st_dev) == flushed.end()) {
      if (sync_volume(fd) == 0) {
        flushed.push_back(st.st_dev);
      } else {
        error = fsync(fd) == 0 ? 0 : errno;
      }
    }
    close(fd);
    if (error != 0) return error;
  }
  return 0;
}

PathKind query_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return PathKind::Absent;
  return PathKind::Unknown;
}

}  // namespace orvale::platform
