#include "core/native_string.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace fs = std::filesystem;

TEST(NativeString, Utf8RoundTripOfAnyScript) {
  const std::string names[] = {"game_data", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0",
                               "\xF0\x9F\x8E\xAE pad"};
  for (const std::string& name : names) {
    fs::path path;
    ASSERT_TRUE(utf8_to_path(name, path)) << name;
    std::string back;
    EXPECT_TRUE(path_to_utf8_exact(path, back));
    EXPECT_EQ(back, name);
    EXPECT_EQ(path_to_utf8(path), name);
  }
}

}  // namespace
}  // namespace orvale
