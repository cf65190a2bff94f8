#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/fetch_cancel.h"

namespace orvale {

namespace platform {
class Sha256;
}

// Why a fetch failed, for callers that decide whether to try again.
enum class FetchFailure {
  None,
  BadAddress,
  CannotStart,
  Unreachable,  // no answer: refused, reset, name not found, timed out
  Untrusted,    // the server's certificate was refused
  Insecure,     // no secure connection could be set up, for another reason or one the client does not say
  Status,       // an answer outside 2xx (see `status`)
  CannotOpen,
  Interrupted,  // the body broke off or stalled
  CannotWrite,  // the disk is full or failing
  TooLarge,     // more bytes than the limit, the announced length or the manifest's size
  BadRange,     // a 206 answer that does not continue where the file ends, or not the exact range asked
  NotRanged,    // a 200 answer to an exact range request: the server ignores ranges, or If-Range failed
  Cancelled,
  Refused,  // accept_length said no; `error` is left to the caller
};

// Bytes FIRST to LAST of a resource, both included.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t size() const { return last - first + 1; }
};

struct FetchRequest {
  std::string url;
  std::string* body = nullptr;                   // the answer is appended
  const std::filesystem::path* file = nullptr;   // created (or continued, see resume_from)
  std::atomic<uint64_t>* bytes_done = nullptr;   // bytes the file or body holds so far
  std::atomic<uint64_t>* bytes_total = nullptr;  // the whole length once the answer gives it
  // The file already holds this many bytes: ask only for the rest (Range, with If-Range when a
  // validator is known). A 206 answer continues the file; a 200 answer starts it again.
  uint64_t resume_from = 0;
  std::string if_range;
  // A conditional GET with a kept copy's validators (either may be empty): a 304 answer then
  // succeeds with report.not_modified and nothing appended. Without them a 304 is an error.
  std::string if_none_match;
  std::string if_modified_since;
  // Exactly these bytes and no others (one Range, with If-Range when `if_range` is set): only a 206
  // whose Content-Range is this very range is taken, into the body or a fresh file; resume_from is
  // then not used.
  std::optional<ByteRange> exact_range;
  // Most bytes the whole file or body may reach; 0 means no limit beyond the memory limit.
  uint64_t size_limit = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const FetchCancel* cancel = nullptr;
  platform::Sha256* digest = nullptr;  // fed every byte written to the file; reset when it restarts
  // The answer's validator (strong ETag, else Last-Modified; empty when none), before its body.
  std::function<void(const std::string& validator)> on_validator;
  // The bytes the answer will still write, once it says so and before its body: false ends the
  // fetch (Refused).
  std::function<bool(uint64_t coming)> accept_length;
  // Told of every piece of the body as it is taken, for callers that add up several fetches.
  std::function<void(size_t size)> on_bytes;
};

struct FetchReport {
  FetchFailure failure = FetchFailure::None;
  int status = 0;        // the final answer's status, 0 when none came
  bool resumed = false;  // a 206 answer continued the file
  bool not_modified = false;  // a 304 answer to a conditional request: the kept copy is current
  // The final answer's validators (the ETag weak or strong) and its Retry-After, as sent.
  std::string etag;
  std::string last_modified;
  std::string retry_after;
  std::string validator;  // the final answer's (strong ETag, else Last-Modified), whatever its status
};

// One GET, redirects followed (never from https to http). False with one user-facing sentence in
// `error` on failure; `report` says why.
bool HttpFetch(const FetchRequest& request, FetchReport& report, std::string& error);

// The plain form: body and/or file, the two counters.
bool HttpFetch(const std::string& url, std::string* body, const std::filesystem::path* file,
               std::atomic<uint64_t>* bytes_done, std::atomic<uint64_t>* bytes_total,
               std::string& error);

}  // namespace orvale
