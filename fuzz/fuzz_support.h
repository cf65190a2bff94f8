#pragma once
// What the fuzz targets share: their oracle's check, and how often a target that works in memory
// also goes through the disk.
#include <cstdio>
#include <cstdlib>

// A failed check names its condition and line, then aborts, which libFuzzer reports with the input.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::orvale::fuzz::check_failed(#condition, __FILE__, __LINE__))

namespace orvale::fuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

// Targets that run their parser in memory take every N-th input through the disk as well: 256
// unless ORVALE_FUZZ_DISK_EVERY says otherwise (the corpus replay sets 1).
inline unsigned disk_every() {
  static const unsigned every = [] {
    const char* text = std::getenv("ORVALE_FUZZ_DISK_EVERY");
    const long n = text ? std::strtol(text, nullptr, 10) : 256;
    return n > 0 ? static_cast<unsigned>(n) : 256u;
  }();
  return every;
}

}  // namespace orvale::fuzz
