#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvale {

// One document of an accepted check as the server sent it, with the validators that let the next
// check ask whether it changed. Absent when `url` is empty.
struct KeptDocument {
  std::string url;
  std::string etag;
  std::string last_modified;
  std::string body;

  bool present() const { return !url.empty(); }
  bool revalidatable() const { return present() && (!etag.empty() || !last_modified.empty()); }
};

// The documents of the last accepted check, kept together: they are written as one file in one
// step, so a manifest is never paired with another manifest's signature or changelog.
struct KeptDocuments {
  KeptDocument manifest;
  KeptDocument signature;
  KeptDocument changelog;
  int64_t full_fetch_at = 0;  // when the manifest last came whole (seconds since 1970)
};

// A kept manifest is revalidated for at most this long after it last came whole.
inline constexpr int64_t full_fetch_interval_seconds = 7 * 24 * 3600;

std::filesystem::path kept_documents_path(const std::filesystem::path& launcher_folder);

// The file's text and back. The reader is false, with why in `problem`, for anything the writer
// would not have written (validators that could not be sent back included).
std::string kept_documents_text(const KeptDocuments& kept);
bool read_kept_documents(std::string_view text, KeptDocuments& kept, std::string& problem);

// The set to revalidate for `manifest_url`: false when there is none, it is for another address,
// its manifest last came whole a week or more before `now` (or after it: the clock went back), or it
// cannot be read (logged). Whatever is false here simply means a full fetch.
bool load_kept_documents(const std::filesystem::path& launcher_folder, const std::string& manifest_url, int64_t now,
                         KeptDocuments& kept);

// Best effort, written atomically: a folder that cannot be written only costs the next check a
// full fetch (logged).
void store_kept_documents(const std::filesystem::path& launcher_folder, const KeptDocuments& kept);

}  // namespace orvale
