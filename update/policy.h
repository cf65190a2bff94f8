#pragma once
#include <filesystem>
#include <string_view>

#include "update/types.h"

namespace orvale {

// The rules that decide what the launcher offers and may do, shared by the window and the
// headless runs so both always agree. The rules about states read only what meaning_of says.

// A download or an install is under way: its backups are in use and its result is still to come.
constexpr bool update_run_in_progress(UpdaterState state) {
  return meaning_of(state).job == JobKind::UpdateRun && meaning_of(state).running;
}

// The worker is busy with a job.
constexpr bool updater_busy(UpdaterState state) { return meaning_of(state).running; }

constexpr bool check_in_progress(UpdaterState state) {
  return meaning_of(state).job == JobKind::Check && meaning_of(state).running;
}

// A check has been started and has ended: what it found, or why it failed, is there to show.
constexpr bool check_settled(UpdaterState state) {
  return meaning_of(state).job != JobKind::None && !check_in_progress(state);
}

// The last job was a check and it has ended, successfully or not.
constexpr bool check_finished(UpdaterState state) {
  return meaning_of(state).job == JobKind::Check && !meaning_of(state).running;
}

// The last job was an update run and it has ended; update_run_failed tells how.
constexpr bool update_run_finished(UpdaterState state) {
  return meaning_of(state).job == JobKind::UpdateRun && !meaning_of(state).running;
}

constexpr bool update_run_failed(UpdaterState state) {
  return meaning_of(state).job == JobKind::UpdateRun && meaning_of(state).failed;
}

// The byte counters are the progress of what runs now (a download), not a stage without a measure.
constexpr bool shows_byte_progress(UpdaterState state) { return meaning_of(state).counts_bytes; }

// The server offers a launcher newer than this one.
bool launcher_update_offered(const UpdateManifest& manifest);

// The game must be installed: its executable is missing (even when the recorded version matches
// the server's), or the server's build is newer than the installed one.
bool game_update_needed(const ManifestEntry& game, bool game_installed, std::string_view installed_version);

// An older game than the recorded one is never installed (a replayed older manifest would take the
// player back) unless its entry says the maintainer means it.
bool game_downgrade_refused(const ManifestEntry& game, std::string_view installed_version);

// A folder that holds CMakeCache.txt is a developer's build: the launcher there never replaces itself.
bool is_build_folder(const std::filesystem::path& launcher_folder);

// Whether this launcher may replace itself in this run, and if not, why. A copy just started by a
// hand-over never updates itself again in its run: a server that keeps announcing a newer launcher
// than the one it ships would otherwise start an endless loop of updates.
enum class SelfUpdate { Allowed, JustInstalled, BuildFolder };
SelfUpdate self_update_permission(const std::filesystem::path& launcher_folder, bool started_after_update);

}  // namespace orvale
