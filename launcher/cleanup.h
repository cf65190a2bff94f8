#pragma once
#include <filesystem>

namespace orvale {

// Deletes regular files named *.old directly in the launcher folder; every failure is silent.
void clean_leftover_backups(const std::filesystem::path& launcher_folder);

}  // namespace orvale
