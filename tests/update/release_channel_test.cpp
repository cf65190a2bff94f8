// The update channel the player chose, kept in the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/launcher_paths.h"
#include "support/temp_dir.h"
#include "update/release_channel.h"

namespace orvale::test {
namespace {

TEST(ChannelName, OnlyPlainWords) {
  // The longest good name has 32 characters; the bad list holds the same text with one more, 33,
  // which fixes the limit from both sides.
  for (const char* good : {"beta", "stable", "a", "nightly-2", "abcdefghijklmnopqrstuvwxyz012345"})
    EXPECT_TRUE(is_channel_name(good)) << good;
  for (const char* bad : {"", "Beta", "2beta", "-beta", "be ta", "beta\n", "b_x", "b.x", "../x", "b/x",
                          "abcdefghijklmnopqrstuvwxyz0123456", "b\xc3\xa9ta"})
    EXPECT_FALSE(is_channel_name(bad)) << bad;
}

class ChannelRecord : public ::testing::Test {
 protected:
  TempDir folder;
  std::filesystem::path record() const { return folder / in_updates_folder(update_channel_name); }
  void SetUp() override { std::filesystem::create_directories(folder / std::string(updates_folder_name)); }
};

TEST_F(ChannelRecord, KeptAndReadBack) {
  // No record has been written yet, and that reads as stable too.
  EXPECT_EQ(read_channel_choice(folder.path()), "stable");
  ASSERT_TRUE(write_channel_choice(folder.path(), "beta"));
  // The line end is part of the record: the same word without it counts as damaged in the next
  // test, so a write cut short is not taken for a choice.
  EXPECT_EQ(read_file(record()), "beta\n");
  EXPECT_EQ(read_channel_choice(folder.path()), "beta");
  ASSERT_TRUE(write_channel_choice(folder.path(), "stable"));
  EXPECT_EQ(read_channel_choice(folder.path()), "stable");
}

// Whatever damaged the record, the launcher follows stable and says so in the log.
TEST_F(ChannelRecord, DamagedOrUnreadableRecordFollowsStable) {
  for (const std::string damaged : {"", "beta", "\n", "Beta\n", "beta\nbeta\n", "be ta\n", "beta\r\n"}) {
    write_file(record(), damaged);
    EXPECT_EQ(read_channel_choice(folder.path()), "stable") << damaged;
  }
  // The file has to go first, since a folder cannot be made at a name a file holds. Reading then
  // falls back to stable, while writing reports failure.
  std::filesystem::remove(record());
  std::filesystem::create_directories(record());
  EXPECT_EQ(read_channel_choice(folder.path()), "stable");
  EXPECT_FALSE(write_channel_choice(folder.path(), "beta")) << "a folder at the record's name is not replaced";
}

}  // namespace
}  // namespace orvale::test
