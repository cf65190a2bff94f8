#include "core/native_string.h"

#include <cstdint>

namespace orvale {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t min_for_length[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_for_length[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool utf8_to_path(std::string_view utf8, std::filesystem::path& out) {
  if (!valid_utf8(utf8)) {
    out.clear();
    return false;
  }
  std::u8string u8(utf8.begin(), utf8.end());
  out = std::filesystem::path(u8);
  return true;
}

namespace {

// Only the UTF-16 build (Windows) encodes here; Linux names are bytes already.
[[maybe_unused]] void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr uint32_t replacement_character = 0xFFFD;

// The standard library's own conversion throws on a lone surrogate; this one says so instead.
template <typename Char>
bool native_to_utf8(std::basic_string_view<Char> text, std::string& out) {
  if constexpr (sizeof(Char) == 1) {
    out.assign(text.begin(), text.end());
    return true;
  } else {
    bool exact = true;
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFFFF;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
        const uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          ++i;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        exact = false;
        unit = replacement_character;
      }
      append_utf8(out, unit);
    }
    return exact;
  }
}

}  // namespace

std::string path_to_utf8(const std::filesystem::path& path) {
  std::string out;
  native_to_utf8(std::basic_string_view<NativeString::value_type>(path.native()), out);
  return out;
}

bool path_to_utf8_exact(const std::filesystem::path& path, std::string& out) {
  if (native_to_utf8(std::basic_string_view<NativeString::value_type>(path.native()), out)) return true;
  out.clear();
  return false;
}

}  // namespace orvale
