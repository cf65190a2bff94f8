#include "launcher/options.h"

#include "core/text.h"

#include <climits>

namespace orvale {

namespace {

bool starts_with(const NativeString& text, const char* prefix, size_t length) {
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != static_cast<NativeString::value_type>(prefix[i])) return false;
  return true;
}

bool equals(const NativeString& text, const char* word) {
  size_t length = std::char_traits<char>::length(word);
  return text.size() == length && starts_with(text, word, length);
}

}  // namespace

int32_t parse_decimal_like_wtoi(const NativeString& text) {
  const LeadingInteger number = scan_leading_integer(std::basic_string_view<NativeString::value_type>(text));
  const int64_t value = number.value();
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

LauncherOptions parse_command_line(const std::vector<NativeString>& arguments) {
  LauncherOptions options;
  for (const NativeString& argument : arguments) {
    if (equals(argument, "--smoke-test")) {
      options.smoke_test = true;
    } else if (equals(argument, "--check")) {
      options.check_requested = true;
    } else if (equals(argument, "--update")) {
      options.update_requested = true;
    } else if (equals(argument, "--updated")) {
      options.started_after_update = true;
    } else if (starts_with(argument, "--update-url=", 13)) {
      // A name that is not exact UTF-8 stays empty, which the fetch refuses as a bad address.
      path_to_utf8_exact(std::filesystem::path(argument.substr(13)), options.update_url);
    } else if (starts_with(argument, "--screenshot=", 13)) {
      options.screenshot_path = argument.substr(13);
    } else if (starts_with(argument, "--tab=", 6)) {
      options.start_tab = parse_decimal_like_wtoi(argument.substr(6));
    }
  }
  return options;
}

}  // namespace orvale
