// What the interface derives each frame from a real check against the local server.
#include <gtest/gtest.h>

#include <string>

#include "core/version.h"
#include "launcher/paths.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "ui/frame_inputs.h"
#include "update/updater.h"

namespace orvale {
namespace {

// Only the version varies between entries. The digest is 64 hex digits, the length of a SHA-256,
// and the tests here call check() without ever starting an update.
std::string entry(const std::string& version) {
  return R"({"version": ")" + version + R"(", "url": "http://127.0.0.1:1/build.zip", "sha256": ")" +
         std::string(64, 'a') + R"(", "bytes": 1048576})";
}

class FrameInputs : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no case runs against a
  // server that did not start.
  void SetUp() override {
    ASSERT_TRUE(server_.start(site_.path()));
    paths_ = derive_paths(launcher_ / "Launcher");
  }

  // A check of this manifest, then the inputs a frame would compute from it.
  UiFrameInputs after_check(const std::string& manifest, bool game_exe, const std::string& installed) {
    test::write_file(site_ / "latest.json", manifest);
    // The cases of one test share these folders, so an executable written for an earlier case has
    // to go first: "game not installed" would otherwise find the one left by "same launcher".
    // Removing a file that is not there is no error.
    std::filesystem::remove(paths_.game_exe);
    if (game_exe) test::write_file(paths_.game_exe, "#!/bin/sh\n");
    Updater updater(launcher_.path(), server_.http_url("/latest.json"));
    std::string error;
    // EXPECT rather than ASSERT, because gtest's fatal assertions compile only in functions that
    // return void.
    EXPECT_TRUE(updater.check(error)) << error;
    return compute_frame_inputs(updater, paths_, installed);
  }

  // Members are destroyed in reverse order, so the server goes before the folder it serves.
  test::TempDir site_, launcher_;
  test::TestServer server_;
  LauncherPaths paths_;
};

TEST_F(FrameInputs, BeforeAnyCheckNothingIsOffered) {
  Updater updater(launcher_.path(), server_.http_url("/latest.json"));
  const UiFrameInputs inputs = compute_frame_inputs(updater, paths_, "");
  EXPECT_EQ(inputs.updater_state, UpdaterState::Idle);
  EXPECT_FALSE(inputs.snapshot.has_value());
  EXPECT_FALSE(inputs.game_installed);
  EXPECT_FALSE(inputs.launcher_update_available);
  EXPECT_FALSE(inputs.game_download_offered);
  EXPECT_FALSE(inputs.game_update_available);
}

TEST_F(FrameInputs, FollowTheManifestTheGameAndItsRecordedVersion) {
  // A game entry in the manifest is enough for an offer; an update also needs the executable
  // missing, or the recorded version older or unknown. So 1.5.0 recorded and published gives no
  // update while the game is there, but one once it is removed. The "newer launcher" row holds
  // only while launcher_version is below 1.0.2.
  const struct {
    const char* what;
    std::string manifest;
    bool game_exe;
    const char* installed;
    bool launcher_update, download_offered, game_update;
  } cases[] = {
      {"empty manifest", "{}", true, "1.4.0", false, false, false},
      {"newer launcher", R"({"launcher": )" + entry("1.0.2") + "}", true, "", true, false, false},
      {"same launcher", R"({"launcher": )" + entry(std::string(launcher_version)) + "}", true, "", false, false, false},
      {"game not installed", R"({"game": )" + entry("1.5.0") + "}", false, "", false, true, true},
      {"recorded but removed", R"({"game": )" + entry("1.5.0") + "}", false, "1.5.0", false, true, true},
      {"same game", R"({"game": )" + entry("1.5.0") + "}", true, "1.5.0", false, true, false},
      {"newer game", R"({"game": )" + entry("1.5.0") + "}", true, "1.4.0", false, true, true},
      {"unknown version", R"({"game": )" + entry("1.5.0") + "}", true, "", false, true, true},
  };
  for (const auto& c : cases) {
    const UiFrameInputs inputs = after_check(c.manifest, c.game_exe, c.installed);
    EXPECT_TRUE(inputs.snapshot.has_value()) << c.what;
    EXPECT_EQ(inputs.game_installed, c.game_exe) << c.what;
    EXPECT_EQ(inputs.launcher_update_available, c.launcher_update) << c.what;
    EXPECT_EQ(inputs.game_download_offered, c.download_offered) << c.what;
    EXPECT_EQ(inputs.game_update_available, c.game_update) << c.what;
  }
}

}  // namespace
}  // namespace orvale
