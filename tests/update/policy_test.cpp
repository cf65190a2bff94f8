/*
 * Tables of inputs and expected answers for the rules that decide whether the updater is busy and
 * whether a launcher or game update is due. The rules are called directly with hand-made states
 * and manifest entries, so no server or worker takes part. The game's answer turns on whether it
 * is installed and which version is recorded.
 */
#include "update/policy.h"

#include <gtest/gtest.h>

#include "core/version.h"

namespace orvale {
namespace {

// Checking is where the two answers differ: the updater is busy, but no update run is in progress.
TEST(Policy, StatesThatCountAsBusy) {
  struct Case {
    UpdaterState state;
    bool run_in_progress, busy;
  } cases[] = {
      {UpdaterState::Idle, false, false},        {UpdaterState::Checking, false, true},
      {UpdaterState::CheckDone, false, false},   {UpdaterState::Downloading, true, true},
      {UpdaterState::Installing, true, true},    {UpdaterState::UpdateDone, false, false},
      {UpdaterState::UpdateFailed, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_run_in_progress(c.state), c.run_in_progress) << static_cast<int>(c.state);
    EXPECT_EQ(updater_busy(c.state), c.busy) << static_cast<int>(c.state);
  }
}

TEST(Policy, LauncherUpdateOnlyForANewerLauncher) {
  UpdateManifest manifest;
  EXPECT_FALSE(launcher_update_offered(manifest));
  manifest.launcher = ManifestEntry{std::string(launcher_version), "u", std::string(64, 'a'), 0};
  EXPECT_FALSE(launcher_update_offered(manifest));
  manifest.launcher->version = "999.0.0";
  EXPECT_TRUE(launcher_update_offered(manifest));
  manifest.launcher->version = "0.0.1";
  EXPECT_FALSE(launcher_update_offered(manifest));
}

// An empty recorded version calls for an update, while one newer than the server's, 1.3 against
// 1.2.0, does not.
TEST(Policy, GameUpdateWhenMissingOrOlder) {
  struct Case {
    const char* server;
    bool installed;
    const char* recorded;
    bool needed;
  } cases[] = {
      {"1.2.0", true, "1.2.0", false}, {"1.2.0", false, "1.2.0", true}, {"1.2.0", true, "", true},
      {"1.2.0", true, "1.1.9", true},  {"1.2.0", true, "1.3", false},   {"1.2.0", false, "", true},
  };
  for (const Case& c : cases) {
    ManifestEntry game{c.server, "u", std::string(64, 'a'), 0};
    EXPECT_EQ(game_update_needed(game, c.installed, c.recorded), c.needed)
        << c.server << " installed=" << c.installed << " recorded=" << c.recorded;
  }
}

}  // namespace
}  // namespace orvale
