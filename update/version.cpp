#include "update/version.h"

#include <cstdint>

#include "core/text.h"

namespace orvale {

namespace {

// Leading blanks, an optional sign, then digits; whatever follows is ignored ("3rc1" is 3). No
// digits, or a value a 32-bit int cannot hold, reads as 0.
int parse_version_part(std::string_view part) {
  const LeadingInteger number = scan_leading_integer(part);
  if (!number.has_digits || number.beyond_cap) return 0;
  const int64_t value = number.value();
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
