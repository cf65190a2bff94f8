#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvale {

// The platform's own path text: UTF-16 on Windows, UTF-8 bytes elsewhere.
using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<NativeString::value_type>;

// The longest name one folder or file may have, in the units above: 255 bytes on Linux, 255 UTF-16
// units on Windows.
inline constexpr size_t longest_file_name = 255;

// ASCII text (option names, fixed suffixes) as native text: each byte becomes one unit.
inline NativeString native_from_ascii(std::string_view ascii) {
  NativeString text;
  text.reserve(ascii.size());
  for (unsigned char c : ascii) text.push_back(static_cast<NativeString::value_type>(c));
  return text;
}

// Strict UTF-8 to path; false (and an empty path) when the bytes are not valid UTF-8.
bool utf8_to_path(std::string_view utf8, std::filesystem::path& out);

// Path to UTF-8 for messages, log lines and the window. Never fails: on Windows a name may hold
// a lone UTF-16 surrogate (NTFS allows it), which shows as U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// Path to UTF-8 where the text is used again as a path or an address; false (and an empty text)
// when the name cannot be written as UTF-8 exactly.
bool path_to_utf8_exact(const std::filesystem::path& path, std::string& out);

}  // namespace orvale
