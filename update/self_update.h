#pragma once
#include <filesystem>
#include <string>
#include <string_view>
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

// A copy started by a hand-over calls this once it has come through its start-up (headless: before
// its update run; windowed: with its window and renderer made): the old copy waits for this mark
// before it lets its own executable's backup go.
void confirm_started_after_update(const std::filesystem::path& launcher_folder);

// After a successful launcher update run: starts the new copy (waitable through `started` when
// given) and waits, a few seconds at most, until it has confirmed its start-up. A copy that ends
// before that (it cannot run here, or it crashes) is undone: the old executable is put back and
// false comes with the sentence. One that is only slow is let be. Either way the run's hand-over
// is settled, so the folder is left with a launcher that runs. `started_line`, when given, is
// logged once the new copy is taken to run and before the folder is let go, so that it comes before
// any line of the new copy's own update run.
bool hand_over_to_new_launcher(const std::filesystem::path& launcher_folder, LauncherHandOver hand_over,
                               const std::vector<NativeString>& arguments, std::string& message,
                               platform::StartedProcess* started = nullptr, std::string_view started_line = {});

}  // namespace orvale
