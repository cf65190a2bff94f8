// The watcher against SDL's own virtual gamepads: the same device layer real pads go through.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <vector>

#include "input/gamepad_watcher.h"
#include "platform/gamepad_drivers.h"

namespace orvale::test {
namespace {

class GamepadWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    platform::hold_gamepad_drivers();  // as the watcher does before its own start
    // The test holds its own reference, so virtual pads can exist before the watcher starts.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override {
    watcher.stop();
    for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  }

  SDL_JoystickID plug() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "virtual test pad";
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    EXPECT_TRUE(SDL_IsGamepad(id));
    attached.push_back(id);
    return id;
  }

  void unplug(SDL_JoystickID id) {
    EXPECT_TRUE(SDL_DetachVirtualJoystick(id)) << SDL_GetError();
    std::erase(attached, id);
  }

  GamepadWatcher watcher;
  std::vector<SDL_JoystickID> attached;
};

TEST_F(GamepadWatcherTest, CountsPadsPresentAtStartOnceEach) {
  SDL_JoystickID a = plug(), b = plug();
  ASSERT_TRUE(watcher.start());
  EXPECT_EQ(watcher.connected_count(), 2);
  // The added events queued for the same two pads must not count them again.
  SDL_PumpEvents();
  SDL_Event pending[8];
  ASSERT_GE(SDL_PeepEvents(pending, 8, SDL_PEEKEVENT, SDL_EVENT_GAMEPAD_ADDED, SDL_EVENT_GAMEPAD_ADDED), 2);
  watcher.poll();
  watcher.poll();
  EXPECT_EQ(watcher.connected_count(), 2);
  EXPECT_EQ(watcher.slot_instance_id(0), a);
  EXPECT_EQ(watcher.slot_instance_id(1), b);
}

TEST_F(GamepadWatcherTest, FifthPadIsIgnoredAndNotCountedLater) {
  ASSERT_TRUE(watcher.start());
  std::vector<SDL_JoystickID> pads;
  for (int i = 0; i < 5; ++i) pads.push_back(plug());
  watcher.poll();
  EXPECT_EQ(watcher.connected_count(), 4);
  EXPECT_EQ(SDL_GetGamepadFromID(pads[4]), nullptr);  // never opened

  unplug(pads[2]);
  watcher.poll();
  EXPECT_EQ(watcher.connected_count(), 3);  // no rescan picks up the fifth
  EXPECT_EQ(watcher.slot_instance_id(2), 0u);
}

TEST_F(GamepadWatcherTest, NewcomerTakesTheFirstFreeSlot) {
  ASSERT_TRUE(watcher.start());
  SDL_JoystickID first = plug(), second = plug();
  watcher.poll();
  unplug(first);
  watcher.poll();
  EXPECT_EQ(watcher.slot_instance_id(0), 0u);
  EXPECT_EQ(watcher.slot_instance_id(1), second);  // other slots do not move
  SDL_JoystickID newcomer = plug();
  watcher.poll();
  EXPECT_EQ(watcher.slot_instance_id(0), newcomer);
  EXPECT_EQ(watcher.connected_count(), 2);
}

TEST_F(GamepadWatcherTest, RemovalOfAPadNotHeldChangesNothing) {
  std::vector<SDL_JoystickID> pads;
  for (int i = 0; i < 5; ++i) pads.push_back(plug());
  ASSERT_TRUE(watcher.start());
  EXPECT_EQ(watcher.connected_count(), 4);
  unplug(pads[4]);  // the ignored fifth
  watcher.poll();
  EXPECT_EQ(watcher.connected_count(), 4);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(watcher.slot_instance_id(slot), pads[slot]);
}

TEST_F(GamepadWatcherTest, StopReleasesEverythingAndInactiveWatcherCountsZero) {
  GamepadWatcher never_started;
  never_started.poll();
  never_started.stop();
  EXPECT_EQ(never_started.connected_count(), 0);

  SDL_JoystickID pad = plug();
  ASSERT_TRUE(watcher.start());
  EXPECT_NE(SDL_GetGamepadFromID(pad), nullptr);
  watcher.stop();
  watcher.stop();
  EXPECT_EQ(watcher.connected_count(), 0);
  EXPECT_EQ(SDL_GetGamepadFromID(pad), nullptr);
  watcher.poll();  // inactive: takes no events
  EXPECT_EQ(watcher.connected_count(), 0);
}

}  // namespace
}  // namespace orvale::test
