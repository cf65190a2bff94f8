// The TOML validation against the toml-test suite's TOML 1.0 files, and where it says a key's value is.
#include "settings/toml_validation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "settings_test_support.h"
#include "support/peer_corpora.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

TEST(TomlSuite, TheValidationAgreesWithEveryTomlOneFile) {
  ORVALE_REQUIRE_PEER_CORPORA("toml-test");
  std::ifstream list(toml_suite_dir() / "files-toml-1.0.0");
  // The corpus is there: a missing file list is a damaged one, never a reason to skip.
  ASSERT_TRUE(list) << "no file list at " << toml_suite_dir() / "files-toml-1.0.0";
  size_t valid = 0, invalid = 0;
  for (std::string name; std::getline(list, name);) {
    if (!name.ends_with(".toml")) continue;
    const bool expected = name.starts_with("valid/");
    const TomlValidation validation = validate_toml(read_file(toml_suite_dir() / name));
    EXPECT_EQ(validation.valid, expected) << name << ": " << validation.fault << " on line " << validation.fault_line;
    ++(expected ? valid : invalid);
  }
  EXPECT_GT(valid, 150u);
  EXPECT_GT(invalid, 400u);
}

TEST(TomlValidation, NamesTheLineOfAKeysValue) {
  struct Case {
    const char* document;
    std::vector<std::string> key;
    std::optional<size_t> line;
  } cases[] = {
      {"a = 1\n[ui]\nfullscreen = true\n", {"ui", "fullscreen"}, 2},
      {"gpu.msaa = 4\ngpu.vsync = true\n[ui]\n", {"gpu", "vsync"}, 1},
      {"[a]\nb.c = 1\n", {"a", "b", "c"}, 1},
      {"apu = { gain = 0.5 }\n", {"apu", "gain"}, 0},
      {"apu = { gain = 0.5 }\n", {"apu"}, 0},  // an inline table is a value
      {"[ui]\n[[mods]]\nfullscreen = 1\n", {"ui", "fullscreen"}, std::nullopt},
      {"[[mods]]\nx = 1\n", {"mods", "x"}, std::nullopt},  // arrays are not entered
      {"[ui]\n", {"ui"}, std::nullopt},                    // a table is not a value
      {"a.b = 1\n", {"a"}, std::nullopt},
      {"t = \"\"\"\nk = 1\n\"\"\"\n", {"k"}, std::nullopt},
      {"\"ui.fullscreen\" = true\n", {"ui", "fullscreen"}, std::nullopt},
      {"\"ui.fullscreen\" = true\n", {"ui.fullscreen"}, 0},
      {"\xEF\xBB\xBF\r\nk = 1\r\n", {"k"}, 1},
  };
  for (const Case& c : cases) {
    const TomlValidation validation = validate_toml(c.document, c.key);
    EXPECT_TRUE(validation.valid) << c.document << validation.fault;
    EXPECT_EQ(validation.value_line, c.line) << c.document;
  }
}

TEST(TomlValidation, NamesTheColumnsOfAValueOnItsKeysLine) {
  using Columns = std::optional<std::pair<size_t, size_t>>;
  struct Case {
    std::string_view document;
    std::vector<std::string> key;
    Columns columns;
  } cases[] = {
      {"apu = { gain = 0.5 }\n", {"apu", "gain"}, Columns({15, 18})},
      {"x = 1\nk = 'v' # c\r\n", {"k"}, Columns({4, 7})},
      {"\xEF\xBB\xBFk = true\n", {"k"}, Columns({7, 11})},  // counted in the line as stored
      {"k = [\n1]\n", {"k"}, std::nullopt},                 // spans lines
  };
  for (const Case& c : cases) EXPECT_EQ(validate_toml(c.document, c.key).value_columns, c.columns) << c.document;
}

// The limits of RFC 3339 dates and times as TOML 1.0 takes them, and as toml++ reads them too.
TEST(TomlValidation, DateAndTimeLimits) {
  struct Case {
    const char* value;
    bool valid;
  } cases[] = {
      {"0000-01-01", true},  // a four-digit year, the first one included
      {"0000-02-29", true},  // year 0 is a leap year
      {"9999-12-31T23:59:59.999999Z", true},
      {"2000-02-29 00:00:00+23:59", true},
      {"1900-02-29", false},
      {"2001-04-31", false},
      {"2001-00-10", false},
      {"2001-13-10", false},
      {"2001-01-00", false},
      {"24:00:00", false},
      {"23:60:00", false},
      {"23:59:60", false},  // leap seconds: refused by toml++ and tomllib alike
      {"2001-01-01T00:00:00+24:00", false},
      {"2001-01-01T00:00:00-00:60", false},
      {"10000-01-01", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_toml(std::string("d = ") + c.value + "\n").valid, c.valid) << c.value;
}

// 64-bit signed integers, as TOML 1.0 has them: one that cannot be held losslessly is an error.
// Floats as binary64 values.
TEST(TomlValidation, NumberLimits) {
  struct Case {
    const char* value;
    bool valid;
  } cases[] = {
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"+9_223_372_036_854_775_807", true},
      {"9223372036854775808", false},
      {"-9223372036854775809", false},
      {"888888888888777777777777", false},
      {"0x7FFFFFFFFFFFFFFF", true},
      {"0x8000000000000000", false},
      {"0o777777777777777777777", true},
      {"0o1000000000000000000000", false},
      {"0b0", true},
      {"99999999999999999999.5", true},
      // Floats are binary64 values: too large for one is refused (as by toml++), too small is zero.
      {"1.7976931348623157e308", true},
      {"1.7976931348623159e308", false},
      {"-2e308", false},
      {"1e-400", true},
      {"0.00001e-400", true},
      {"1e99999999999999999999", false},
      {"1e-99999999999999999999", true},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_toml(std::string("n = ") + c.value + "\n").valid, c.valid) << c.value;
  EXPECT_TRUE(validate_toml("n = 0b" + std::string(63, '1') + "\n").valid);
  EXPECT_FALSE(validate_toml("n = 0b1" + std::string(63, '0') + "\n").valid);
}

TEST(TomlValidation, RefusesWhatTheEditsMustNotProduce) {
  const char* invalid[] = {
      "gpu.msaa = 4\n[ui]\n[gpu]\nvsync = false\n",  // gpu declared twice
      "apu = { gain = 0.5 }\napu.x = 1\n",           // an inline table changed
      "k = \"a\rb\"\n",                              // raw CR in a string
      "k = \"\x01\"\n",
      "k = 1\nk = 2\n",
      "[a]\n[a]\n",
      "k = [\nv = 1\n]\n",
      "k = \"\xC3\"\n",          // cut UTF-8
      "k = \"\xED\xA0\x80\"\n",  // a surrogate
      "k = 1 # \x7f\n",
  };
  for (const char* document : invalid) EXPECT_FALSE(validate_toml(document).valid) << document;
  EXPECT_FALSE(validate_toml(std::string(100000, '[')).valid);  // refused, not a stack overflow
  EXPECT_FALSE(validate_toml("k = " + std::string(100000, '[')).valid);
  EXPECT_FALSE(validate_toml("k = " + std::string(100000, '{')).valid);
}

}  // namespace
}  // namespace orvale::test
