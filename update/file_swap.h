#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orvale {

// Moves the staged files over the live ones with .old backups; on any failure everything is put
// back as it was. The settings file at the top is never installed.
bool install_files(const std::filesystem::path& target_folder,
                   const std::filesystem::path& staging_folder,
                   const std::vector<std::filesystem::path>& written, std::string& message);

}  // namespace orvale
