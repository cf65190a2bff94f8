// Numbers in the settings file use "." whatever the C locale says: a comma-decimal locale built on the spot.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "settings_test_support.h"

namespace orvale::test {
namespace {

// A locale whose decimal point is a comma, built on the spot; skipped when the system lacks the
// locale sources.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string command = "localedef -i de_DE -f UTF-8 " + (dir_ / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir_ / "de_DE.UTF-8"))
      GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    setenv("LOCPATH", dir_.path().c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not loadable";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  TempDir dir_;
};

TEST_F(CommaLocale, NumbersUseAPointWhateverTheLocaleSays) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, "[apu]\ngain = 0.75\nother = 0,5\n");
  EXPECT_EQ(settings.get_number("apu.gain", -7), 0.75);
  EXPECT_EQ(settings.get_number("apu.other", -7), 0);
  settings.set_number("apu.gain", 0.5);
  EXPECT_EQ(settings.find_value("apu.gain"), "0.50");
}

}  // namespace
}  // namespace orvale::test
