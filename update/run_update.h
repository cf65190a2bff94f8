#pragma once
#include <string>

#include "update/run_context.h"
#include "update/self_update.h"
#include "update/types.h"

namespace orvale {

struct UpdateRunResult {
  bool installed = false;
  // After a launcher run that installed: what the hand-over to the new copy needs.
  LauncherHandOver hand_over;
};

// Downloads, verifies and installs the item of `manifest` that `mode` names. Not installed: one
// user-facing sentence in `message`.
UpdateRunResult run_update(const UpdateRunContext& run, const UpdaterSnapshot& manifest, UpdateMode mode,
                           std::string& message);

}  // namespace orvale
