#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_messages.h"
#include "archive/zip_extract_paths.h"

namespace orvale::test {

namespace message = archive_messages;

struct Extraction {
  bool ok;
  std::string message;                 // empty on success
  std::vector<std::string> written;    // with "/" separators
};

Extraction extract(const std::filesystem::path& archive, const std::filesystem::path& destination);
Extraction extract(const std::filesystem::path& archive, const std::filesystem::path& destination, const ExtractTuning& tuning);

// The ways of spreading an extraction, each of which must give the plain one's verdict and files.
struct NamedTuning {
  const char* name;
  ExtractTuning tuning;
};
std::vector<NamedTuning> extract_tunings();
Extraction extract_bytes(const std::vector<uint8_t>& archive, const std::filesystem::path& folder);
// Through the writer that keeps the files in memory: the verdict, and in `files` what it wrote,
// as `tree` gives it.
Extraction extract_in_memory(const std::filesystem::path& archive, const ExtractTuning& tuning,
                             std::vector<std::pair<std::string, std::string>>& files);

// Every regular file below `root`, as "/"-separated relative path -> content.
std::vector<std::pair<std::string, std::string>> tree(const std::filesystem::path& root);

}  // namespace orvale::test
