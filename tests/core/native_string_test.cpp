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

#ifdef _WIN32
// NTFS names may hold a lone surrogate: shown with U+FFFD, never used again as a path or address.
TEST(NativeString, ALoneSurrogateIsReplacedForDisplayAndRefusedForUse) {
  struct Case {
    std::wstring name;
    std::string shown;
  } cases[] = {
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", "a\xEF\xBF\xBD" "b"},
      {std::wstring(L"x") + wchar_t(0xDC00), "x\xEF\xBF\xBD"},
      {std::wstring(1, wchar_t(0xDBFF)) + wchar_t(0xD800), "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const fs::path path(c.name);
    EXPECT_EQ(path_to_utf8(path), c.shown);
    std::string used = "stale";
    EXPECT_FALSE(path_to_utf8_exact(path, used));
    EXPECT_EQ(used, "");
  }
}
#else
// Linux names are bytes: whatever they are, they go out as they are.
TEST(NativeString, LinuxNamesPassThroughAsBytes) {
  const fs::path path(std::string("bad\xFF\xFEname"));
  std::string used;
  EXPECT_TRUE(path_to_utf8_exact(path, used));
  EXPECT_EQ(used, "bad\xFF\xFEname");
}
#endif

}  // namespace
}  // namespace orvale
