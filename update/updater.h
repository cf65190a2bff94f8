#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/beside.h"
#include "core/fetch_cancel.h"
#include "update/run_context.h"
#include "update/self_update.h"
#include "update/types.h"
#include "update/verify.h"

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
  // A check the player asked for: from now on staged releases are not held back in this run.
  void start_player_check();
  void start_update(UpdateMode mode);
  // Hashes the installed game files against the installed list (Verifying, then VerifyDone with a
  // report or VerifyFailed); the counters are its progress.
  void start_verify();
  // Puts right what the last verify found, as a game update run (mode Game, its states and
  // counters) through repair_game.
  void start_repair();

  // The update channel the checks follow (stable unless set); the next check applies a change.
  void set_channel(std::string channel);
  std::string channel() const;

  // The check itself; runs on the worker, or on the main thread in headless runs.
  bool check(std::string& error);

  UpdaterSnapshot manifest_snapshot() const;
  std::vector<ChangelogEntry> changelog_entries() const;
  // Why the last successful check has no changelog to show, when it is not the server's fault alone:
  // update_messages::unverified_changelog for a launcher with a key; else empty.
  std::string changelog_error() const;
  std::string check_error() const;
  std::string update_error() const;
  // The last verify's findings, and why the last one could not be carried out.
  VerifyReport verify_report() const;
  std::string verify_error() const;
  // What the hand-over needs after a launcher run on the worker installed; taken once (an empty
  // one otherwise). Published with the run's result, before its final state.
  LauncherHandOver take_hand_over();

  // Until when the update server asked not to be checked (seconds since 1970), remembered from
  // this launcher's checks and recorded in the folder; nothing when it may be asked now.
  std::optional<int64_t> server_wait(int64_t now) const;

  const std::filesystem::path& launcher_folder() const { return launcher_folder_; }
  const std::string& manifest_url() const { return manifest_url_; }

  // Fired by the destructor: a running check or download ends at once (an install under way
  // still finishes or rolls back), and the next run resumes the download.
  const FetchCancel& cancel() const { return cancel_; }

  // An update run in this updater's folder, ended by its cancel or stop_download(), with its state
  // and counters as the run's progress. Valid while the updater lives.
  UpdateRunContext run_context();

  // The player's pause or cancel: ends the running download at once and keeps what has come, for
  // the next run to continue; an install that has begun still finishes. False when no download runs.
  bool stop_download();

  std::atomic<UpdaterState> state{UpdaterState::Idle};
  std::atomic<UpdateMode> mode{UpdateMode::Game};
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<uint64_t> bytes_total{0};
  std::atomic<RunStage> stage{RunStage::Downloading};

 private:
  // One kind of work for the worker: its name in the log should it stop by an unexpected error,
  // the state shown while it runs and the ones it ends in, the result that carries its sentence,
  // and the work, which publishes its other results itself.
  struct Job {
    const char* name;
    UpdaterState running, succeeded, failed;
    std::string Updater::*error;
    std::function<bool(std::string& message)> work;
  };
  // The one slot every job goes through: the previous job has ended before this one's state is
  // stored, and the result is published before the final state.
  void start_job(Job job);
  bool update_job(UpdateMode mode, std::string& message);
  // The published manifest as this install is to see it: its channel, its rollout id, its game.
  UpdateManifest select_releases_here(const UpdateManifest& published, int64_t now);
  void start_run(UpdateMode mode, std::function<bool(std::string& message)> work);

  std::filesystem::path launcher_folder_;
  std::string manifest_url_;
  mutable std::mutex lock_;
  UpdaterSnapshot manifest_;
  std::vector<ChangelogEntry> changelog_;
  std::string changelog_error_;
  std::string check_error_;
  std::string update_error_;
  VerifyReport verify_report_;
  std::string verify_error_;
  LauncherHandOver hand_over_;
  std::atomic<int64_t> server_wait_until_{0};
  std::string channel_{"stable"};
  std::atomic<bool> skip_staging_{false};
  // The install's rollout id, read once a check needs it; only checks touch it, one at a time.
  std::string rollout_id_;
  FetchCancel cancel_;
  // Each update run's own, made afresh when a run starts (fired, a cancel stays fired); fired by
  // the destructor too.
  std::unique_ptr<FetchCancel> run_cancel_ = std::make_unique<FetchCancel>();
  Beside worker_;
};

}  // namespace orvale
