/*
 * Resolves the running program's own path through procfs; the result is empty on failure.
 */
#include "platform/executable_path.h"

#include <unistd.h>

#include <climits>

namespace orvale::platform {

std::filesystem::path executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink truncates silently, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n)));
}

}  // namespace orvale::platform
