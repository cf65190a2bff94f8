#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/written_list.h"

namespace orvale {

// How `extract_archive` spreads its work, so tests and fuzzers can hold every way against the
// plainest one (no helper threads, every member whole in memory) on the same archives.
struct ExtractTuning {
  unsigned helper_threads;    // threads that decode members besides the calling one
  uint64_t in_flight_bytes;   // members read but not yet written may hold this much memory
  uint64_t streamed_above;    // members whose packed plus unpacked size passes this are streamed
};

ExtractTuning default_extract_tuning();
ExtractTuning plain_extract_tuning();

bool extract_archive_tuned(const std::filesystem::path& archive, const std::filesystem::path& destination,
                           WrittenList& written, std::string& message, const ExtractTuning& tuning);

}  // namespace orvale
