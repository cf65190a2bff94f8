/*
 * Compares the manifest's versions with the running launcher's and the installed game's.
 */
#include "update/policy.h"

#include "core/version.h"
#include "update/version.h"

namespace orvale {

bool launcher_update_offered(const UpdateManifest& manifest) {
  return manifest.launcher && is_newer_version(manifest.launcher->version, launcher_version);
}

bool game_update_needed(const ManifestEntry& game, bool game_installed, std::string_view installed_version) {
  // Without an installed game, installed_version is not looked at.
  return !game_installed || is_newer_version(game.version, installed_version);
}

}  // namespace orvale
