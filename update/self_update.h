#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/native_string.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace orvale {

// What a successful launcher run leaves for the hand-over: the folder's update lock, still held
// so that no other run touches the folder before the new copy has started, and the backup of the
// running launcher's executable (none when it had none), which keeps the folder runnable until
// then. Settled once: by the hand-over, or else when it goes away, as if the new copy had started
// (the new copy is in place, the old one's backup has no more use).
class LauncherHandOver {
 public:
  LauncherHandOver() = default;
  LauncherHandOver(platform::FileLock lock, std::filesystem::path executable, std::filesystem::path backup);
  ~LauncherHandOver() { settle(true); }
  LauncherHandOver(LauncherHandOver&& other) noexcept;
  LauncherHandOver& operator=(LauncherHandOver&& other) noexcept;

  bool keeps_backup() const { return !backup_.empty(); }
  // Started: the backup goes. Not started: the backup is put back over the new executable. Either
  // way the lock is let go.
  void settle(bool started);

 private:
  platform::FileLock lock_;
  std::filesystem::path executable_;
  std::filesystem::path backup_;
};

// Starts launcher_folder/Launcher(.exe) with the given arguments and does not wait for it.
bool start_new_launcher(const std::filesystem::path& launcher_folder,
                        const std::vector<NativeString>& arguments, std::string& message);

// After a successful launcher update run: starts the new copy (waitable through `started` when
// given) and settles the run's hand-over with the outcome, so the folder is left with a launcher
// that runs.
bool hand_over_to_new_launcher(const std::filesystem::path& launcher_folder, LauncherHandOver hand_over,
                               const std::vector<NativeString>& arguments, std::string& message,
                               platform::StartedProcess* started = nullptr);

}  // namespace orvale
