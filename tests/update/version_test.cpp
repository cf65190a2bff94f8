/*
 * Tables pin down how version texts are split into numbers and which of two texts counts as newer,
 * odd spellings included.
 */
#include <gtest/gtest.h>

#include "update/version.h"

namespace orvale {
namespace {

struct NewerCase {
  const char* a;
  const char* b;
  bool newer;
};

TEST(IsNewerVersion, Table) {
  // Parts compare as numbers, so 1.10 beats 1.9. A fourth number decides nothing; a release beats
  // its own rc1, yet rc2 does not beat rc1. Two empty texts give true, unlike two equal versions.
  const NewerCase cases[] = {
      {"1.0.2", "1.0.1", true},     {"1.0.1", "1.0.1", false},   {"V1.1", "1.0.9", true},
      {"1.0.1", "1.0.1-rc1", true}, {"1.0.1-rc1", "1.0.1", false}, {"1.10", "1.9", true},
      {"2", "", true},              {"1.2.3.4", "1.2.3", false}, {"1.0", "1.0.0", false},
      {"0.0.1", "abc", true},       {"abc", "0.0.0", false},     {"", "", true},
      {"", "1.0", false},           {"v2.0", "V1.9.9", true},    {"1.0.0-rc2", "1.0.0-rc1", false},
      {"1.0.1-beta", "1.0.0", true}, {"1.2.3", "1.2.3.9", false}, {"3rc1", "2.9", true},
  };
  for (const NewerCase& c : cases) {
    EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << "'" << c.a << "' newer than '" << c.b << "'";
  }
}

struct ParseCase {
  const char* text;
  std::vector<int> parts;
};

TEST(ParseVersion, Table) {
  // Short results are padded with zeros to three numbers. A part too large for int becomes 0 and
  // parsing goes on: 99999999999999999999999.1 gives 0, 1, 0.
  const ParseCase cases[] = {
      {"", {0, 0, 0}},
      {"1", {1, 0, 0}},
      {"1.2.3", {1, 2, 3}},
      {"1.2.3.4.5", {1, 2, 3, 4, 5}},
      {"v1.2", {1, 2, 0}},
      {"V7", {7, 0, 0}},
      {"vv1", {0, 0, 0}},
      {"1.2-beta.7", {1, 2, 0}},
      {"-1.2", {0, 0, 0}},
      {"1.", {1, 0, 0}},
      {"1..3", {1, 0, 3}},
      {".5", {0, 5, 0}},
      {"3rc1.x", {3, 0, 0}},
      {" 4. +5.\t6", {4, 5, 6}},
      {"+", {0, 0, 0}},
      {"abc", {0, 0, 0}},
      {"2147483647.2147483648", {2147483647, 0, 0}},
      {"99999999999999999999999.1", {0, 1, 0}},
      {"1.0002", {1, 2, 0}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_version(c.text), c.parts) << "'" << c.text << "'";
}

}  // namespace
}  // namespace orvale
