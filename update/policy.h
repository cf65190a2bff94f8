#pragma once
#include <string_view>

#include "update/types.h"

namespace orvale {

// The rules that decide what the launcher offers and may do, shared by the window and the
// headless runs so both always agree.

// A download or an install is under way: its backups are in use and its result is still to come.
inline bool update_run_in_progress(UpdaterState state) {
  return state == UpdaterState::Downloading || state == UpdaterState::Installing;
}

// The worker is busy with a check or an update run.
inline bool updater_busy(UpdaterState state) {
  return state == UpdaterState::Checking || update_run_in_progress(state);
}

// The server offers a launcher newer than this one.
bool launcher_update_offered(const UpdateManifest& manifest);

// The game must be installed: its executable is missing (even when the recorded version matches
// the server's), or the server's build is newer than the installed one.
bool game_update_needed(const ManifestEntry& game, bool game_installed, std::string_view installed_version);

}  // namespace orvale
