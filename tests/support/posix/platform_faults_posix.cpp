/*
 * Stages an unreadable file through its mode and a full disk through the process's file size
 * limit; the undo is a closure over what it must restore.
 */
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/platform_faults.h"

namespace orvale::test {

std::function<void()> hold_open_unshared(const std::filesystem::path&) { return {}; }

std::function<void()> forbid_reading(const std::filesystem::path& path) {
  if (geteuid() == 0) return {};
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::none);
  return [path] { fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write); };
}

std::function<void()> limit_file_size(uint64_t bytes) {
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // Only the soft limit moves; the hard limit stays as saved, so the undo can raise it again
  // without privileges.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
  return [saved, previous] {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  };
}

}  // namespace orvale::test
