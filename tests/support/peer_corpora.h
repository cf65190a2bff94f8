#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// Empty when the peer corpora are where the tests look for them; otherwise the one sentence that
// says where they were looked for and what to do.
inline std::string missing_peer_corpora() {
  const std::filesystem::path folder = corpora_dir();
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  return "peer corpora not found at " + folder.generic_string() + ": put shared/ beside the checkout";
}

}  // namespace orvale::test

// First thing in a test that reads the peer corpora: without them the test fails in CI and is
// skipped elsewhere, with the sentence above instead of a decoder failure that looks like a bug.
#define ORVALE_REQUIRE_PEER_CORPORA()                                                  \
  do {                                                                                 \
    const std::string orvale_missing_corpora = ::orvale::test::missing_peer_corpora(); \
    if (!orvale_missing_corpora.empty()) {                                             \
      if (::orvale::test::running_in_ci()) FAIL() << orvale_missing_corpora;           \
      GTEST_SKIP() << orvale_missing_corpora;                                          \
    }                                                                                  \
  } while (false)
