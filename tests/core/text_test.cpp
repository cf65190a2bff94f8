#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace orvale {
namespace {

TEST(Text, AsciiCaseFoldingLeavesOtherBytesAlone) {
  std::string text = "Orvale.EXE \xC3\x84-Z[@";
  ascii_lower_in_place(text);
  EXPECT_EQ(text, "orvale.exe \xC3\x84-z[@");  // UTF-8 bytes of "Ä" and the neighbours of A-Z unchanged
  EXPECT_TRUE(equals_ignoring_ascii_case("ORVALE", "orvale"));
  EXPECT_FALSE(equals_ignoring_ascii_case("orvale", "orvale "));
  // These are "Ä" and "ä", whose second bytes differ only by 0x20, the same distance as between
  // ASCII cases; folding bytes outside A-Z would make them equal.
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
  std::wstring wide = L"Launcher.EXE";
  ascii_lower_in_place(wide);
  EXPECT_EQ(wide, L"launcher.exe");
}

// Only characters of the given set go, and only from the ends: the blank inside "a b" stays, and
// "\v" stays when the set is just space and tab.
TEST(Text, TrimTakesTheGivenBlanks) {
  struct Case {
    std::string text, set, expected;
  } cases[] = {
      {"  a b \t", std::string(c_blanks), "a b"}, {"\v\f x \r\n", std::string(c_blanks), "x"},
      {"   ", std::string(c_blanks), ""},       {"", std::string(c_blanks), ""},
      {"\va\v", " \t", "\va\v"},                {"xxaxx", "x", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.text, c.set), c.expected) << "[" << c.text << "]";
}

// The result is the offset where the bad sequence starts, not the byte that breaks it: in
// "ab\xE0\x9F\xBF" the lead byte E0 is allowed and 9F is wrong, yet the answer is 2. Valid text
// gives npos.
TEST(Text, StrictUtf8FindsTheFirstBadByte) {
  struct Case {
    std::string text;
    size_t bad;
  } cases[] = {
      {"plain", std::string::npos},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", std::string::npos},  // up to U+10FFFF
      {"a\xC0\xAF", 1},                                                             // overlong "/"
      {"ab\xE0\x9F\xBF", 2},                                                        // overlong three-byte form
      {"\xED\xA0\x80", 0},                                                          // a surrogate
      {"\xF4\x90\x80\x80", 0},                                                      // past U+10FFFF
      {"ok\xC3", 2},                                                                // cut at the end
      {"\xE2\x82x", 0},                                                             // a continuation byte missing
      {"\x80", 0},
      {"\xFF", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(invalid_utf8_at(c.text), c.bad) << c.text;
  std::string out;
  // One code point for each encoded length, from one byte (0x41) to four (0x1F600).
  for (uint32_t code : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) append_utf8(out, code);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_TRUE(is_valid_utf8(out));
}

// What a version text from a server may not hold before it names a file: what a listing would
// not show as it is stored.
TEST(Text, HiddenTextIsControlsOrBytesThatAreNotUtf8) {
  struct Case {
    std::string text;
    bool hidden;
  } cases[] = {
      {"1.2.0-beta1", false},
      {"1.2.0 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\xA0", false},  // letters, symbols, a no-break space
      {"1.2\t0", true},
      {"1.2\x7F", true},
      {"1.2\xC2\x80", true},               // U+0080, the first C1 control
      {"1.2\xC2\x9F", true},               // U+009F, the last
      {"1.2.0\xE2\x80\xAEpiz.exe", true},  // U+202E, right-to-left override
      {"\xE2\x80\xAA", true},              // U+202A
      {"\xE2\x81\xA6", true},              // U+2066
      {"\xE2\x81\xA9", true},              // U+2069
      {"\xE2\x80\x8E", true},              // U+200E, left-to-right mark
      {"\xE2\x80\xA9", false},             // U+2029 is shown as a line end, not hidden
      {"\xE2\x81\xAA", false},             // U+206A, just past the isolates
      {"1.2\xFF", true},
      {"1.2\xC0\xAE", true},  // an overlong "."
  };
  for (const Case& c : cases) EXPECT_EQ(holds_hidden_text(c.text), c.hidden) << c.text;
}

// Blanks, one optional sign, then digits up to the first other character. The magnitude stops at
// 2147483648, one above INT32_MAX, so that INT32_MIN still fits: 2147483648 is exact, while
// 2147483649 gives the same value with beyond_cap set. Without digits the value is 0, but a sign
// already read is still reported.
TEST(Text, LeadingIntegerReadsLikeTheCLibrary) {
  struct Case {
    std::string text;
    bool has_digits, negative, beyond_cap;
    int64_t value;
  } cases[] = {
      {"42", true, false, false, 42},
      {" \t\n+7rc1", true, false, false, 7},
      {"-13", true, true, false, -13},
      {"", false, false, false, 0},
      {"-", false, true, false, 0},
      {"x12", false, false, false, 0},
      {"2147483647", true, false, false, INT32_MAX},
      {"2147483648", true, false, false, int64_t{INT32_MAX} + 1},
      {"-2147483648", true, true, false, INT32_MIN},
      {"2147483649", true, false, true, int64_t{INT32_MAX} + 1},
      {"99999999999999999999999999", true, false, true, int64_t{INT32_MAX} + 1},
      {"- 5", false, true, false, 0},
  };
  for (const Case& c : cases) {
    const LeadingInteger number = scan_leading_integer(std::string_view(c.text));
    EXPECT_EQ(number.has_digits, c.has_digits) << c.text;
    EXPECT_EQ(number.negative, c.negative) << c.text;
    EXPECT_EQ(number.beyond_cap, c.beyond_cap) << c.text;
    EXPECT_EQ(number.value(), c.value) << c.text;
  }
  EXPECT_EQ(scan_leading_integer(std::wstring_view(L"  -12x")).value(), -12);
}

}  // namespace
}  // namespace orvale
