/*
 * Narrows a published manifest to the launcher and game entries this install may take. For each of
 * the two, the stable entry and that of the followed channel pass the rollout test separately, and
 * the newer of those admitted is chosen. Whether the chosen entry is newer than the installed
 * build is not tested here.
 */
#include "update/release_selection.h"

#include <cstdio>

#include "core/version.h"
#include "update/rollout.h"
#include "update/version.h"

namespace orvale {

namespace {

struct Installed {
  const char* kind;
  bool present;
  std::string_view version;
};

std::string share_text(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", share);
  return text;
}

bool admitted(const ManifestEntry& entry, const Installed& installed, const ReleaseChoice& choice,
              std::vector<std::string>& notes) {
  if (!entry.rollout) return true;
  const std::string release = std::string(installed.kind) + " " + entry.version;
  const double share = rollout_share(*entry.rollout, choice.now);
  // Tested before the exceptions below, so a share of 0 stops even a required release or one the
  // player asked for.
  if (share <= 0.0) {
    notes.push_back("rollout of " + release + " is stopped");
    return false;
  }
  // Required, asked for, or nothing installed to keep: the share does not hold it back.
  if (update_required(entry, installed.version) || choice.skip_staging || !installed.present) return true;
  // The kind is part of the release text, so "game 1.3.0" and "launcher 1.3.0" are drawn
  // separately for the same id.
  if (!choice.rollout_id.empty() && rollout_admits(choice.rollout_id, release, *entry.rollout, choice.now)) return true;
  notes.push_back("rollout of " + release + " at " + share_text(share) + "% does not include this install yet");
  return false;
}

// A null other means that stable alone is followed; an empty optional behind it means the channel
// has no such entry.
std::optional<ManifestEntry> pick(const std::optional<ManifestEntry>& stable, const std::optional<ManifestEntry>* other,
                                  const std::string& channel, const Installed& installed, const ReleaseChoice& choice,
                                  std::vector<std::string>& notes) {
  std::optional<ManifestEntry> chosen;
  if (stable && admitted(*stable, installed, choice, notes)) chosen = stable;
  // Compared only with an admitted stable entry, so one held back does not block the channel. On
  // equal versions stable stays: beta 1.4.0 beats stable 1.3.0, beta 1.3.0 does not.
  if (other && *other && admitted(**other, installed, choice, notes) &&
      (!chosen || is_newer_version((*other)->version, chosen->version))) {
    chosen = *other;
    notes.push_back("channel " + channel + " offers " + installed.kind + " " + chosen->version);
  }
  return chosen;
}

}  // namespace

bool update_required(const ManifestEntry& entry, std::string_view installed_version) {
  // With "1.2.0" as the bound, an installed 1.1.0 must update and 1.2.0 need not.
  return !entry.required_below.empty() && is_newer_version(entry.required_below, installed_version);
}

UpdateManifest select_releases(const UpdateManifest& published, const ReleaseChoice& choice,
                               std::vector<std::string>& notes) {
  UpdateManifest chosen = published;
  const ChannelReleases* channel = nullptr;
  if (choice.channel != "stable") {
    auto it = published.channels.find(choice.channel);
    if (it != published.channels.end()) {
      channel = &it->second;
    } else {
      notes.push_back("channel " + choice.channel + " is not published, following stable");
    }
  }
  const Installed launcher{"launcher", true, launcher_version};
  const Installed game{"game", choice.game_installed, choice.installed_game_version};
  chosen.launcher = pick(published.launcher, channel ? &channel->launcher : nullptr, choice.channel, launcher, choice,
                         notes);
  chosen.game = pick(published.game, channel ? &channel->game : nullptr, choice.channel, game, choice, notes);
  return chosen;
}

}  // namespace orvale
