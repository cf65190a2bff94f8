// What a save keeps of the file on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// The Windows counterpart of keeping the mode: the file's attributes survive a save.
TEST(Save, KeepsTheFilesAttributes) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, players_file);
  const fs::path file = dir / "orvale.toml";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  if (!(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN)) GTEST_SKIP() << "attributes are not kept here";
  settings.set_bool("ui.fullscreen", true);
  ASSERT_TRUE(settings.save());
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvale::test
