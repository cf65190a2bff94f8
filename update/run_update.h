#pragma once
#include <string>
#include <vector>

#include "update/run_context.h"
#include "update/self_update.h"
#include "update/types.h"

namespace orvale {

struct UpdateRunResult {
  bool installed = false;
  // After a launcher run that installed: what the hand-over to the new copy needs.
  LauncherHandOver hand_over;
};

// How a game run treats what is already installed.
struct RunUpdateOptions {
  // A repair: the files the release's list marks as written by the game itself stay as they are
  // where they exist (saves, the game's own settings).
  bool keep_game_written = false;
  // Files to fetch again whatever the lists say (paths as the list names them): a repair's missing
  // and damaged ones, which a delta update then brings alone.
  std::vector<std::string> refetch;
};

// Downloads, verifies and installs the item of `manifest` that `mode` names. Not installed: one
// user-facing sentence in `message`.
UpdateRunResult run_update(const UpdateRunContext& run, const UpdaterSnapshot& manifest, UpdateMode mode,
                           std::string& message, const RunUpdateOptions& options = {});

}  // namespace orvale
