#pragma once
#include <filesystem>
#include <string>

namespace orvale::test {

// Python's tomllib (toml_oracle.py) as a second judge of a saved file: it must read `after` as
// `before` plus the edits (JSON: [[key, value], ...]), and agree with `valid_before` on whether
// `before` was TOML. Only where the tests can run Python (settings_hostile_posix_test.cpp); under
// Wine there is none, and the validation here is the only judge (settings_hostile_win32_test.cpp).
void expect_tomllib_agrees(const std::filesystem::path& before, const std::filesystem::path& after,
                           const std::string& edits_json, bool valid_before);

}  // namespace orvale::test
