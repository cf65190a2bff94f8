#pragma once
#include <filesystem>
#include <string>

namespace orvale {

// The platform's own path text: UTF-16 on Windows, UTF-8 bytes elsewhere.
using NativeString = std::filesystem::path::string_type;

// Strict UTF-8 to path; false (and an empty path) when the bytes are not valid UTF-8.
bool utf8_to_path(std::string_view utf8, std::filesystem::path& out);

// Path to UTF-8 for messages and log lines.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace orvale
