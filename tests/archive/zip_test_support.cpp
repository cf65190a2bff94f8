/*
 * Runs the zip extractor through its different entry points and reduces each result to one
 * comparable value: verdict, message and "/"-separated names. Files extracted to disk are read
 * back by tree, while an in-memory run fills the same sorted list of name and content pairs. Tests
 * can therefore compare the two with plain equality.
 */
#include "zip_test_support.h"

#include <algorithm>

#include "archive/zip_reader.h"
#include "platform/memory_archive_output.h"
#include "support/temp_dir.h"

namespace orvale::test {

namespace fs = std::filesystem;

Extraction extract(const fs::path& archive, const fs::path& destination) {
  std::vector<fs::path> written;
  std::string text;
  const bool ok = extract_archive(archive, destination, written, text);
  Extraction e{ok, text, {}};
  // Copied whatever the verdict, in the order the extractor reported, not sorted.
  for (const fs::path& p : written) e.written.push_back(p.generic_string());
  return e;
}

Extraction extract(const fs::path& archive, const fs::path& destination, const ExtractTuning& tuning) {
  WrittenList written;
  std::string text;
  const bool ok = extract_archive_tuned(archive, destination, written, text, tuning);
  Extraction e{ok, text, {}};
  for (const fs::path& p : written) e.written.push_back(p.generic_string());
  return e;
}

std::vector<NamedTuning> extract_tunings() {
  return {{"plain", plain_extract_tuning()},
          {"default", default_extract_tuning()},
          {"every_member_streamed", {2, 1 << 20, 0}},
          {"three_helpers_tiny_budget", {3, 64, UINT64_MAX}}};
}

Extraction extract_bytes(const std::vector<uint8_t>& archive, const fs::path& folder) {
  // Built from a range, so zero bytes in the archive survive. The archive lies beside "out", which
  // keeps it from being listed with the extracted files.
  write_file(folder / "archive.zip", std::string(archive.begin(), archive.end()));
  return extract(folder / "archive.zip", folder / "out");
}

Extraction extract_in_memory(const fs::path& archive, const ExtractTuning& tuning,
                             std::vector<std::pair<std::string, std::string>>& files) {
  platform::MemoryFolder folder;
  WrittenList written;
  std::string text;
  const bool ok = extract_archive_to<platform::MemoryMemberWriter>(archive, &folder, written, text, tuning);
  Extraction e{ok, text, {}};
  for (const fs::path& p : written) e.written.push_back(p.generic_string());
  // A vector reused for several tunings must not keep the previous run's files.
  files.clear();
  // Folder entries are dropped because tree lists regular files only.
  for (const auto& [name, entry] : folder.entries)
    if (!entry.folder) files.emplace_back(fs::path(name).generic_string(), entry.bytes);
  // Sorted after the separators are converted: "a/b" comes before "a0", but "a\b" would come after
  // it.
  std::sort(files.begin(), files.end());
  return e;
}

std::vector<std::pair<std::string, std::string>> tree(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  // The iterator below throws on a missing root; here that counts as no files.
  if (!fs::exists(root)) return files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.emplace_back(fs::relative(e.path(), root).generic_string(), read_file(e.path()));
  }
  // Directory iteration has no specified order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace orvale::test
