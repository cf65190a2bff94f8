/*
 * Plain values that the update code passes around: run state, update mode, manifest and changelog
 * entries.
 */
#pragma once
#include <cstdint>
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
};

enum class UpdateMode : int32_t { Launcher = 0, Game = 1 };

struct ManifestEntry {
  std::string version;
  std::string url;
  std::string sha256;  // 64 characters, lower case
  uint64_t bytes = 0;  // 0 when the server gave none
};

struct UpdateManifest {
  // Either entry is empty when the manifest lacks it or gives it without a version, URL or
  // 64-character hash.
  std::optional<ManifestEntry> launcher;
  std::optional<ManifestEntry> game;
  std::string changelog_url;
};

struct ChangelogEntry {
  std::string title;
  std::string date;
  std::vector<std::string> notes;
};

using UpdaterSnapshot = std::optional<UpdateManifest>;

}  // namespace orvale
