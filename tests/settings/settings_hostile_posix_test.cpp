#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "toml_oracle.h"

namespace orvale::test {

void expect_tomllib_agrees(const std::filesystem::path& before, const std::filesystem::path& after,
                           const std::string& edits_json, bool valid_before) {
  const ProgramResult oracle = run_program(
      "python3 " + quoted((source_dir() / "tests" / "settings" / "toml_oracle.py").string()) + " " +
      quoted(before.string()) + " " + quoted(after.string()) + " " + quoted(edits_json));
  EXPECT_TRUE(oracle.exit_code == 0 || oracle.exit_code == 3) << oracle.output;
  // The validation here and tomllib agree on which inputs were valid TOML.
  EXPECT_EQ(oracle.exit_code != 3, valid_before);
}

}  // namespace orvale::test
