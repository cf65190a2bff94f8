#pragma once
#include <filesystem>

namespace orvale {

struct LauncherPaths {
  std::filesystem::path launcher_folder;
  std::filesystem::path settings_file;  // orvale.toml
  std::filesystem::path game_exe;       // orvale / orvale.exe
  std::filesystem::path log_file;       // updates/launcher.log
};

LauncherPaths derive_paths(const std::filesystem::path& executable);

}  // namespace orvale
