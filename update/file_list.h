#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// One member of a game archive, as the release's file list describes it: what the unpacked file
// is, and where its bytes lie in the archive, so that a launcher can fetch it alone.
struct FileListEntry {
  std::string path;              // relative, '/'-separated, as the archive names it
  uint64_t size = 0;             // unpacked bytes
  std::string sha256;            // of the unpacked bytes: 64 characters, lower case
  uint32_t crc32 = 0;            // of the unpacked bytes, as the archive records it
  uint32_t mode = 0;             // the archive's Unix mode bits; 0 when it gives none
  uint64_t header_offset = 0;    // where the member's local header starts in the archive
  uint64_t compressed_size = 0;  // the member's data after its local header
  uint16_t method = 0;           // 0 stored, 8 deflated
  // Written by the game itself (saves, its settings file): verify and repair leave it alone.
  bool game_writes = false;
};

// The members of one game release's archive. The same document, kept in the working folder after an
// install, is the record of what that install put in place.
struct FileList {
  std::string version;         // the game version the archive holds
  uint64_t archive_bytes = 0;  // the whole archive, as the manifest's entry gives it
  std::vector<FileListEntry> files;
};

// False, with what is wrong in `problem`, for a body that is not a file list this launcher can use
// whole: bad JSON, a missing or mistyped field, an unsafe or repeated path, a member outside the
// archive. A list is taken whole or not at all.
bool read_file_list(std::string_view body, FileList& list, std::string& problem);
// The same, handing each entry to `each` as soon as it is read, its path already checked, so that
// work on the files can begin while the rest is read; the list as a whole may still be refused.
using FileListVisitor = std::function<void(const FileListEntry& entry)>;
bool read_file_list(std::string_view body, FileList& list, std::string& problem, const FileListVisitor& each);
std::string write_file_list(const FileList& list);

}  // namespace orvale
