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

// `trim` of the end alone.
inline std::string_view trim_end(std::string_view text, std::string_view set = c_blanks) {
  const size_t last = text.find_last_not_of(set);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The strict UTF-8 sequence (no overlong forms, no surrogates, nothing above U+10FFFF) that starts
// at text[i]: its length, with its value in `code`; 0 when the bytes there are not one.
inline size_t utf8_sequence_at(std::string_view text, size_t i, uint32_t& code) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || i + length > text.size()) return 0;
  // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  const unsigned char second = static_cast<unsigned char>(text[i + 1]);
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (next < 0x80 || next > 0xBF) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

// Where strict UTF-8 breaks first in `text`; npos when all of it is valid.
inline size_t invalid_utf8_at(std::string_view text) {
  uint32_t code = 0;
  for (size_t i = 0, length; i < text.size(); i += length)
    if ((length = utf8_sequence_at(text, i, code)) == 0) return i;
  return std::string_view::npos;
}

inline bool is_valid_utf8(std::string_view text) { return invalid_utf8_at(text) == std::string_view::npos; }

// Characters that are not shown but change what a reader sees: the C0 controls, DEL, the C1 controls
// (U+0080 to U+009F, which some terminals obey as escapes) and the bidirectional controls, which
// make a text read in another order than it is stored ("1.2.0\u202egpj.exe").
constexpr bool is_hidden_control(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// True when text from outside holds something a reader cannot see as written: a hidden control, or
// bytes that are not UTF-8.
inline bool holds_hidden_text(std::string_view text) {
  uint32_t code = 0;
  for (size_t i = 0, length; i < text.size(); i += length)
    if ((length = utf8_sequence_at(text, i, code)) == 0 || is_hidden_control(code)) return true;
  return false;
}

// One Unicode scalar value as UTF-8.
inline void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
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
