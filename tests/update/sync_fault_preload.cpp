// Loaded into a launcher with LD_PRELOAD: the flushes of files and folders the launcher asks for,
// watched and failed from outside. With ORVALE_SYNC_RECORD set, every fsync, fdatasync and syncfs
// appends "call path" (the path of what the descriptor names) to that file; with
// ORVALE_FAIL_SYNC_OF set, each fsync or fdatasync whose path ends in that text fails with EIO, as
// a disk that cannot write does (with ORVALE_FAIL_SYNC_AT=N only the N-th of them). A syncfs is
// only recorded: the launcher also calls it on its own time, to write ahead while it unpacks.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The path the descriptor was opened by, or "" when the system does not tell.
void path_of(int fd, char* path, size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  path[n > 0 ? n : 0] = '\0';
}

void record(const char* call, const char* path) {
  const char* file = std::getenv("ORVALE_SYNC_RECORD");
  if (!file) return;
  const int out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return;
  char line[4200];
  const int length = std::snprintf(line, sizeof line, "%s %s\n", call, path);
  if (length > 0 && write(out, line, static_cast<size_t>(length)) < 0) {
  }
  close(out);
}

bool must_fail(const char* path) {
  const char* suffix = std::getenv("ORVALE_FAIL_SYNC_OF");
  if (!suffix || !*suffix) return false;
  const size_t a = std::strlen(path), b = std::strlen(suffix);
  if (a < b || std::strcmp(path + a - b, suffix) != 0) return false;
  static int matched = 0;  // the launcher flushes one thing at a time per path
  const char* at = std::getenv("ORVALE_FAIL_SYNC_AT");
  return !at || ++matched == std::atoi(at);
}

// What every flush does before the real one: false when it is to fail.
bool pass(const char* call, int fd, bool may_fail = true) {
  char path[4096];
  path_of(fd, path, sizeof path);
  record(call, path);
  if (!may_fail || !must_fail(path)) return true;
  errno = EIO;
  return false;
}

using Flush = int (*)(int);

Flush real(const char* name) { return reinterpret_cast<Flush>(dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" int fsync(int fd) {
  static const Flush next = real("fsync");
  return pass("fsync", fd) ? next(fd) : -1;
}

extern "C" int fdatasync(int fd) {
  static const Flush next = real("fdatasync");
  return pass("fdatasync", fd) ? next(fd) : -1;
}

extern "C" int syncfs(int fd) {
  static const Flush next = real("syncfs");
  return pass("syncfs", fd, false) ? next(fd) : -1;
}
