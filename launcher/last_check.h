#pragma once
#include <ctime>
#include <filesystem>
#include <optional>

namespace orvale {

// When the update server last answered a check in full, kept across runs in the updates folder
// (seconds since 1970), so an offline start can say how old its knowledge is.
std::optional<std::time_t> read_last_successful_check(const std::filesystem::path& launcher_folder);
// Best effort: a folder that cannot be written only loses this note.
void record_successful_check(const std::filesystem::path& launcher_folder, std::time_t moment);

}  // namespace orvale
