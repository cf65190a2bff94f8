#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "core/native_string.h"

namespace orvale::platform {

// Full path of the running executable (empty when the platform cannot tell).
std::filesystem::path executable_path();

// The process's arguments after the program path, split by the platform's own rules;
// nothing when splitting failed.
std::optional<std::vector<NativeString>> command_line_arguments(int argc, char** argv);

}  // namespace orvale::platform
