#include "launcher/options.h"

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
  size_t i = 0;
  auto blank = [](auto c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate in 64 bits and clamp, so a long run of digits cannot overflow.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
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
      options.update_url = path_to_utf8(std::filesystem::path(argument.substr(13)));
    } else if (starts_with(argument, "--screenshot=", 13)) {
      options.screenshot_path = argument.substr(13);
    } else if (starts_with(argument, "--tab=", 6)) {
      options.start_tab = parse_decimal_like_wtoi(argument.substr(6));
    }
  }
  return options;
}

}  // namespace orvale
