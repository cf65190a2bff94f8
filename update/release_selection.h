#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "update/types.h"

namespace orvale {

// What decides which of a manifest's releases this launcher takes.
struct ReleaseChoice {
  std::string channel{"stable"};
  std::string rollout_id;     // empty: no id could be read, so staged releases wait
  int64_t now = 0;            // seconds since 1970 (UTC)
  bool skip_staging = false;  // the player asked for a check: staged releases are not held back
  bool game_installed = false;
  std::string installed_game_version;
};

// The manifest as this launcher is to see it: its launcher and game entries are the newest ones its
// channel and the stable channel offer that their rollouts admit here (none where none is). A
// channel other than stable gives way to stable once stable is newer, and leaving it never takes
// an install back, since only a newer entry is ever offered for an installed build. What was held
// back or taken from another channel is said in `notes`, for the log.
UpdateManifest select_releases(const UpdateManifest& published, const ReleaseChoice& choice,
                               std::vector<std::string>& notes);

// A staged release is offered at once, whatever its share (unless 0), where the installed build
// is older than its "required_below".
bool update_required(const ManifestEntry& entry, std::string_view installed_version);

}  // namespace orvale
