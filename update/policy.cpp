/*
 * Answers whether an update is offered, needed, refused or permitted, from version comparisons,
 * the caller's flags and one look for a marker file.
 */
#include "update/policy.h"

#include "core/version.h"
#include "platform/file_ops.h"
#include "platform/names.h"
#include "update/version.h"

namespace orvale {

bool launcher_update_offered(const UpdateManifest& manifest) {
  return manifest.launcher && is_newer_version(manifest.launcher->version, launcher_version);
}

bool game_update_needed(const ManifestEntry& game, bool game_installed, std::string_view installed_version) {
  return !game_installed || is_newer_version(game.version, installed_version);
}

bool game_downgrade_refused(const ManifestEntry& game, std::string_view installed_version) {
  // With no recorded version there is nothing to go back from, so any version may be installed.
  return !game.downgrade && !installed_version.empty() && is_newer_version(installed_version, game.version);
}

bool is_build_folder(const std::filesystem::path& launcher_folder) {
  return platform::query_existence(launcher_folder / build_folder_marker) == platform::Existence::Present;
}

SelfUpdate self_update_permission(const std::filesystem::path& launcher_folder, bool started_after_update) {
  // Tested first, so a copy just handed over to reports JustInstalled even in a build folder,
  // without touching the disk.
  if (started_after_update) return SelfUpdate::JustInstalled;
  if (is_build_folder(launcher_folder)) return SelfUpdate::BuildFolder;
  return SelfUpdate::Allowed;
}

}  // namespace orvale
