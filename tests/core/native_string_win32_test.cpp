#include "core/native_string.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

namespace fs = std::filesystem;

// NTFS names may hold a lone surrogate: shown with U+FFFD, never used again as a path or address.
TEST(NativeString, ALoneSurrogateIsReplacedForDisplayAndRefusedForUse) {
  struct Case {
    std::wstring name;
    std::string shown;
  } cases[] = {
      {std::wstring(L"a") + wchar_t(0xD800) + L"b",
       "a\xEF\xBF\xBD"
       "b"},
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

}  // namespace
}  // namespace orvale
