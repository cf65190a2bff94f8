#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

// A strict reading of a whole document as TOML 1.0, with the rules of Python's tomllib where the
// standard leaves room (a leading byte-order mark is allowed, as the toml-test suite has it). It
// builds no values, only the shape of the key tree, so that an edit can be judged before it is
// written: is the result still TOML, and does a TOML reader find the edited key on the edited line?
struct TomlValidation {
  bool valid = false;
  std::string fault;                 // why not, for the log
  size_t fault_line = 0;             // 0-based
  std::optional<size_t> value_line;  // 0-based line of the key-value that defines `wanted`
  // Where that value's text lies in its line (begin, end), when the value and its key share the line.
  std::optional<std::pair<size_t, size_t>> value_columns;
};

// `wanted` is a key path (one element per dotted segment); it reaches into inline tables but not
// into arrays, and names a value, not a table.
TomlValidation validate_toml(std::string_view document, const std::vector<std::string>& wanted = {});

}  // namespace orvale
