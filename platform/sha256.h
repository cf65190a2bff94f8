#pragma once
#include <filesystem>
#include <string>

namespace orvale::platform {

// SHA-256 of a file as 64 lower-case hex characters, read in 64 KiB pieces; empty on any failure.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace orvale::platform
