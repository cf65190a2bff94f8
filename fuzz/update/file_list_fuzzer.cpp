// Any bytes a server sends as a game release's file list: a list is taken whole or not at all, and
// one taken names only files the archive reader would write, each once, with its bytes inside the
// archive; written again it reads back the same. Each entry is handed out as it is read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "archive/member_names.h"
#include "fuzz/fuzz_support.h"
#include "update/file_list.h"

namespace {

auto fields(const orvale::FileListEntry& e) {
  return std::tie(e.path, e.size, e.sha256, e.crc32, e.mode, e.header_offset, e.compressed_size, e.method,
                  e.game_writes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  orvale::FileList list;
  list.version = "untouched";
  std::string problem;
  std::vector<std::string> visited;
  const auto visit = [&visited](const orvale::FileListEntry& entry) { visited.push_back(entry.path); };
  if (!orvale::read_file_list(body, list, problem, visit)) {
    FUZZ_CHECK(!problem.empty());
    FUZZ_CHECK(list.version == "untouched" && list.files.empty());
    return 0;
  }
  FUZZ_CHECK(!list.version.empty());
  // Every entry was handed out as it was read, once, in order.
  FUZZ_CHECK(visited.size() == list.files.size());
  for (size_t i = 0; i < visited.size(); ++i) FUZZ_CHECK(visited[i] == list.files[i].path);
  orvale::NamesSeen seen;
  for (const orvale::FileListEntry& entry : list.files) {
    std::filesystem::path relative;
    FUZZ_CHECK(orvale::clean_name(entry.path, relative) == orvale::NameVerdict::file);
    FUZZ_CHECK(!seen.holds_file(relative) && seen.add(relative));
    FUZZ_CHECK(entry.sha256.size() == 64 && entry.sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
    FUZZ_CHECK(entry.method == 0 || entry.method == 8);
    FUZZ_CHECK(entry.header_offset <= list.archive_bytes &&
               entry.compressed_size + 30 + entry.path.size() <= list.archive_bytes - entry.header_offset);
  }
  const std::string written = orvale::write_file_list(list);
  orvale::FileList again;
  FUZZ_CHECK(orvale::read_file_list(written, again, problem));
  FUZZ_CHECK(again.version == list.version && again.archive_bytes == list.archive_bytes);
  FUZZ_CHECK(again.files.size() == list.files.size());
  for (size_t i = 0; i < list.files.size(); ++i) FUZZ_CHECK(fields(again.files[i]) == fields(list.files[i]));
  FUZZ_CHECK(orvale::write_file_list(again) == written);
  return 0;
}
