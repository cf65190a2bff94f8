/*
 * Scans the target's folder for names that begin with the target's name and ".tmp-", and deletes
 * those last written longer ago than `age`. A folder that cannot be listed ends the scan quietly.
 */
#include "platform/stale_copies.h"

#include <system_error>

#include "platform/file_ops.h"

namespace orvale::platform {

void remove_stale_copies(const std::filesystem::path& target, std::chrono::seconds age) {
  namespace fs = std::filesystem;
  // A bare file name has an empty parent, which cannot be listed.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path::string_type prefix = target.filename().native() + fs::path(".tmp-").native();
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (!path.filename().native().starts_with(prefix)) continue;
    // Kept apart from `error`, so a file that vanishes during the scan is skipped without ending
    // the loop.
    std::error_code time_error;
    const auto written = fs::last_write_time(path, time_error);
    if (!time_error && now - written > age) delete_file(path);
  }
}

}  // namespace orvale::platform
