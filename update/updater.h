#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/native_string.h"
#include "net/http_fetch.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "update/types.h"

namespace orvale {

// The background update service: one worker at a time, a state, a mode, two byte counters, and four
// results published under one lock.
class Updater {
 public:
  Updater(std::filesystem::path launcher_folder, std::string manifest_url);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void start_check();
  void start_update(UpdateMode mode);

  // The check itself; runs on the worker, or on the main thread in headless runs.
  bool check(std::string& error);

  UpdaterSnapshot manifest_snapshot() const;
  std::vector<ChangelogEntry> changelog_entries() const;
  std::string check_error() const;
  std::string update_error() const;

  const std::filesystem::path& launcher_folder() const { return launcher_folder_; }
  const std::string& manifest_url() const { return manifest_url_; }

  // Fired by the destructor: a running check or download ends at once (an install under way
  // still finishes or rolls back), and the next run resumes the download.
  const FetchCancel& cancel() const { return cancel_; }

  std::atomic<UpdaterState> state{UpdaterState::Idle};
  std::atomic<UpdateMode> mode{UpdateMode::Game};
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<uint64_t> bytes_total{0};
  // How long an update run waits for another holder of the folder's update lock: a copy just
  // started by a hand-over waits for the old copy, which lets go right after starting it.
  std::chrono::milliseconds lock_patience{0};

 private:
  friend bool run_update(Updater& updater, UpdateMode mode, std::string& message);
  friend bool hand_over_to_new_launcher(Updater& updater, const std::vector<NativeString>& arguments,
                                        std::string& message, platform::StartedProcess* started);

  // After a successful launcher run, until the hand-over: the update lock, still held, and the
  // backup of the running launcher's executable (empty when it had none).
  void settle_hand_over(bool started);
  platform::FileLock hand_over_lock_;
  std::filesystem::path kept_launcher_backup_;

  void join_worker();

  std::filesystem::path launcher_folder_;
  std::string manifest_url_;
  mutable std::mutex lock_;
  UpdaterSnapshot manifest_;
  std::vector<ChangelogEntry> changelog_;
  std::string check_error_;
  std::string update_error_;
  FetchCancel cancel_;
  std::thread worker_;
};

}  // namespace orvale
