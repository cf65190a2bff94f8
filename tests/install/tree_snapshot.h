#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace orvale::test {

// Everything below a folder that an install could change: each entry's kind, permission bits and
// bytes (or link target), keyed by relative path.
using TreeSnapshot = std::map<std::string, std::string>;

TreeSnapshot snapshot_tree(const std::filesystem::path& root);

}  // namespace orvale::test
