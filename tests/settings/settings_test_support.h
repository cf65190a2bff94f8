#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher_paths.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace orvale::test {

// The toml-test suite's cases in the peer corpora.
inline std::filesystem::path toml_suite_dir() { return corpora_dir() / "toml-test" / "tests"; }

// A player's file with a comment and a table the launcher never touches.
inline const std::string players_file =
    "# the player's own settings\n[ui]\nfullscreen = false\n[mods]\nlist = [1, 2]\n";

// A document loaded from a file orvale.toml in `dir` holding exactly `content`.
inline SettingsFile settings_with(const TempDir& dir, std::string_view content) {
  write_file(dir / settings_file_name, content);
  return SettingsFile(dir / settings_file_name);
}

// The names in `dir` other than orvale.toml: what a save left behind.
inline std::vector<std::string> other_files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename() != settings_file_name) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvale::test
