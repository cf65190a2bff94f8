#pragma once
#include <string_view>

#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace orvale::test {

// A document loaded from a file orvale.toml in `dir` holding exactly `content`.
inline SettingsFile settings_with(const TempDir& dir, std::string_view content) {
  write_file(dir / "orvale.toml", content);
  return SettingsFile(dir / "orvale.toml");
}

}  // namespace orvale::test
