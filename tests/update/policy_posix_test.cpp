#include "update/policy.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvale {
namespace {

// A query that fails counts as absent: here a link that leads to itself.
TEST(Policy, AFolderWhoseQueryFailsIsNoBuildFolder) {
  test::TempDir dir;
  std::filesystem::create_directory_symlink("loop", dir / "loop");
  EXPECT_FALSE(is_build_folder(dir / "loop"));
}

}  // namespace
}  // namespace orvale
