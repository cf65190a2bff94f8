#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace orvale::test {

// CI runs are marked by the CI variable; there the peer-corpus suites must run, never skip.
inline bool running_in_ci() {
  const char* value = std::getenv("CI");
  const std::string_view v = value ? value : "";
  return !v.empty() && v != "0" && v != "false";
}

// Empty when the peer corpora folder holds each of `corpora` (a folder of it, not empty), the ones
// a test reads; otherwise the one sentence that says what was looked for where, and what to do. A
// folder that holds some corpora but not a test's own must stop that test as a missing folder does.
inline std::string missing_peer_corpora(std::initializer_list<std::string_view> corpora) {
  const std::filesystem::path folder = corpora_dir();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return "peer corpora not found at " + folder.generic_string() + ": put shared/ beside the checkout";
  if (corpora.size() == 0) return "a peer-corpus test names none of the corpora it reads";
  for (std::string_view name : corpora) {
    const std::filesystem::path corpus = folder / name;
    if (!std::filesystem::is_directory(corpus, ec) || std::filesystem::is_empty(corpus, ec) || ec)
      return "peer corpus " + std::string(name) + " not found at " + corpus.generic_string() +
             ": put shared/ beside the checkout";
  }
  return {};
}

}  // namespace orvale::test

// First thing in a test that reads the peer corpora, with the names of those it reads: without
// them the test fails in CI and is skipped elsewhere, with the sentence above instead of a decoder
// failure that looks like a bug.
#define ORVALE_REQUIRE_PEER_CORPORA(...)                                                            \
  do {                                                                                              \
    const std::string orvale_missing_corpora = ::orvale::test::missing_peer_corpora({__VA_ARGS__}); \
    if (!orvale_missing_corpora.empty()) {                                                          \
      if (::orvale::test::running_in_ci()) FAIL() << orvale_missing_corpora;                        \
      GTEST_SKIP() << orvale_missing_corpora;                                                       \
    }                                                                                               \
  } while (false)
