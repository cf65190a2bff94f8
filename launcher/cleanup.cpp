#include "launcher/cleanup.h"

#include "platform/file_ops.h"
#include "update/file_swap.h"

namespace orvale {

void clean_leftover_backups(const std::filesystem::path& launcher_folder) {
  // A running install still needs its fresh backups for its undo; the next pass gets them.
  BackupCleanupPermit permit;
  if (!permit.granted()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(launcher_folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::filesystem::path& path = it->path();
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(path, status_ec)) continue;  // follows links
    // extension() gives nothing for a name whose only dot is its first character.
    if (path.filename().extension() == ".old") platform::delete_file(path);
  }
}

}  // namespace orvale
