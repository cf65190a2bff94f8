/*
 * Feeds states, manifest entries and temporary folders straight to the update rules and compares
 * each answer with a table or a fixed expectation. No updater, server or worker thread takes part,
 * so a failure points at the rule itself. The folder tests share nothing: a TempDir is made for
 * each test or case, and an empty marker file in it is the whole input. The checks are EXPECTs, so
 * one wrong row does not hide the rows after it.
 */
#include "update/policy.h"

#include <gtest/gtest.h>

#include "core/version.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

// Every rule about states, for every state: each reads the same meaning, so a new state that
// declares its meaning gets all of them right.
TEST(Policy, WhatEachStateMeansToTheRules) {
  // The rows are filled in by position: a flag added in the middle shifts the ones after it, and a
  // row left short gets false for the rest without an error. A new state needs a row of its own to
  // be covered.
  struct Case {
    UpdaterState state;
    bool run_in_progress, busy, check_in_progress, check_settled, check_finished, run_finished, run_failed,
        byte_progress;
  } cases[] = {
      {UpdaterState::Idle, false, false, false, false, false, false, false, false},
      {UpdaterState::Checking, false, true, true, false, false, false, false, false},
      {UpdaterState::CheckDone, false, false, false, true, true, false, false, false},
      {UpdaterState::Downloading, true, true, false, true, false, false, false, true},
      {UpdaterState::Installing, true, true, false, true, false, false, false, false},
      {UpdaterState::UpdateDone, false, false, false, true, false, true, false, false},
      {UpdaterState::UpdateFailed, false, false, false, true, false, true, true, false},
      // A verify keeps the worker busy and counts the bytes it has hashed; it is no update run.
      {UpdaterState::Verifying, false, true, false, true, false, false, false, true},
      {UpdaterState::VerifyDone, false, false, false, true, false, false, false, false},
      {UpdaterState::VerifyFailed, false, false, false, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    // The expectations below print the same expression for every row, so the trace adds the
    // state's number to a failure.
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(update_run_in_progress(c.state), c.run_in_progress);
    EXPECT_EQ(updater_busy(c.state), c.busy);
    EXPECT_EQ(check_in_progress(c.state), c.check_in_progress);
    EXPECT_EQ(check_settled(c.state), c.check_settled);
    EXPECT_EQ(check_finished(c.state), c.check_finished);
    EXPECT_EQ(update_run_finished(c.state), c.run_finished);
    EXPECT_EQ(update_run_failed(c.state), c.run_failed);
    EXPECT_EQ(shows_byte_progress(c.state), c.byte_progress);
  }
}

TEST(Policy, LauncherUpdateOnlyForANewerLauncher) {
  UpdateManifest manifest;
  EXPECT_FALSE(launcher_update_offered(manifest));
  // The launcher's own version is offered first: equal is not newer, so there is no offer. The
  // other fields are fillers, and the later steps change the version alone.
  manifest.launcher = ManifestEntry{std::string(launcher_version), "u", std::string(64, 'a'), 0};
  EXPECT_FALSE(launcher_update_offered(manifest));
  manifest.launcher->version = "999.0.0";
  EXPECT_TRUE(launcher_update_offered(manifest));
  manifest.launcher->version = "0.0.1";
  EXPECT_FALSE(launcher_update_offered(manifest));
}

TEST(Policy, GameUpdateWhenMissingOrOlder) {
  struct Case {
    const char* server;
    bool installed;
    const char* recorded;
    // A missing game or an empty record needs the update whatever else is known. A recorded 1.3
    // against the server's 1.2.0 does not, so a newer install is not taken back.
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

TEST(Policy, OnlyACMakeCacheBesideTheLauncherMakesABuildFolder) {
  test::TempDir dir;
  EXPECT_FALSE(is_build_folder(dir.path()));
  // A cache file one folder down must not count, so the rule may not search below the folder it is
  // given.
  test::write_file(dir / "sub" / "CMakeCache.txt", "");
  EXPECT_FALSE(is_build_folder(dir.path()));
  test::write_file(dir / "CMakeCache.txt", "");
  EXPECT_TRUE(is_build_folder(dir.path()));
}

// A copy just installed by a hand-over is told so first: its log line names the likelier cause.
TEST(Policy, SelfUpdateNeitherFromABuildFolderNorRightAfterAHandOver) {
  struct Case {
    bool build_folder, started_after_update;
    SelfUpdate expected;
  } cases[] = {
      {false, false, SelfUpdate::Allowed},
      {true, false, SelfUpdate::BuildFolder},
      {false, true, SelfUpdate::JustInstalled},
      {true, true, SelfUpdate::JustInstalled},
  };
  for (const Case& c : cases) {
    // A new folder for each row keeps the cache file of one row from reaching the next.
    test::TempDir dir;
    if (c.build_folder) test::write_file(dir / "CMakeCache.txt", "");
    EXPECT_EQ(self_update_permission(dir.path(), c.started_after_update), c.expected)
        << c.build_folder << c.started_after_update;
  }
}

}  // namespace
}  // namespace orvale
