// The interface's derived texts and choices, table by table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/version.h"
#include "ui/header.h"
#include "ui/play_tab.h"
#include "ui/settings_tab.h"

namespace orvale {
namespace {

TEST(VersionLine, NamesTheGameVersionOnlyWhenKnownOrTheGameIsThere) {
  // Built from the version constant, so a new launcher version does not break the expected lines.
  const std::string launcher = "Launcher " + std::string(launcher_version);
  const struct {
    const char* installed;
    bool game_installed;
    // The bytes C2 B7 in the expected lines are the UTF-8 form of the middle dot. A recorded
    // version is shown even when the game is gone; "version unknown" needs the game there and no
    // record.
    std::string line;
  } cases[] = {
      {"", false, launcher},
      {"", true, launcher + "   \xC2\xB7   Game: version unknown"},
      {"1.4.0", true, launcher + "   \xC2\xB7   Game 1.4.0"},
      {"1.4.0", false, launcher + "   \xC2\xB7   Game 1.4.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_line(c.installed, c.game_installed), c.line) << c.installed << c.game_installed;
  }
}

TEST(VolumeSlider, RoundsTheStoredGainToWholePercentInsideTheRange) {
  const struct {
    // The gain is multiplied by 100, rounded to the nearest whole and held to 0..100: 0.555 gives
    // 56, 0.004 gives 0 and 0.005 goes up to 1. Infinities land on the ends. NaN compares false
    // with everything, so it needs a defined result of its own, which is 0.
    double gain;
    int percent;
  } cases[] = {
      {1.0, 100},  {1.7, 100},   {0.555, 56}, {0.004, 0},  {0.005, 1},
      {0.37, 37},  {0.0, 0},     {-0.3, 0},   {0.995, 100}, {0.5, 50},
      {std::numeric_limits<double>::infinity(), 100},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_slider_value(c.gain), c.percent) << c.gain;
}

TEST(VolumeSlider, TypedPercentsOutsideTheRangeStoreItsEnds) {
  const struct {
    int percent;
    double gain;
  } cases[] = {{250, 1.0}, {101, 1.0}, {100, 1.0}, {37, 0.37}, {0, 0.0}, {-5, 0.0}, {-2147483647 - 1, 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(gain_for_percent(c.percent), c.gain) << c.percent;
}

// One unit per byte, so the cases read as character counts; "…" is three bytes wide here.
float bytes_wide(std::string_view text) { return static_cast<float>(text.size()); }

TEST(GameFolderPath, KeepsItsEndAndCutsAtAFolderWhereOneFits) {
  const struct {
    const char* path;
    float width;
    // The result is the longest tail that starts at a separator and fits together with the
    // three-byte ellipsis. The long path has 35 bytes; at width 34 the tail from "/player" gives 3
    // + 30 = 33. At width 13 "/game_data" fits exactly, 3 + 10. At width 1 the ellipsis is
    // returned although it is too wide itself. One literal is split before "e_data" because the
    // hex escape would otherwise take in the letter e.
    const char* shown;
  } cases[] = {
      {"/home/player/Games/Orvale/game_data", 40, "/home/player/Games/Orvale/game_data"},
      {"/home/player/Games/Orvale/game_data", 35, "/home/player/Games/Orvale/game_data"},
      {"/home/player/Games/Orvale/game_data", 34, "\xE2\x80\xA6/player/Games/Orvale/game_data"},
      {"/home/player/Games/Orvale/game_data", 32, "\xE2\x80\xA6/Games/Orvale/game_data"},
      {"/home/player/Games/Orvale/game_data", 27, "\xE2\x80\xA6/Games/Orvale/game_data"},
      {"/home/player/Games/Orvale/game_data", 25, "\xE2\x80\xA6/Orvale/game_data"},
      {"/home/player/Games/Orvale/game_data", 13, "\xE2\x80\xA6/game_data"},
      // Not even the last folder fits: cut inside it, at a character.
      {"/home/player/Games/Orvale/game_data", 9,
       "\xE2\x80\xA6"
       "e_data"},
      {"C:\\Users\\player\\Orvale", 14, "\xE2\x80\xA6\\Orvale"},
      // Never inside a character of several bytes: "ゲーム" is three of three bytes each.
      {"/data/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", 10, "\xE2\x80\xA6\xE3\x83\xBC\xE3\x83\xA0"},
      {"/x", 1, "\xE2\x80\xA6"},
  };
  // Measuring is passed in as a function, so the cases need no font and the widths are exact.
  for (const auto& c : cases)
    EXPECT_EQ(elide_path_start(c.path, c.width, bytes_wide), c.shown) << c.path << " in " << c.width;
}

TEST(Sizes, AreWholeMebibytesAndAnUnknownTotalIsAQuestionMark) {
  EXPECT_EQ(megabytes_text(0), "0 MB");
  EXPECT_EQ(megabytes_text(1048576), "1 MB");
  // One and a half mebibytes and one byte, which rounds up to 2.
  EXPECT_EQ(megabytes_text(1048576 * 3 / 2 + 1), "2 MB");
  EXPECT_EQ(megabytes_text(734003200), "700 MB");
  // A total of 0 stands for unknown, whatever has been received so far.
  EXPECT_EQ(download_progress_text(5 * 1048576, 0), "5 MB of ?");
  EXPECT_EQ(download_progress_text(0, 0), "0 MB of ?");
  EXPECT_EQ(download_progress_text(10 * 1048576, 40 * 1048576), "10 MB of 40 MB");
}

TEST(ControllerLine, CountsInWords) {
  EXPECT_EQ(controller_line(0), "No controller connected. Keyboard works too.");
  EXPECT_EQ(controller_line(1), "1 controller connected");
  EXPECT_EQ(controller_line(2), "2 controllers connected");
  EXPECT_EQ(controller_line(3), "3 controllers connected");
}

// Sets the three inputs that the table varies; the rest keep their defaults.
UiFrameInputs inputs_with(UpdaterState state, bool installed, bool update_available) {
  UiFrameInputs inputs;
  inputs.updater_state = state;
  inputs.game_installed = installed;
  inputs.game_update_available = update_available;
  return inputs;
}

TEST(ActionBlock, TakesTheFirstBranchThatHolds) {
  // The order is: a running download or install, then a missing game, then an available update,
  // then play. The row with CheckDone, no game and an update shows it: both Install and Update
  // would apply, and Install wins.
  const struct {
    UpdaterState state;
    bool installed;
    bool update_available;
    ActionBranch branch;
  } cases[] = {
      {UpdaterState::Downloading, true, true, ActionBranch::Progress},
      {UpdaterState::Installing, false, false, ActionBranch::Progress},
      {UpdaterState::Checking, false, false, ActionBranch::Install},
      {UpdaterState::CheckDone, false, true, ActionBranch::Install},
      {UpdaterState::UpdateFailed, false, false, ActionBranch::Install},
      {UpdaterState::CheckDone, true, true, ActionBranch::Update},
      {UpdaterState::UpdateDone, true, false, ActionBranch::Play},
      {UpdaterState::Idle, true, false, ActionBranch::Play},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_action_branch(inputs_with(c.state, c.installed, c.update_available)), c.branch)
        << int(c.state) << c.installed << c.update_available;
  }
}

}  // namespace
}  // namespace orvale
