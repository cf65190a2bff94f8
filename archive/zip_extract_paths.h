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

// The same through any writer with the operations of `platform::MemberWriter`: the disk's, or in
// builds with ORVALE_MEMORY_ARCHIVE_OUTPUT the one that keeps the files in memory
// (`platform::MemoryMemberWriter`), so tests and fuzzers run the real reader without the disk.
template <typename Writer>
bool extract_archive_to(const std::filesystem::path& archive, const typename Writer::Destination& destination,
                        WrittenList& written, std::string& message, const ExtractTuning& tuning);

}  // namespace orvale
