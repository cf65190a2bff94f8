/*
 * Runs checks, updates, verifies and repairs one at a time on a single worker and publishes their
 * results to other threads. Each start call ends in start_job, which waits for the previous job,
 * stores the running state, does the work, then publishes the error sentence and finally the end
 * state. A check fills manifest_, which a later update or repair reads; a repair also works from
 * the report of an earlier verify. Results are read and written under lock_, while the state,
 * mode, stage and counters are atomics that can be polled without it.
 */
#include "update/updater.h"

#include <algorithm>
#include <ctime>

#include "core/launcher_paths.h"
#include "gamefiles/game_start.h"
#include "gamefiles/installed_version.h"
#include "log/log.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "platform/names.h"
#include "update/check_documents.h"
#include "update/check_timing.h"
#include "update/guarded_run.h"
#include "update/manifest.h"
#include "update/release_selection.h"
#include "update/repair.h"
#include "update/rollout.h"
#include "update/run_update.h"
#include "update/update_messages.h"

namespace orvale {

Updater::Updater(std::filesystem::path launcher_folder, std::string manifest_url)
    : launcher_folder_(std::move(launcher_folder)), manifest_url_(std::move(manifest_url)) {}

// Both cancels fire before the join, so a running check or download is told to end instead of
// being waited out. The join must come before the members go, because the job works on them
// through this.
Updater::~Updater() {
  cancel_.fire();
  run_cancel_->fire();
  worker_.join();
  // A hand-over that was never carried out settles as the members go, after the worker.
}

void Updater::start_job(Job job) {
  // Joining first keeps the previous job's final store from overwriting the new running state.
  worker_.join();
  state.store(job.running);
  // Without a thread to spare the job runs here: slower for the caller, but it still ends in a
  // published result and a final state.
  worker_.start([this, job = std::move(job)] {
    std::string message;
    const bool ok = run_guarded(job.name, job.work, message);
    {
      // The sentence is in place before the final state, so whoever sees the job ended can read
      // its error at once. The lock covers only this store and not the work, which takes lock_
      // itself.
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

void Updater::start_player_check() {
  skip_staging_.store(true);
  start_check();
}

void Updater::set_channel(std::string channel) {
  std::lock_guard<std::mutex> guard(lock_);
  channel_ = std::move(channel);
}

std::string Updater::channel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return channel_;
}

void Updater::start_update(UpdateMode new_mode) {
  start_run(new_mode, [this, new_mode](std::string& message) { return update_job(new_mode, message); });
}

void Updater::start_run(UpdateMode new_mode, std::function<bool(std::string& message)> work) {
  // The previous job has ended before the mode and the counters change.
  worker_.join();
  mode.store(new_mode);
  bytes_done.store(0);
  bytes_total.store(0);
  stage.store(RunStage::Downloading);
  // The previous run holds a reference to the old object through run_context, so it can be
  // replaced only after the join above.
  run_cancel_ = std::make_unique<FetchCancel>();
  start_job({"update run", UpdaterState::Downloading, UpdaterState::UpdateDone, UpdaterState::UpdateFailed,
             &Updater::update_error_, std::move(work)});
}

void Updater::start_verify() {
  worker_.join();
  bytes_done.store(0);
  bytes_total.store(0);
  start_job({"verify", UpdaterState::Verifying, UpdaterState::VerifyDone, UpdaterState::VerifyFailed,
             &Updater::verify_error_, [this](std::string& message) {
               VerifyReport report;
               const bool ok = verify_game_files(run_context(), report, message);
               if (ok)
                 for (const std::string& line : verify_report_lines(report)) log_line(line);
               // A failed verify publishes its report too: verify_game_files empties it at the
               // start, so findings of an earlier verify do not outlive a failure.
               std::lock_guard<std::mutex> guard(lock_);
               verify_report_ = std::move(report);
               return ok;
             }});
}

void Updater::start_repair() {
  start_run(UpdateMode::Game, [this](std::string& message) {
    take_hand_over().settle(true);
    return repair_game(run_context(), manifest_snapshot(), verify_report(), message);
  });
}

bool Updater::update_job(UpdateMode run_mode, std::string& message) {
  // A hand-over never carried out still holds the folder's lock, which this run must take.
  take_hand_over().settle(true);
  UpdateRunResult result = run_update(run_context(), manifest_snapshot(), run_mode, message);
  // Locked only once the run is over, so the getters stay usable during a long download.
  std::lock_guard<std::mutex> guard(lock_);
  hand_over_ = std::move(result.hand_over);
  return result.installed;
}

// The progress fields refer to this object's own atomics, so what the run writes there is at once
// visible to anyone polling the updater.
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
  const int64_t now = std::time(nullptr);
  if (const std::optional<int64_t> wait = server_wait(now)) {
    log_line("check not sent: the update server asked to wait until " + utc_time_text(*wait));
    // With 150 seconds left the sentence says about 3 minutes, since (150 + 59) / 60 rounds up; 60
    // seconds or less reads as a minute.
    error = update_messages::server_busy(*wait - now);
    std::lock_guard<std::mutex> guard(lock_);
    // Stored here as well as in start_job, because a direct call to check() does not pass through
    // the slot.
    check_error_ = error;
    return false;
  }
  const CheckSource source{manifest_url_, launcher_folder_, cancel_, now};
  KeptDocuments kept;
  const bool revalidate = load_kept_documents(launcher_folder_, manifest_url_, now, kept);
  CheckedDocuments got;
  DocumentsVerdict verdict = check_documents(source, revalidate ? &kept : nullptr, got, error);
  if (verdict == DocumentsVerdict::KeptCopyRefused) {
    log_line("kept update documents refused, fetching them whole");
    // Cleared so that nothing from the refused attempt mixes with the second. That one gets no
    // kept copy, so it cannot end in another retry here.
    got = CheckedDocuments{};
    verdict = check_documents(source, nullptr, got, error);
  }
  // Done before the verdict is looked at, so a wait the server asked for is kept whether the check
  // succeeded or not.
  if (got.server_wait_until) {
    server_wait_until_.store(*got.server_wait_until);
    record_server_wait(launcher_folder_, *got.server_wait_until);
  }
  if (verdict != DocumentsVerdict::Accepted) {
    if (got.server_wait_until) error = update_messages::server_busy(*got.server_wait_until - now);
    // Only the error changes on failure; the manifest and changelog of the last successful check
    // stay available.
    std::lock_guard<std::mutex> guard(lock_);
    check_error_ = error;
    return false;
  }
  if (got.changed) store_kept_documents(launcher_folder_, got.keep);
  // Must run before lock_ is taken below: it calls channel(), which locks the same non-recursive
  // mutex.
  got.manifest = select_releases_here(got.manifest, now);

  std::lock_guard<std::mutex> guard(lock_);
  manifest_ = std::move(got.manifest);
  changelog_ = std::move(got.changelog);
  changelog_error_ = std::move(got.changelog_problem);
  check_error_.clear();
  return true;
}

std::optional<int64_t> Updater::server_wait(int64_t now) const {
  const int64_t remembered = server_wait_until_.load();
  // The later of the two waits counts. With now 1000, remembered 1300 and recorded 1600 the answer
  // is 1600; with nothing recorded, value_or(0) leaves 1300.
  if (remembered > now) return std::max(remembered, recorded_server_wait(launcher_folder_, now).value_or(0));
  return recorded_server_wait(launcher_folder_, now);
}

UpdateManifest Updater::select_releases_here(const UpdateManifest& published, int64_t now) {
  // Releases of all channels are looked at, not just the followed one, so a staged release on
  // another channel also leads to an id.
  auto staged = [](const std::optional<ManifestEntry>& entry) { return entry && entry->rollout; };
  bool any_staged = staged(published.launcher) || staged(published.game);
  for (const auto& [name, releases] : published.channels)
    any_staged = any_staged || staged(releases.launcher) || staged(releases.game);
  // The id is made only once a release is staged: a folder never offered one keeps no id.
  if (rollout_id_.empty() && any_staged) rollout_id_ = read_or_make_rollout_id(launcher_folder_);
  ReleaseChoice choice;
  choice.channel = channel();
  choice.rollout_id = rollout_id_;
  choice.now = now;
  choice.skip_staging = skip_staging_.load();
  choice.game_installed = game_executable_present(launcher_folder_ / game_exe_name);
  choice.installed_game_version = read_installed_game_version(launcher_folder_);
  std::vector<std::string> notes;
  UpdateManifest chosen = select_releases(published, choice, notes);
  for (const std::string& note : notes) log_line(note);
  return chosen;
}

UpdaterSnapshot Updater::manifest_snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return manifest_;
}

// The copy is complete before the guard lets go, so a caller can walk it while a later check
// replaces changelog_.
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

VerifyReport Updater::verify_report() const {
  std::lock_guard<std::mutex> guard(lock_);
  return verify_report_;
}

std::string Updater::verify_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return verify_error_;
}

// The lock ends with the return, so a settle() called on the result runs without holding lock_.
LauncherHandOver Updater::take_hand_over() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::move(hand_over_);
}

}  // namespace orvale
