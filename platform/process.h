#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/native_string.h"

namespace orvale::platform {

// Starts `executable` with `arguments` (after the program path) in `working_folder`, in its own
// session, without waiting. 0 on success, else the error number (ENOENT is 2 as on Windows).
unsigned long spawn_detached(const std::filesystem::path& executable,
                             const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder);

// The system's own words for an error number of spawn_detached, for the log.
std::string error_text(unsigned long code);

// Executable file names (no folder) of every running process; nothing when the list cannot be had.
std::optional<std::vector<std::string>> running_process_names();

}  // namespace orvale::platform
