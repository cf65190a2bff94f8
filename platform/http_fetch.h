#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvale {

// One GET. The body is appended to `body` and/or written to `file`; the counters are updated as
// data arrives. False with one user-facing sentence in `error` on failure.
bool HttpFetch(const std::string& url, std::string* body, const std::filesystem::path* file,
               std::atomic<uint64_t>* bytes_done, std::atomic<uint64_t>* bytes_total,
               std::string& error);

}  // namespace orvale
