#pragma once
#include <chrono>
#include <filesystem>

#include "platform/file_lock.h"

namespace orvale {

// The update lock of a launcher folder: held by every update run and by every pass that
// settles or deletes what an install leaves behind, so that one process at a time touches them.
std::filesystem::path update_lock_path(const std::filesystem::path& launcher_folder);

// Takes the folder's lock (creating the updates folder if needed). Waits up to `patience` for a
// holder to let go, polling; never longer.
platform::FileLock::Result take_update_lock(const std::filesystem::path& launcher_folder, platform::FileLock& lock,
                                            std::chrono::milliseconds patience = std::chrono::milliseconds(0));

}  // namespace orvale
