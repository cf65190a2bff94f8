#include "update/self_update.h"

#include "log/log.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "platform/process.h"

namespace orvale {

namespace {

constexpr const char* cannot_start = "The launcher was updated. Please open it again.";

}  // namespace

LauncherHandOver::LauncherHandOver(platform::FileLock lock, std::filesystem::path executable,
                                   std::filesystem::path backup)
    : lock_(std::move(lock)), executable_(std::move(executable)), backup_(std::move(backup)) {}

// A moved-from path need not be empty: the one left behind must have nothing to settle.
LauncherHandOver::LauncherHandOver(LauncherHandOver&& other) noexcept
    : lock_(std::move(other.lock_)), executable_(std::move(other.executable_)), backup_(std::move(other.backup_)) {
  other.backup_.clear();
}

LauncherHandOver& LauncherHandOver::operator=(LauncherHandOver&& other) noexcept {
  if (this != &other) {
    settle(true);
    lock_ = std::move(other.lock_);
    executable_ = std::move(other.executable_);
    backup_ = std::move(other.backup_);
    other.backup_.clear();
  }
  return *this;
}

void LauncherHandOver::settle(bool started) {
  if (!backup_.empty()) {
    if (started)
      platform::delete_file(backup_);  // Windows keeps a running image: the clean-up takes it later
    else
      platform::move_replace(backup_, executable_);
    backup_.clear();
  }
  lock_.unlock();
}

bool start_new_launcher(const std::filesystem::path& launcher_folder,
                        const std::vector<NativeString>& arguments, std::string& message) {
  // Always the fixed name, whatever this copy was started as: that is what the archive installs.
  if (platform::spawn_detached(launcher_folder / launcher_exe_name, arguments, launcher_folder) != 0) {
    message = cannot_start;
    return false;
  }
  return true;
}

bool hand_over_to_new_launcher(const std::filesystem::path& launcher_folder, LauncherHandOver hand_over,
                               const std::vector<NativeString>& arguments, std::string& message,
                               platform::StartedProcess* started) {
  bool ok;
  if (started) {
    ok = platform::spawn_waitable(launcher_folder / launcher_exe_name, arguments, launcher_folder, *started) == 0;
    if (!ok) message = cannot_start;
  } else {
    ok = start_new_launcher(launcher_folder, arguments, message);
  }
  if (!ok && hand_over.keeps_backup()) log_line("the new launcher did not start: putting the previous one back");
  hand_over.settle(ok);
  return ok;
}

}  // namespace orvale
