#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orvale {

// Lower case for what the launcher writes on its own terms (digests, journal names, log escapes);
// upper case where a format's custom has it (percent-encoding, TOML's \u escapes).
inline constexpr std::string_view lower_hex_digits = "0123456789abcdef";
inline constexpr std::string_view upper_hex_digits = "0123456789ABCDEF";

// One byte as two digits.
inline void append_hex_byte(std::string& out, unsigned char byte, std::string_view digits = lower_hex_digits) {
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// Bytes as lower-case hexadecimal, two characters each.
inline std::string lower_hex(const unsigned char* bytes, size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) append_hex_byte(text, bytes[i]);
  return text;
}

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace orvale
