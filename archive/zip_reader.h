#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "archive/written_list.h"

namespace orvale {

// Unpacks a ZIP archive (stored and deflated members, no ZIP64, no encryption) under `destination`.
// `written` receives the relative path of every file written, in archive order.
bool extract_archive(const std::filesystem::path& archive, const std::filesystem::path& destination, WrittenList& written,
                     std::string& message);
bool extract_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     std::vector<std::filesystem::path>& written, std::string& message);

}  // namespace orvale
