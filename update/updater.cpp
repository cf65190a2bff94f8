#include "update/updater.h"

#include <exception>
#include <system_error>

#include "log/log.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "update/changelog.h"
#include "update/check_fetch.h"
#include "update/guarded_run.h"
#include "update/manifest.h"
#include "update/manifest_signature.h"
#include "update/run_update.h"

namespace orvale {

namespace {

// When no thread can be made the job runs here instead: slower for the caller, but it still ends
// in a published result and a final state.
template <typename Job>
void start_worker(std::thread& worker, Job job) {
  try {
    worker = std::thread(job);
  } catch (const std::system_error&) {
    job();
  }
}

// Never fails the check: a missing, unreachable or broken changelog is an empty or shorter list.
std::vector<ChangelogEntry> fetch_changelog(const std::string& url, const FetchCancel& cancel) {
  if (url.empty()) return {};
  std::string body, ignored;
  if (!fetch_check_document(url, cancel, body, ignored)) return {};
  bool unreadable = false;
  std::vector<ChangelogEntry> entries = read_changelog(body, unreadable);
  if (unreadable) log_line("changelog could not be read");
  return entries;
}

}  // namespace

Updater::Updater(std::filesystem::path launcher_folder, std::string manifest_url)
    : launcher_folder_(std::move(launcher_folder)), manifest_url_(std::move(manifest_url)) {}

Updater::~Updater() {
  cancel_.fire();
  join_worker();
  // A launcher run that was never handed over: the new copy is in place, the old one's backup
  // has no more use.
  settle_hand_over(true);
}

void Updater::join_worker() {
  if (worker_.joinable()) worker_.join();
}

void Updater::start_check() {
  join_worker();
  state.store(UpdaterState::Checking);
  auto job = [this] {
    std::string error;
    // check() has published its own failures already; this also covers one that escaped it.
    if (!run_guarded("update check", [this](std::string& message) { return check(message); }, error)) {
      std::lock_guard<std::mutex> guard(lock_);
      check_error_ = error;
    }
    state.store(UpdaterState::CheckDone);
  };
  start_worker(worker_, std::move(job));
}

void Updater::start_update(UpdateMode new_mode) {
  join_worker();
  mode.store(new_mode);
  bytes_done.store(0);
  bytes_total.store(0);
  state.store(UpdaterState::Downloading);
  auto job = [this, new_mode] {
    std::string message;
    bool ok = run_guarded(
        "update run", [this, new_mode](std::string& out) { return run_update(*this, new_mode, out); }, message);
    {
      std::lock_guard<std::mutex> guard(lock_);
      update_error_ = ok ? std::string() : message;
    }
    state.store(ok ? UpdaterState::UpdateDone : UpdaterState::UpdateFailed);
  };
  start_worker(worker_, std::move(job));
}

bool Updater::check(std::string& error) {
  log_line("checking " + manifest_url_);
  std::string body;
  if (!fetch_check_document(manifest_url_, cancel_, body, error)) {
    std::lock_guard<std::mutex> guard(lock_);
    check_error_ = error;
    return false;
  }
  if (!check_manifest_signature(manifest_url_, body, cancel_, error)) {
    std::lock_guard<std::mutex> guard(lock_);
    check_error_ = error;
    return false;
  }
  UpdateManifest manifest;
  std::string problem;
  if (!read_manifest(body, manifest, problem)) {
    error = fetch_messages::unexpected;
    log_line("bad manifest: " + problem);
    std::lock_guard<std::mutex> guard(lock_);
    check_error_ = error;
    return false;
  }
  log_line(manifest_summary(manifest));
  std::vector<ChangelogEntry> changelog = fetch_changelog(manifest.changelog_url, cancel_);

  std::lock_guard<std::mutex> guard(lock_);
  manifest_ = std::move(manifest);
  changelog_ = std::move(changelog);
  check_error_.clear();
  return true;
}

UpdaterSnapshot Updater::manifest_snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return manifest_;
}

std::vector<ChangelogEntry> Updater::changelog_entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return changelog_;
}

std::string Updater::check_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return check_error_;
}

std::string Updater::update_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return update_error_;
}

void Updater::settle_hand_over(bool started) {
  if (!kept_launcher_backup_.empty()) {
    if (started)
      platform::delete_file(kept_launcher_backup_);  // Windows keeps a running image: the clean-up takes it later
    else
      platform::move_replace(kept_launcher_backup_, launcher_folder_ / launcher_exe_name);
    kept_launcher_backup_.clear();
  }
  hand_over_lock_.unlock();
}

}  // namespace orvale
