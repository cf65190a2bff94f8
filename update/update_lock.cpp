/*
 * Takes the lock file in a launcher's updates folder, polling until it is free or the caller's
 * patience ends.
 */
#include "update/update_lock.h"

#include <thread>

#include "core/launcher_paths.h"

namespace orvale {

std::filesystem::path update_lock_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(update_lock_name);
}

platform::FileLock::Result take_update_lock(const std::filesystem::path& launcher_folder, platform::FileLock& lock,
                                            std::chrono::milliseconds patience) {
  std::error_code ec;
  // The lock file needs this folder; an error here is dropped, so the caller sees only the lock
  // attempt's result.
  std::filesystem::create_directories(updates_folder_path(launcher_folder), ec);
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const platform::FileLock::Result result = lock.try_lock(update_lock_path(launcher_folder));
    // Only Held is retried, and the deadline is checked after the attempt: zero patience still
    // tries once.
    if (result != platform::FileLock::Result::Held || std::chrono::steady_clock::now() >= give_up) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace orvale
