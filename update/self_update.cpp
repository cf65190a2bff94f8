#include "update/self_update.h"

#include <chrono>
#include <optional>
#include <thread>

#include "core/launcher_paths.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "platform/process.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

// Long enough for a loaded machine to start a program and open its window; a copy still running
// after it is taken to work.
constexpr auto start_up_patience = std::chrono::seconds(15);

fs::path started_mark(const fs::path& launcher_folder) {
  return launcher_folder / in_updates_folder(launcher_started_name);
}

void remove_mark(const fs::path& mark) {
  if (platform::query_kind(mark) == platform::PathKind::File) platform::delete_file(mark);
}

// The new copy's exit code when it ended before it confirmed its start-up; nothing when it
// confirmed, or is still running once patience runs out.
std::optional<int> early_end(platform::StartedProcess& started, const fs::path& mark) {
  const auto give_up = std::chrono::steady_clock::now() + start_up_patience;
  for (;;) {
    const std::optional<int> ended = platform::exit_code_if_ended(started);
    // Asked after the exit: a copy that confirmed and ended at once has done what it came for.
    if (platform::query_kind(mark) == platform::PathKind::File) return std::nullopt;
    if (ended) return ended;
    if (std::chrono::steady_clock::now() > give_up) {
      log_line("the new launcher has not confirmed its start yet: letting it run");
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void confirm_started_after_update(const fs::path& launcher_folder) {
  const int error = platform::write_file_durably(started_mark(launcher_folder), "started\n");
  if (error != 0)
    log_line("could not confirm the start after the update (" + std::string(platform::error_number_label) + " " +
             std::to_string(error) + ")");
}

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
    message = update_messages::open_the_new_launcher;
    return false;
  }
  return true;
}

bool hand_over_to_new_launcher(const fs::path& launcher_folder, LauncherHandOver hand_over,
                               const std::vector<NativeString>& arguments, std::string& message,
                               platform::StartedProcess* started, std::string_view started_line) {
  const fs::path mark = started_mark(launcher_folder);
  remove_mark(mark);  // an earlier hand-over's, which would stand for this copy
  platform::StartedProcess own;
  platform::StartedProcess& process = started ? *started : own;
  if (platform::spawn_waitable(launcher_folder / launcher_exe_name, arguments, launcher_folder, process) != 0) {
    message = update_messages::open_the_new_launcher;
    if (hand_over.keeps_backup()) log_line("the new launcher did not start: putting the previous one back");
    hand_over.settle(false);
    return false;
  }
  const std::optional<int> ended = early_end(process, mark);
  remove_mark(mark);
  if (!ended) {
    if (!started_line.empty()) log_line(started_line);
    hand_over.settle(true);
    return true;
  }
  platform::wait_for_exit(process);
  const std::string why = "the new launcher ended before it had started (exit " + std::to_string(*ended) + ")";
  if (hand_over.keeps_backup()) {
    log_line(why + ": putting the previous one back");
    message = update_messages::previous_launcher_put_back;
  } else {
    log_line(why);
    message = update_messages::open_the_new_launcher;
  }
  hand_over.settle(false);
  return false;
}

}  // namespace orvale
