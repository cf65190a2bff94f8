#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/native_string.h"

namespace orvale {

// Starts launcher_folder/Launcher(.exe) with the given arguments and does not wait for it.
bool start_new_launcher(const std::filesystem::path& launcher_folder,
                        const std::vector<NativeString>& arguments, std::string& message);

}  // namespace orvale
