#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/http_fetch.h"
#include "update/run_context.h"
#include "update/types.h"

namespace orvale {

// The update run's download: fetches the entry's archive into `archive` (resuming a partial one,
// retrying passing failures), hashes it as it arrives, sets the run's state to Installing and
// accepts it only when its SHA-256 matches the manifest. False with one user-facing sentence.
bool download_verified_archive(const UpdateRunContext& run, const ManifestEntry& entry,
                               const std::filesystem::path& archive, std::string& message);

// Removes the archives of other versions of `kind` (and their resume notes) from the updates
// folder; `keep`, the archive this run downloads, may stay for a resumed download.
void remove_other_archives(const std::filesystem::path& updates, const std::string& kind,
                           const std::filesystem::path& keep);

// The If-Range validator a resume note (`ARCHIVE.resume`: the first answer's ETag or
// Last-Modified, then a line end) holds; empty when its first line is no header value.
std::string validator_in_note(std::string_view note);

// The address the note's second line names as the one the partial archive came from; empty when
// there is none (a note of an older launcher, whose bytes came from the entry's url) or it could
// be no address (control characters, longer than any address the launcher requests).
std::string source_in_note(std::string_view note);

// A resume note: the validator (may be empty) and the address the answer came from.
std::string resume_note_text(const std::string& validator, const std::string& source);

// The pause before attempt `index` + 2 of a request that failed in passing, and how many such
// attempts follow the first.
std::chrono::milliseconds retry_pause(size_t index);
inline constexpr size_t retry_count = 3;
// A failure that may be gone at the next attempt: no answer, a body cut short, a 5xx.
bool passing_failure(const FetchReport& report);

// Removes the archive and its resume note.
void remove_archive(const std::filesystem::path& archive);

}  // namespace orvale
