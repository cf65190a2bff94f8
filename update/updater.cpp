#include "update/updater.h"

#include <ctime>

#include "log/log.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "update/changelog.h"
#include "update/document_fetch.h"
#include "update/guarded_run.h"
#include "update/manifest.h"
#include "update/manifest_freshness.h"
#include "update/manifest_signature.h"
#include "update/run_update.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

// Never fails the check: a missing, unreachable or broken changelog is an empty or shorter list.
// A launcher with a key shows only the changelog the signed manifest names by its digest, and
// otherwise says so in `problem`: a server's text must not pass for the maintainers' words.
std::vector<ChangelogEntry> fetch_changelog(const UpdateManifest& manifest, const FetchCancel& cancel,
                                            std::string& problem) {
  const std::string& url = manifest.changelog_url;
  if (url.empty()) return {};
  if (manifests_are_signed() && manifest.changelog_sha256.empty()) {
    log_line("changelog could not be verified: the manifest names no digest for it");
    problem = update_messages::unverified_changelog;
    return {};
  }
  std::string body, ignored;
  if (!fetch_document(url, cancel, body, ignored)) return {};
  if (!changelog_matches_manifest(body, manifest)) {
    problem = update_messages::unverified_changelog;
    return {};
  }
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
  run_cancel_->fire();
  worker_.join();
  // A hand-over that was never carried out settles as the members go, after the worker.
}

void Updater::start_job(Job job) {
  worker_.join();
  state.store(job.running);
  // Without a thread to spare the job runs here: slower for the caller, but it still ends in a
  // published result and a final state.
  worker_.start([this, job = std::move(job)] {
    std::string message;
    const bool ok = run_guarded(job.name, job.work, message);
    {
      std::lock_guard<std::mutex> guard(lock_);
      this->*job.error = ok ? std::string() : message;
    }
    state.store(ok ? job.succeeded : job.failed);
  });
}

void Updater::start_check() {
  // check() publishes its own results; the slot publishes again only a failure that escaped it.
  start_job({"update check", UpdaterState::Checking, UpdaterState::CheckDone, UpdaterState::CheckDone,
             &Updater::check_error_, [this](std::string& message) { return check(message); }});
}

void Updater::start_update(UpdateMode new_mode) {
  // The previous job has ended before the mode and the counters change.
  worker_.join();
  mode.store(new_mode);
  bytes_done.store(0);
  bytes_total.store(0);
  stage.store(RunStage::Downloading);
  run_cancel_ = std::make_unique<FetchCancel>();
  start_job({"update run", UpdaterState::Downloading, UpdaterState::UpdateDone, UpdaterState::UpdateFailed,
             &Updater::update_error_,
             [this, new_mode](std::string& message) { return update_job(new_mode, message); }});
}

bool Updater::update_job(UpdateMode run_mode, std::string& message) {
  // A hand-over never carried out still holds the folder's lock, which this run must take.
  take_hand_over().settle(true);
  UpdateRunResult result = run_update(run_context(), manifest_snapshot(), run_mode, message);
  std::lock_guard<std::mutex> guard(lock_);
  hand_over_ = std::move(result.hand_over);
  return result.installed;
}

UpdateRunContext Updater::run_context() {
  return UpdateRunContext{
      .launcher_folder = launcher_folder_,
      .cancel = *run_cancel_,
      .progress = {.state = state, .stage = stage, .bytes_done = bytes_done, .bytes_total = bytes_total}};
}

bool Updater::stop_download() {
  // Only this thread starts runs, so the run's cancel stays the one it was given meanwhile.
  if (state.load() != UpdaterState::Downloading) return false;
  log_line("download stopped by the player");
  run_cancel_->fire();
  return true;
}

bool Updater::check(std::string& error) {
  log_line("checking " + manifest_url_);
  std::string body;
  if (!fetch_document(manifest_url_, cancel_, body, error)) {
    std::lock_guard<std::mutex> guard(lock_);
    check_error_ = error;
    return false;
  }
  if (!verify_manifest_signature(manifest_url_, body, cancel_, error)) {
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
  if (!verify_manifest_freshness(manifest, launcher_folder_, std::time(nullptr), error)) {
    std::lock_guard<std::mutex> guard(lock_);
    check_error_ = error;
    return false;
  }
  log_line(manifest_summary(manifest));
  record_manifest_serial(manifest, launcher_folder_);
  std::string changelog_problem;
  std::vector<ChangelogEntry> changelog = fetch_changelog(manifest, cancel_, changelog_problem);

  std::lock_guard<std::mutex> guard(lock_);
  manifest_ = std::move(manifest);
  changelog_ = std::move(changelog);
  changelog_error_ = std::move(changelog_problem);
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

std::string Updater::changelog_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return changelog_error_;
}

std::string Updater::check_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return check_error_;
}

std::string Updater::update_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return update_error_;
}

LauncherHandOver Updater::take_hand_over() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::move(hand_over_);
}

}  // namespace orvale
