#include "core/native_string.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace fs = std::filesystem;

// Linux names are bytes: whatever they are, they go out as they are.
TEST(NativeString, LinuxNamesPassThroughAsBytes) {
  const fs::path path(std::string("bad\xFF\xFEname"));
  std::string used;
  EXPECT_TRUE(path_to_utf8_exact(path, used));
  EXPECT_EQ(used, "bad\xFF\xFEname");
}

}  // namespace
}  // namespace orvale
