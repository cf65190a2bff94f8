#include "core/native_string.h"

#include <gtest/gtest.h>

#include <type_traits>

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

// The units of options and suffixes built from fixed text: a byte above 0x7F keeps its value on
// Windows too, where char is signed and a plain conversion would spread its sign into the unit.
TEST(NativeString, EachByteOfFixedTextBecomesOneUnitOfTheSameValue) {
  const std::string text = "--tab=\x7F\x80\xFF";
  const NativeString native = native_from_ascii(text);
  ASSERT_EQ(native.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(static_cast<std::make_unsigned_t<NativeString::value_type>>(native[i]),
              static_cast<unsigned char>(text[i]))
        << i;
  EXPECT_TRUE(native_from_ascii("").empty());
}

}  // namespace
}  // namespace orvale
