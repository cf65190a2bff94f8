#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orvale {

// ASCII-only case folding: file names, digests and header names compare this way whatever the
// user's locale says about other letters.
template <typename Char>
constexpr Char ascii_lower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Text>
void ascii_lower_in_place(Text& text) {
  for (auto& c : text) c = ascii_lower(c);
}

template <typename Char>
bool equals_ignoring_ascii_case(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return equals_ignoring_ascii_case<char>(a, b);
}

// The blanks of the C library's isspace in the "C" locale.
inline constexpr std::string_view c_blanks = " \t\n\v\f\r";

inline std::string_view trim(std::string_view text, std::string_view set = c_blanks) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

// What the C library's integer readers (atoi, _wtoi) see at the start of a text: blanks, an
// optional sign, then decimal digits up to the first other character. The magnitude stops growing
// just past INT32_MAX, so a long run of digits can never overflow.
struct LeadingInteger {
  bool has_digits = false;
  bool negative = false;
  bool beyond_cap = false;  // the digits were worth more than the magnitude holds
  int64_t magnitude = 0;    // at most INT32_MAX + 1

  static constexpr int64_t magnitude_cap = int64_t{INT32_MAX} + 1;
  int64_t value() const { return negative ? -magnitude : magnitude; }
};

template <typename Char>
LeadingInteger scan_leading_integer(std::basic_string_view<Char> text) {
  LeadingInteger result;
  size_t i = 0;
  auto blank = [](Char c) {
    return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\v') || c == Char('\f') ||
           c == Char('\r');
  };
  while (i < text.size() && blank(text[i])) ++i;
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) result.negative = text[i++] == Char('-');
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    result.has_digits = true;
    result.magnitude = result.magnitude * 10 + (text[i] - Char('0'));
    if (result.magnitude > LeadingInteger::magnitude_cap) {
      result.magnitude = LeadingInteger::magnitude_cap;
      result.beyond_cap = true;
    }
  }
  return result;
}

}  // namespace orvale
