/*
 * Converts between UTF-8 text and the platform's path type in both directions. Incoming text is
 * validated before a path is built from it. Outgoing text runs through one shared converter that
 * reports whether it had to substitute anything; one caller ignores that report, the other clears
 * its output and fails.
 */
#include "core/native_string.h"

#include <cstdint>

#include "core/text.h"

namespace orvale {

bool utf8_to_path(std::string_view utf8, std::filesystem::path& out) {
  if (!is_valid_utf8(utf8)) {
    out.clear();
    return false;
  }
  // The char8_t type marks the bytes as UTF-8; a path built from plain char would be read in the
  // active code page on Windows.
  std::u8string u8(utf8.begin(), utf8.end());
  out = std::filesystem::path(u8);
  return true;
}

namespace {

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
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
