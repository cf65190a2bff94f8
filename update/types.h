#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

enum class UpdaterState : int32_t {
  Idle = 0,
  Checking = 1,
  CheckDone = 2,
  Downloading = 3,
  Installing = 4,
  UpdateDone = 5,
  UpdateFailed = 6,
  // A verify of the installed game files: running, with a report, or failed.
  Verifying = 7,
  VerifyDone = 8,
  VerifyFailed = 9,
};

// What a state says about the worker's job: which kind of job it belongs to, whether that job is
// still running, and what it ended in. The rules that read states (update/policy.h) ask only this,
// so a new kind of job adds its states here and the function the worker runs for it.
enum class JobKind { None, Check, UpdateRun, Verify };
struct StateMeaning {
  JobKind job = JobKind::None;
  bool running = false;
  bool failed = false;        // a finished job that did not succeed
  bool counts_bytes = false;  // the byte counters are this state's progress
};

constexpr StateMeaning meaning_of(UpdaterState state) {
  switch (state) {
    case UpdaterState::Idle: return {};
    case UpdaterState::Checking: return {JobKind::Check, true, false, false};
    case UpdaterState::CheckDone: return {JobKind::Check, false, false, false};
    case UpdaterState::Downloading: return {JobKind::UpdateRun, true, false, true};
    case UpdaterState::Installing: return {JobKind::UpdateRun, true, false, false};
    case UpdaterState::UpdateDone: return {JobKind::UpdateRun, false, false, false};
    case UpdaterState::UpdateFailed: return {JobKind::UpdateRun, false, true, false};
    case UpdaterState::Verifying: return {JobKind::Verify, true, false, true};
    case UpdaterState::VerifyDone: return {JobKind::Verify, false, false, false};
    case UpdaterState::VerifyFailed: return {JobKind::Verify, false, true, false};
  }
  return {};
}

enum class UpdateMode : int32_t { Launcher = 0, Game = 1 };

// Where an update run is within its states, for the player: Downloading comes with the byte
// counters; the others are the parts of Installing.
enum class RunStage : int32_t { Downloading = 0, Checking = 1, Installing = 2, CleaningUp = 3 };

// How a mode names its files and log lines.
inline const char* kind_name(UpdateMode mode) { return mode == UpdateMode::Launcher ? "launcher" : "game"; }

// Where a game release's file list lies ("file_list" in the game entry); its digest brings it under
// the manifest's signature.
struct FileListReference {
  std::string url;
  std::string sha256;  // 64 characters, lower case
  uint64_t bytes = 0;  // the list document's size; 0 when the server gave none
};

// A release handed out to a share of the launchers, growing from `percent` at `start` to everyone
// `days` later when both are given; a fixed share otherwise. A share of 0 holds it back from all.
struct Rollout {
  double percent = 100.0;        // 0 to 100
  std::optional<int64_t> start;  // seconds since 1970 (UTC)
  double days = 0.0;             // with `start`: how long the share takes to reach 100
};

struct ManifestEntry {
  std::string version;
  std::string url;
  std::string sha256;  // 64 characters, lower case
  uint64_t bytes = 0;  // 0 when the server gave none
  // The maintainer's word that this build may replace a newer one (a release taken back).
  bool downgrade = false;
  std::optional<FileListReference> file_list = std::nullopt;  // game entries only; absent when none given
  // Staged: only the launchers its share admits take it (absent: all of them).
  std::optional<Rollout> rollout = std::nullopt;
  // Launchers or games older than this must update (empty: none must).
  std::string required_below = {};
  // More addresses of the same archive, tried after `url` in this order: each a usable address, no
  // plain http one beside an https url, none twice, at most `mirror_limit`.
  std::vector<std::string> mirrors = {};
};

// The most mirrors an entry is tried from: a longer list is a publishing mistake, and each address
// may cost a failed connection before the next.
inline constexpr size_t mirror_limit = 16;

// The entries a channel other than the stable one offers (the manifest's top-level entries are stable).
struct ChannelReleases {
  std::optional<ManifestEntry> launcher;
  std::optional<ManifestEntry> game;
};

struct UpdateManifest {
  std::optional<ManifestEntry> launcher;
  std::optional<ManifestEntry> game;
  std::string changelog_url;
  // What a signed manifest vouches for beyond its entries; a launcher built without a key ignores them.
  std::string changelog_sha256;       // the changelog document's digest, lower case; empty when none given
  uint64_t serial = 0;                // rises with every manifest published; 0 when none given
  std::optional<int64_t> expires_at;  // seconds since 1970 (UTC) from which it is no longer current
  // Other channels' releases by channel name; the check leaves the chosen channel's in the entries above.
  std::map<std::string, ChannelReleases> channels = {};
};

struct ChangelogEntry {
  std::string title;
  std::string date;
  std::vector<std::string> notes;
};

using UpdaterSnapshot = std::optional<UpdateManifest>;

}  // namespace orvale
