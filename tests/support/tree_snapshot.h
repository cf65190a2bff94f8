#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvale::test {

// Everything below a folder that an install could change: each entry's kind, permission bits and
// bytes (or link target), keyed by relative path.
using TreeSnapshot = std::map<std::string, std::string>;

TreeSnapshot snapshot_tree(const std::filesystem::path& root);

// Permission bits of a file (not following a link).
unsigned file_mode(const std::filesystem::path& path);

// Every file or folder below root whose name ends in ".old".
std::vector<std::filesystem::path> backups_below(const std::filesystem::path& root);

}  // namespace orvale::test
