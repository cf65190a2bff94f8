// What a save keeps of the file on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "settings_test_support.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// The Windows counterpart of keeping the mode: the file's attributes survive a save, read-only
// included (as a 0444 mode does on Linux), and the new content is in the file.
TEST(Save, KeepsTheFilesAttributes) {
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_READONLY},
                                 DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    TempDir dir;
    SettingsFile settings = settings_with(dir, players_file);
    const fs::path file = dir / settings_file_name;
    // A read-only file cannot be deleted: the folder could not be cleared after the test.
    struct Writable {
      const fs::path& file;
      ~Writable() { SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL); }
    } writable{file};
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), attributes));
    if ((GetFileAttributesW(file.c_str()) & attributes) != attributes) GTEST_SKIP() << "attributes are not kept here";
    settings.set_bool("ui.fullscreen", true);
    std::string problem;
    ASSERT_TRUE(settings.save(problem)) << attributes << ": " << problem;
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & attributes, attributes) << attributes;
    EXPECT_TRUE(SettingsFile(file).get_bool("ui.fullscreen", false)) << attributes;
    EXPECT_EQ(other_files(dir), std::vector<std::string>{}) << attributes;
  }
}

}  // namespace
}  // namespace orvale::test
