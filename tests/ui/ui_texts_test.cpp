// The interface's derived texts and choices, table by table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/header.h"
#include "ui/play_tab.h"
#include "ui/settings_tab.h"

namespace orvale {
namespace {

TEST(VersionLine, NamesTheGameVersionOnlyWhenKnownOrTheGameIsThere) {
  const struct {
    const char* installed;
    bool game_installed;
    const char* line;
  } cases[] = {
      {"", false, "Launcher 1.0.1"},
      {"", true, "Launcher 1.0.1   \xC2\xB7   Game: version unknown"},
      {"1.4.0", true, "Launcher 1.0.1   \xC2\xB7   Game 1.4.0"},
      {"1.4.0", false, "Launcher 1.0.1   \xC2\xB7   Game 1.4.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_line(c.installed, c.game_installed), c.line) << c.installed << c.game_installed;
  }
}

TEST(VolumeSlider, RoundsTheStoredGainToWholePercentInsideTheRange) {
  const struct {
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

TEST(Sizes, AreWholeMebibytesAndAnUnknownTotalIsAQuestionMark) {
  EXPECT_EQ(megabytes_text(0), "0 MB");
  EXPECT_EQ(megabytes_text(1048576), "1 MB");
  EXPECT_EQ(megabytes_text(1048576 * 3 / 2 + 1), "2 MB");
  EXPECT_EQ(megabytes_text(734003200), "700 MB");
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

UiFrameInputs inputs_with(UpdaterState state, bool installed, bool update_available) {
  UiFrameInputs inputs;
  inputs.updater_state = state;
  inputs.game_installed = installed;
  inputs.game_update_available = update_available;
  return inputs;
}

TEST(ActionBlock, TakesTheFirstBranchThatHolds) {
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
