#include "update/version.h"

#include <cstdint>

namespace orvale {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, an optional sign, then digits; whatever follows is ignored ("3rc1" is 3). No
// digits, or a value a 32-bit int cannot hold, reads as 0.
int parse_version_part(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && is_blank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  size_t first_digit = i;
  int64_t value = 0;
  for (; i < part.size() && is_digit(part[i]); ++i) {
    value = value * 10 + (part[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return 0;  // stop before a long run of digits overflows
  }
  if (i == first_digit) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int>(value);
}

}  // namespace

std::vector<int> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (size_t dash = text.find('-'); dash != std::string_view::npos) text = text.substr(0, dash);
  std::vector<int> parts;
  while (!text.empty()) {
    size_t dot = text.find('.');
    parts.push_back(parse_version_part(text.substr(0, dot)));
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  while (parts.size() < 3) parts.push_back(0);
  return parts;
}

bool is_newer_version(std::string_view a, std::string_view b) {
  if (b.empty()) return true;
  std::vector<int> pa = parse_version(a);
  std::vector<int> pb = parse_version(b);
  size_t shorter = pa.size() < pb.size() ? pa.size() : pb.size();
  for (size_t i = 0; i < shorter; ++i) {
    if (pa[i] != pb[i]) return pa[i] > pb[i];
  }
  // Same numbers: a release beats a pre-release of them.
  bool a_prerelease = a.find('-') != std::string_view::npos;
  bool b_prerelease = b.find('-') != std::string_view::npos;
  return !a_prerelease && b_prerelease;
}

}  // namespace orvale
