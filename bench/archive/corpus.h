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
// The same files without their contents: paths and the byte count they add up to.
std::vector<std::filesystem::path> list_corpus_files(const std::vector<std::filesystem::path>& roots, uint64_t target_bytes,
                                                     uint64_t& total_bytes);
Corpus collect_corpus(const std::vector<std::filesystem::path>& roots, uint64_t target_bytes);

double seconds_since(int64_t start_ns);
int64_t now_ns();

// Runs argv[0] with the rest as its arguments and its standard output thrown away, and puts its wall
// time in `seconds`; false when it did not start or did not exit with 0.
bool run_quietly(const std::vector<std::string>& argv, double& seconds);

}  // namespace orvale::bench
