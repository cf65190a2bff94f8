#pragma once
#include <filesystem>

namespace orvale {

// Where the launcher keeps its files: everything lies beside its executable.
struct LauncherPaths {
  std::filesystem::path launcher_folder;
  std::filesystem::path settings_file;  // orvale.toml
  std::filesystem::path game_exe;       // orvale / orvale.exe
  std::filesystem::path log_file;       // updates/launcher.log
};

}  // namespace orvale
