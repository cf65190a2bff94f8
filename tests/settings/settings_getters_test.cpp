// How the typed getters decode a value text, and when they fall back to the caller's default.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "settings_test_support.h"

namespace orvale::test {
namespace {

TEST(GetString, DecodesQuotedAndBareValues) {
  struct Case {
    std::string_view value_text;
    std::string_view expected;
  } cases[] = {
      {"'C:\\path'", "C:\\path"},
      {"\"a\\qb\"", "aqb"},
      {"\"tab\\there\"", "tab\there"},
      {"\"line\\nbreak\"", "line\nbreak"},
      {"\"D:\\\\Games\\\\Dump\"", "D:\\Games\\Dump"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"\"ends in \\\"", "ends in \\"},  // a backslash right before the closing quote is copied
      {"\"\"", ""},
      {"''", ""},
      {"\"", "\""},  // too short to be quoted
      {"x", "x"},
      {"\"open", "\"open"},  // unterminated: returned as it stands
      {"'mixed\"", "'mixed\""},
      {"bare text", "bare text"},
      {"42", "42"},
      {"\"a\" \"b\"", "a\" \"b"},
      {"'no \\t escapes'", "no \\t escapes"},
      {"\"cr\\r bs\\b ff\\f\"", "cr\r bs\b ff\f"},
      {"\"\\u00e9\\u0001\\U0001F600\"", "\xC3\xA9\x01\xF0\x9F\x98\x80"},
      {"\"\\u00\"", "u00"},                          // too few digits: the old rule, the letter itself
      {"\"\\uD800\\U00110000\"", "uD800U00110000"},  // not scalar values
  };
  TempDir dir;
  for (const Case& c : cases) {
    SettingsFile settings = settings_with(dir, "k = " + std::string(c.value_text) + "\n");
    EXPECT_EQ(settings.get_string("k", "default"), c.expected) << c.value_text;
  }
}

TEST(GetString, EmptyValueIsEmptyTextAndMissingKeyIsTheDefault) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, "k =\n");
  EXPECT_EQ(settings.get_string("k", "default"), "");
  EXPECT_EQ(settings.get_string("other", "default"), "default");
}

TEST(GetBool, OnlyExactTrueOrFalse) {
  struct Case {
    const char* value_text;
    bool fallback;
    bool expected;
  } cases[] = {
      {"true", false, true},    {"false", true, false},   {"True", false, false}, {"FALSE", true, true},
      {"1", false, false},      {"0", true, true},        {"\"true\"", false, false},
      {"true # yes", false, true}, {"truex", false, false}, {"", true, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SettingsFile settings = settings_with(dir, std::string("k = ") + c.value_text + "\n");
    EXPECT_EQ(settings.get_bool("k", c.fallback), c.expected) << c.value_text;
  }
  EXPECT_TRUE(settings_with(dir, "").get_bool("ui.fullscreen", true));
}

struct NumberCase {
  const char* value_text;
  double expected;  // the default is -7
};

const NumberCase number_cases[] = {
    {"0.75", 0.75},
    {"0.75 extra", 0.75},
    {"\"0.75\"", -7},
    {"1", 1},
    {"+1.5", 1.5},
    {"-2", -2},
    {".5", 0.5},
    {"5.", 5},
    {"1e3", 1000},
    {"2.5E-1", 0.25},
    {"1e", 1},
    {"1e+", 1},
    {"7x", 7},
    {"1,5", 1},
    {"3.0.1", 3.0},
    {"1_000", 1},
    {".", -7},
    {"-", -7},
    {"+", -7},
    {"", -7},
    {"e5", -7},
    {"abc", -7},
    {"true", -7},
    {"inf", -7},   // not a decimal number, although strtod would take it
    {"-inf", -7},
    {"nan", -7},
    {"0x10", 0},   // hexadecimal is not decimal: only the leading 0 is a number
    {"1e400", -7},
    {"-1e400", -7},
    {"1e-400", -7},  // rounds to zero: out of range too
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
    {"1.7976931348623157e308", DBL_MAX},
    {"0.1", 0.1},
    {"00012.50", 12.5},
    {"123456789012345678901234567890", 1.2345678901234568e29},
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value_text; }

class GetNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(GetNumber, ReadsTheLongestLeadingDecimalNumber) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, std::string("k = ") + GetParam().value_text + "\n");
  EXPECT_EQ(settings.get_number("k", -7), GetParam().expected) << GetParam().value_text;
}

INSTANTIATE_TEST_SUITE_P(Values, GetNumber, ::testing::ValuesIn(number_cases));

TEST(GetNumber, LeadingWhiteSpaceIsSkipped) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, "k = \v\f 0.25\n");
  EXPECT_EQ(settings.get_number("k", -7), 0.25);
  EXPECT_EQ(settings.get_number("missing", -7), -7);
}

}  // namespace
}  // namespace orvale::test
