// The interface's derived texts and choices, table by table.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "core/version.h"
#include "ui/download_progress.h"
#include "ui/header.h"
#include "ui/play_tab.h"
#include "ui/settings_tab.h"
#include "ui/ui_texts.h"

namespace orvale {
namespace {

TEST(VersionLine, NamesTheGameVersionOnlyWhenKnownOrTheGameIsThere) {
  const std::string launcher = "Launcher " + std::string(launcher_version);
  // A recorded version is shown even when the game is gone, while an empty one adds a game part
  // only if the game is there. The bytes C2 B7 are the UTF-8 middle dot.
  const struct {
    const char* installed;
    bool game_installed;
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
  // Halves round up: 0.005 is half a percent and gives 1, 0.004 gives 0. The infinities end at the
  // range's limits and NaN gives 0; these rows matter because converting such a double straight to
  // int is undefined in C++.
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

TEST(VolumeSlider, TypedPercentsOutsideTheRangeStoreItsEnds) {
  // The last row is the smallest 32-bit int, written as a difference because 2147483648 itself
  // does not fit in an int.
  const struct {
    int percent;
    double gain;
  } cases[] = {{250, 1.0}, {101, 1.0}, {100, 1.0}, {37, 0.37}, {0, 0.0}, {-5, 0.0}, {-2147483647 - 1, 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(gain_for_percent(c.percent), c.gain) << c.percent;
}

// One unit per byte, so the cases read as character counts; "…" is three bytes wide here.
float bytes_wide(std::string_view text) { return static_cast<float>(text.size()); }

TEST(GameFolderPath, KeepsItsEndAndCutsAtAFolderWhereOneFits) {
  // The whole path is 35 bytes, so it is untouched at width 35 and cut at 34, where the three
  // bytes of "…" plus the 30 from "/player" on make 33. The ellipsis counts towards the width: 13
  // is exactly 3 + 10 for "/game_data", and 9 leaves six bytes, "e_data". That literal is written
  // in two pieces because the "e" would otherwise be read as part of the hex escape. At width 1
  // the ellipsis comes back alone, although it is wider than the room given.
  const struct {
    const char* path;
    float width;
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
  for (const auto& c : cases)
    EXPECT_EQ(elide_path_start(c.path, c.width, bytes_wide), c.shown) << c.path << " in " << c.width;
}

TEST(Sizes, HaveOneDecimalBelowTenMebibytesAndAnUnknownTotalIsAQuestionMark) {
  // Rounding decides when the decimal goes: 10433331 bytes is just under 9.95 MB and reads 9.9,
  // while 10480000, still below ten mebibytes, reads "10 MB" and not "10.0 MB".
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 MB"},        {209715, "0.2 MB"},    {1048576, "1.0 MB"}, {1048576 * 3 / 2, "1.5 MB"},
      {10433331, "9.9 MB"}, {10480000, "10 MB"},  // 9.995 rounds to 10
      {10485760, "10 MB"},  {734003200, "700 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(megabytes_text(c.bytes), c.text) << c.bytes;
  // A rate without samples adds neither speed nor time left, so these lines show the amounts
  // alone. A total of 0 stands for unknown and drops the percentage as well.
  const DownloadRate unmeasured;
  EXPECT_EQ(download_progress_text(5 * 1048576, 0, unmeasured), "5.0 MB of ?");
  EXPECT_EQ(download_progress_text(0, 0, unmeasured), "0.0 MB of ?");
  EXPECT_EQ(download_progress_text(10 * 1048576, 40 * 1048576, unmeasured), "25 % \xC2\xB7 10 MB of 40 MB");
  // More than announced: the share stops at 100 %.
  EXPECT_EQ(download_progress_text(41 * 1048576, 40 * 1048576, unmeasured), "100 % \xC2\xB7 41 MB of 40 MB");
}

TEST(TimeLeft, MovesInStepsThatGrowWithTheTime) {
  // Every step rounds up: to whole seconds up to 10, to tens of seconds below a minute, then to
  // whole minutes and, from 3600 s, whole hours. So 10.5 s becomes 20, 61 s becomes 2 min and 9000
  // s, two and a half hours, becomes 3 h.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.2, "1 s left"},          {7.1, "8 s left"},          {10.0, "10 s left"},
      {10.5, "about 20 s left"},  {41.0, "about 50 s left"},  {59.9, "about 60 s left"},
      {60.0, "about 1 min left"}, {61.0, "about 2 min left"}, {3599.0, "about 60 min left"},
      {3600.0, "about 1 h left"}, {9000.0, "about 3 h left"},
  };
  for (const auto& c : cases) EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(speed_text(2.5 * 1048576), "2.5 MB/s");
  EXPECT_EQ(speed_text(340 * 1024), "340 KB/s");
}

// A download of 1 MiB a second read at 60 frames a second, with the frame times given: the speed
// is known after half a second, the time left only after three.
TEST(DownloadRate, SaysNoTimeLeftWhileSettlingAndThenHoldsSteady) {
  DownloadRate rate;
  const uint64_t total = 100 * 1048576;
  std::optional<double> first_left;
  std::vector<double> lefts;
  // The integer division below holds the count still for five frames: frames 5 to 9 all report
  // 5/60 of a MiB, 87381 bytes. The estimate has to smooth over four samples without progress and
  // then a jump.
  for (int frame = 0; frame <= 60 * 10; ++frame) {
    const double seconds = frame / 60.0;
    // Bursts: the bytes arrive in lumps every fifth frame, as from a real socket.
    const uint64_t done = static_cast<uint64_t>((frame / 5) * 5 / 60.0 * 1048576);
    rate.sample(seconds, done);
    const std::optional<double> left = rate.seconds_left(total - done);
    // Frame 180 is exactly 3.0 s, so it is the first that must have an estimate.
    if (seconds < 3.0) {
      EXPECT_FALSE(left.has_value()) << seconds;
    } else {
      // Fatal, because the next line dereferences the optional.
      ASSERT_TRUE(left.has_value()) << seconds;
      lefts.push_back(*left);
    }
  }
  EXPECT_NEAR(rate.bytes_per_second(), 1048576.0, 1048576.0 * 0.05);
  // Counting down, never jumping: each frame's estimate is within half a second of the one before.
  for (size_t i = 1; i < lefts.size(); ++i) EXPECT_LT(std::abs(lefts[i] - lefts[i - 1]), 0.5) << i;
  // After 10 s about 10 of the 100 MiB are there, and the remaining 90 at 1 MiB/s take 90 s.
  EXPECT_NEAR(lefts.back(), 90.0, 5.0);
  // The match stops at "about", so the test does not depend on which step the estimate falls in.
  const std::string text = download_progress_text(10 * 1048576, total, rate);
  EXPECT_NE(text.find("10 % \xC2\xB7 10 MB of 100 MB \xC2\xB7 1.0 MB/s \xC2\xB7 about"), std::string::npos) << text;
}

TEST(DownloadRate, AStallShowsInTheSpeedAndARestartForgetsTheOldOne) {
  DownloadRate rate;
  // 17476 bytes a frame is 1048560 a second at 60 frames. Four seconds of flow are followed by six
  // in which time goes on but the count stays at its last value, so the old speed has to fade
  // below a tenth.
  for (int frame = 0; frame <= 240; ++frame) rate.sample(frame / 60.0, frame * 17476ull);  // 1 MiB/s
  const double flowing = rate.bytes_per_second();
  for (int frame = 241; frame <= 600; ++frame) rate.sample(frame / 60.0, 240 * 17476ull);  // nothing comes
  EXPECT_LT(rate.bytes_per_second(), flowing / 10);
  rate.sample(10.1, 0);  // the count went back: a new download
  // Exactly zero, not merely small: nothing measured on the old download may carry over to the new
  // one.
  EXPECT_EQ(rate.bytes_per_second(), 0.0);
  EXPECT_FALSE(rate.seconds_left(1000).has_value());
}

TEST(LastCheckLine, SaysTodayOrTheDate) {
  // tm_year counts from 1900 and tm_yday and tm_mon from 0, so this is 3 January 2027; the month
  // stays at its zero from the initialisation.
  std::tm now{};
  now.tm_year = 127;
  now.tm_yday = 2;
  now.tm_mday = 3;
  std::tm today = now;
  today.tm_hour = 9;
  today.tm_min = 5;
  EXPECT_EQ(last_check_line(today, now), "Last successful check: today at 09:05.");
  std::tm earlier = today;
  earlier.tm_yday = 1;
  earlier.tm_mday = 2;
  earlier.tm_hour = 20;
  earlier.tm_min = 14;
  EXPECT_EQ(last_check_line(earlier, now), "Last successful check: 2 Jan 2027 at 20:14.");
  earlier.tm_year = 126;
  // The same day number as now but a year earlier: comparing tm_yday alone would call this today.
  // The printed date comes from tm_mon and tm_mday, so the day number need not agree with them.
  earlier.tm_yday = 2;
  earlier.tm_mon = 11;
  earlier.tm_mday = 31;
  EXPECT_EQ(last_check_line(earlier, now), "Last successful check: 31 Dec 2026 at 20:14.");
}

TEST(ProgressLabel, SaysInstallingForAFirstInstall) {
  UiFrameInputs inputs;
  // The first expectation relies on game_installed starting out false. In Launcher mode the label
  // no longer depends on the game.
  inputs.update_mode = UpdateMode::Game;
  EXPECT_STREQ(progress_label(inputs), "Installing");
  inputs.game_installed = true;
  EXPECT_STREQ(progress_label(inputs), "Updating");
  inputs.update_mode = UpdateMode::Launcher;
  EXPECT_STREQ(progress_label(inputs), "Updating launcher");
}

TEST(ControllerLine, CountsInWords) {
  EXPECT_EQ(controller_line(0), ui_texts::no_controller);
  EXPECT_EQ(controller_line(1), "1 controller connected");
  EXPECT_EQ(controller_line(2), "2 controllers connected");
  EXPECT_EQ(controller_line(3), "3 controllers connected");
}

// Fields not set here keep their defaults, so a case differs from another only in these three.
UiFrameInputs inputs_with(UpdaterState state, bool installed, bool update_available) {
  UiFrameInputs inputs;
  inputs.updater_state = state;
  inputs.game_installed = installed;
  inputs.game_update_available = update_available;
  return inputs;
}

TEST(ActionBlock, TakesTheFirstBranchThatHolds) {
  // Rows where several conditions hold fix the order. Downloading with an update available is
  // still Progress, and a missing game with an update available is Install, not Update. Checking
  // does not count as progress: without the game it still gives Install. Play is what remains when
  // the game is there and no update is waiting.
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
