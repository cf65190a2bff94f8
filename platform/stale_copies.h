#pragma once
#include <chrono>
#include <filesystem>

namespace orvale::platform {

// Deletes the copies that replace_file_contents left beside `target` when it was killed part-way
// (their names start with the target's name and ".tmp-"), once they are older than `age`: a save
// still running in another process never takes that long.
void remove_stale_copies(const std::filesystem::path& target, std::chrono::seconds age);

}  // namespace orvale::platform
