// Two version texts separated by the first newline. The rule must be a strict order between
// non-empty texts: never both newer than each other, never newer than itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view a = input.substr(0, newline);
  std::string_view b = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  if (orvale::parse_version(a).size() < 3 || orvale::parse_version(b).size() < 3) std::abort();
  bool a_newer = orvale::is_newer_version(a, b);
  bool b_newer = orvale::is_newer_version(b, a);
  if (!a.empty() && !b.empty() && a_newer && b_newer) std::abort();
  if (!a.empty() && orvale::is_newer_version(a, a)) std::abort();
  return 0;
}
