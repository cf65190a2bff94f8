#pragma once
#include <filesystem>

namespace orvale {

// Settles an install that a killed process left half done, removes staging folders no run uses,
// then deletes regular files named *.old directly in the launcher folder. Skipped while another
// update run holds the folder; every failure is silent.
void clean_leftover_backups(const std::filesystem::path& launcher_folder);

}  // namespace orvale
