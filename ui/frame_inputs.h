#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gamefiles/game_folder.h"
#include "ui/download_progress.h"
#include "update/types.h"
#include "update/verify.h"

namespace orvale {

struct LauncherPaths;
class Updater;

// Everything one frame shows, read once before it is drawn: the frame is a function of this value
// and never looks at live state.
struct UiFrameInputs {
  UpdaterState updater_state = UpdaterState::Idle;
  UpdateMode update_mode = UpdateMode::Game;
  UpdaterSnapshot snapshot;
  std::string check_error;
  std::vector<ChangelogEntry> changelog;
  std::string changelog_error;  // why a successful check has no changelog to show (a launcher with a key)
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  RunStage run_stage = RunStage::Downloading;
  bool game_installed = false;
  bool launcher_update_available = false;
  bool game_download_offered = false;
  bool game_update_available = false;
  // The maintainers say this install is too old to play on: the update starts without asking.
  bool launcher_update_required = false;
  bool game_update_required = false;
  std::string channel;  // the update channel the checks follow
  // The last verify of the game files (state VerifyDone), or why it could not be made (VerifyFailed).
  VerifyReport verify_report;
  std::string verify_error;

  // Filled by the frame loop from what it owns.
  std::string installed_game_version;
  std::filesystem::path game_root;
  GameFolderCheck game_check;
  int controller_count = 0;
  bool fullscreen = true;
  bool vsync = true;
  double gain = 1.0;
  std::string status_line;
  bool warning = false;
  // Shown under the folder button: why no folder chooser opened, and what to do instead.
  std::string folder_note;
  // Shown on the Settings tab, where the player changed something: why it was not saved.
  std::string settings_problem;
  // "Last checked successfully at 20:14." (or on a date); empty before any success.
  std::string last_check_text;
  double clock_seconds = 0.0;    // a steady clock, for the download's speed
  bool download_paused = false;  // the player paused the last run's download
  // The server's newer launcher waits for the player's yes (or "Not now").
  bool launcher_update_offered = false;
  int forced_tab = -1;  // screenshot runs: the tab to select during the first frames; -1 none
};

// Reads the updater once for this frame and derives what the tabs decide from.
UiFrameInputs compute_frame_inputs(Updater& updater, const LauncherPaths& paths,
                                   const std::string& installed_game_version);

}  // namespace orvale
