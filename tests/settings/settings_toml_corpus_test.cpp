// The document against the toml-test suite: a load and a save keep every file's bytes (line ends
// aside), and the keys it can read agree with the values a real TOML parser must produce.
#include <gtest/gtest.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <algorithm>

#include "core/launcher_paths.h"
#include "settings/settings_file.h"
#include "settings_test_support.h"
#include "support/peer_corpora.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> toml_files(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".toml") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// What a save may change: CR LF pairs become LF, and the last line ends in LF (a CR ending the file
// counts as that last line's end).
std::string with_lf_line_ends(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' && i + 1 == text.size() ? '\n' : text[i];
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

TEST(TomlSuite, LoadAndSaveChangeNothingButLineEnds) {
  ORVALE_REQUIRE_PEER_CORPORA("toml-test");
  std::vector<fs::path> files = toml_files(toml_suite_dir() / "valid");
  std::vector<fs::path> invalid = toml_files(toml_suite_dir() / "invalid");
  files.insert(files.end(), invalid.begin(), invalid.end());
  // The corpus is there: a missing file list is a damaged one, never a reason to skip.
  ASSERT_FALSE(files.empty()) << "no TOML files under " << toml_suite_dir();
  TempDir dir;
  for (const fs::path& file : files) {
    fs::copy_file(file, dir / settings_file_name, fs::copy_options::overwrite_existing);
    SettingsFile settings(dir / settings_file_name);
    ASSERT_TRUE(settings.save()) << file;
    EXPECT_EQ(read_file(dir / settings_file_name), with_lf_line_ends(read_file(file))) << file;
  }
}

// The subset the document claims to read. Keys: plain bare keys (letters, digits, "_", "-") at the
// top level or one table down, so that the dotted path is unambiguous; values: a one-line basic
// string whose escapes are only \t \n \" \\ (the document knows no others), a one-line literal
// string, true/false, and integers or floats written as plain decimals (no "_", no hex/octal/binary,
// no inf/nan). Files with multi-line strings are left out whole, because their continuation lines can
// look like key lines to a line reader; so are keys the document does not find at all (they are
// written as inline tables, nested dotted keys or in array tables, outside the subset).
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool simple_key(const std::string& key) {
  auto bare = [](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'; };
  return !key.empty() && std::all_of(key.begin(), key.end(), bare);
}

bool one_line_string(const std::string& text) {
  if (text.size() < 2 || text.front() != text.back()) return false;
  std::string_view inner = std::string_view(text).substr(1, text.size() - 2);
  if (text.front() == '\'') return inner.find('\'') == std::string_view::npos;
  if (text.front() != '"') return false;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') return false;
    if (inner[i] == '\\' && (++i == inner.size() || std::string_view("tn\"\\").find(inner[i]) == std::string_view::npos))
      return false;
  }
  return true;
}

// Plain decimal: [sign] digits [. digits] [e [sign] digits]; the integer form allows only the first
// part, without leading zeros and short enough to be exact in a double.
bool plain_decimal(std::string_view text, bool integer) {
  size_t i = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - start;
  };
  size_t integer_digits = digits();
  if (integer_digits == 0) return false;
  if (integer) return i == text.size() && integer_digits <= 15 && (integer_digits == 1 || text[text.size() - integer_digits] != '0');
  if (i < text.size() && text[i] == '.' && (++i, digits() == 0)) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

bool value_in_subset(const std::string& type, const std::string& text) {
  if (type == "string") return one_line_string(text);
  if (type == "bool") return text == "true" || text == "false";
  if (type == "integer") return plain_decimal(text, true);
  if (type == "float") return plain_decimal(text, false);
  return false;
}

struct Expectation {
  std::string key;
  std::string type;
  std::string value;
};

// Leaves of the tagged JSON ({"type":..,"value":..}) at depth one or two, arrays excluded.
void collect(const nlohmann::json& object, const std::string& prefix, int depth, std::vector<Expectation>& out) {
  for (const auto& [name, item] : object.items()) {
    if (!simple_key(name) || !item.is_object()) continue;
    std::string key = prefix.empty() ? name : prefix + "." + name;
    if (item.size() == 2 && item.contains("type") && item.contains("value") && item["value"].is_string())
      out.push_back({key, item["type"].get<std::string>(), item["value"].get<std::string>()});
    else if (depth == 1)
      collect(item, key, 2, out);
  }
}

void expect_agrees(const SettingsFile& settings, const Expectation& e, const fs::path& file) {
  if (e.type == "string") {
    EXPECT_EQ(settings.get_string(e.key, "\x01unset"), e.value) << file << " " << e.key;
  } else if (e.type == "bool") {
    EXPECT_EQ(settings.get_bool(e.key, e.value != "true"), e.value == "true") << file << " " << e.key;
  } else {
    double expected = 0;
    std::from_chars(e.value.data(), e.value.data() + e.value.size(), expected);
    EXPECT_EQ(settings.get_number(e.key, expected + 1), expected) << file << " " << e.key;
  }
}

TEST(TomlSuite, ReadableKeysAgreeWithTheExpectedValues) {
  ORVALE_REQUIRE_PEER_CORPORA("toml-test");
  std::vector<fs::path> files = toml_files(toml_suite_dir() / "valid");
  // The corpus is there: a missing file list is a damaged one, never a reason to skip.
  ASSERT_FALSE(files.empty()) << "no TOML files under " << toml_suite_dir();
  size_t compared = 0;
  for (const fs::path& file : files) {
    std::string text = read_file(file);
    if (text.find("\"\"\"") != std::string::npos || text.find("'''") != std::string::npos) continue;
    fs::path json_file = fs::path(file).replace_extension(".json");
    if (!fs::exists(json_file)) continue;
    nlohmann::json expected = nlohmann::json::parse(read_file(json_file), nullptr, false);
    if (!expected.is_object()) continue;
    std::vector<Expectation> expectations;
    collect(expected, "", 1, expectations);
    SettingsFile settings(file);
    for (const Expectation& e : expectations) {
      auto text_value = settings.find_value(e.key);
      if (!text_value || !value_in_subset(e.type, *text_value)) continue;
      expect_agrees(settings, e, file);
      ++compared;
    }
  }
  // Guards the filter itself: a subset that matches nothing would prove nothing.
  EXPECT_GT(compared, 200u);
}

}  // namespace
}  // namespace orvale::test
