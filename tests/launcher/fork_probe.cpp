// Loaded into a launcher with LD_PRELOAD: for every fork() of the process it writes how many threads
// the process had at that moment, one number a line, to the file ORVALE_FORK_RECORD names. A child
// made by fork runs on with the locks other threads held at that moment; with one thread there
// are none.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int thread_count() {
  char status[4096];
  const int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, status, sizeof status - 1);
  close(fd);
  if (n <= 0) return -1;
  status[n] = '\0';
  const char* line = std::strstr(status, "Threads:");
  return line ? std::atoi(line + std::strlen("Threads:")) : -1;
}

}  // namespace

extern "C" pid_t fork() {
  using Fork = pid_t (*)();
  static const Fork real_fork = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
  if (const char* record = std::getenv("ORVALE_FORK_RECORD")) {
    const int out = open(record, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      char line[32];
      const int length = std::snprintf(line, sizeof line, "%d\n", thread_count());
      if (length > 0 && write(out, line, static_cast<size_t>(length)) < 0) {
      }
      close(out);
    }
  }
  return real_fork();
}
