#pragma once
#include <cstddef>
#include <string>

namespace orvale::platform {

// Bytes as lower-case hexadecimal, two characters each.
inline std::string lower_hex(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

}  // namespace orvale::platform
