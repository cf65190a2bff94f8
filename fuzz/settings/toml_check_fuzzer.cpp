// Any ASCII text as a TOML document: the strict check and toml++ (an independent TOML 1.0 reader)
// must agree on whether it is TOML, and for every value toml++ finds, outside arrays, the check must
// name the line its key-value starts on. Text with a byte above 0x7F is left out: toml++ 3.3 reaches
// an unreachable point on some non-ASCII characters. toml++ also refuses numbers longer than its
// buffers (128 digits), which TOML 1.0 does not limit: those documents are counted, not judged.
#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/toml_validation.h"

namespace {

// Every value below `table` (not into arrays, and arrays of tables are no values), with its key path, against the
// check's line.
void check_value_lines(std::string_view text, const toml::table& table, std::vector<std::string>& path) {
  for (const auto& [key, node] : table) {
    path.emplace_back(key.str());
    if (const toml::table* inner = node.as_table()) {
      check_value_lines(text, *inner, path);
    } else if (!node.is_array_of_tables()) {
      const orvale::TomlValidation found = orvale::validate_toml(text, path);
      FUZZ_CHECK(found.valid && found.value_line);
      FUZZ_CHECK(*found.value_line + 1 == node.source().begin.line);
    }
    path.pop_back();
  }
}

// toml++'s own limits, beyond TOML 1.0: documents it refuses for them are valid TOML all the same.
bool beyond_toml_plus_plus(std::string_view reason) {
  return reason.find("exceeds length limit") != std::string_view::npos ||
         reason.find("too long to identify type") != std::string_view::npos ||
         reason.find("exceeds maximum precision") != std::string_view::npos;
}

// How often the two parted ways where that is allowed, printed at exit.
unsigned& limits_met() {
  static unsigned* count = [] {
    static unsigned n = 0;
    std::atexit([] {
      if (n) std::fprintf(stderr, "fuzz_toml_check: valid TOML past toml++'s length limits: %u\n", n);
    });
    return &n;
  }();
  return *count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) return 0;
  const orvale::TomlValidation check = orvale::validate_toml(text);
  toml::table table;
  bool read = true;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    read = false;
    if (check.valid && beyond_toml_plus_plus(e.description())) {
      ++limits_met();
      return 0;
    }
  }
  FUZZ_CHECK(check.valid == read);
  if (!read || size > 4096) return 0;
  std::vector<std::string> path;
  check_value_lines(text, table, path);
  return 0;
}
