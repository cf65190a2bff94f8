// Any arguments (the input split at NUL bytes, which no argument holds): the options must be those
// the grammar gives, read here on its own terms. Options match exactly and later ones win; the tab
// number is read as the C library's strtol reads a decimal, held to 32 bits as _wtoi holds it; the
// address keeps its bytes (arguments are bytes here: one that is no UTF-8 is refused as an address
// by the fetch); the channel is kept as given, to be judged when the run starts; every other argument is ignored, and
// named once.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/native_string.h"
#include "fuzz/fuzz_support.h"
#include "launcher/options.h"

namespace {

int32_t as_wtoi(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

orvale::LauncherOptions by_the_grammar(const std::vector<std::string>& arguments) {
  orvale::LauncherOptions o;
  for (const std::string& a : arguments) {
    const std::string_view rest13 = std::string_view(a).substr(std::min<size_t>(13, a.size()));
    if (a == "--smoke-test") {
      o.smoke_test = true;
    } else if (a == "--check") {
      o.check_requested = true;
    } else if (a == "--update") {
      o.update_requested = true;
    } else if (a == "--updated") {
      o.started_after_update = true;
    } else if (a.starts_with("--update-url=")) {
      o.update_url = std::string(rest13);
    } else if (a.starts_with("--screenshot=")) {
      o.screenshot_path = std::string(rest13);
    } else if (a.starts_with("--tab=")) {
      o.start_tab = as_wtoi(a.substr(6));
    } else if (a.starts_with("--channel=")) {
      o.channel = orvale::path_to_utf8(std::filesystem::path(a.substr(10)));
    } else if (a == "--help" || a == "-h") {
      o.help_requested = true;
    } else if (a == "--version") {
      o.version_requested = true;
    } else if (a == "--verify") {
      o.verify_requested = true;
    } else if (a == "--repair") {
      o.repair_requested = true;
    } else {
      const std::string text = orvale::path_to_utf8(std::filesystem::path(a));
      bool seen = false;
      for (const std::string& i : o.ignored_arguments) seen = seen || i == text;
      if (!seen) o.ignored_arguments.push_back(text);
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (size_t start = 0; start <= input.size();) {
    const size_t end = std::min(input.find('\0', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<orvale::NativeString> native(arguments.begin(), arguments.end());
  const orvale::LauncherOptions got = orvale::parse_command_line(native);
  const orvale::LauncherOptions want = by_the_grammar(arguments);
  FUZZ_CHECK(got.smoke_test == want.smoke_test && got.check_requested == want.check_requested &&
             got.update_requested == want.update_requested && got.started_after_update == want.started_after_update);
  FUZZ_CHECK(got.help_requested == want.help_requested && got.version_requested == want.version_requested);
  FUZZ_CHECK(got.verify_requested == want.verify_requested && got.repair_requested == want.repair_requested);
  FUZZ_CHECK(got.update_url == want.update_url);
  FUZZ_CHECK(got.screenshot_path == want.screenshot_path);
  FUZZ_CHECK(got.start_tab == want.start_tab);
  FUZZ_CHECK(got.channel == want.channel);
  FUZZ_CHECK(got.ignored_arguments == want.ignored_arguments);
  FUZZ_CHECK(got.headless() ==
             (want.check_requested || want.update_requested || want.verify_requested || want.repair_requested));
  return 0;
}
