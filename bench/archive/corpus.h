#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvale::bench {

// Regular files under the given roots, in name order, until `target_bytes` are collected.
struct Corpus {
  std::vector<std::filesystem::path> files;
  std::vector<uint8_t> bytes;  // all files back to back
};
Corpus collect_corpus(const std::vector<std::filesystem::path>& roots, uint64_t target_bytes);

double seconds_since(int64_t start_ns);
int64_t now_ns();

}  // namespace orvale::bench
