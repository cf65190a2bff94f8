#include "input/gamepad_watcher.h"

#include <SDL3/SDL.h>

#include "platform/gamepad_drivers.h"

namespace orvale {

bool GamepadWatcher::start() {
  if (active_) return true;  // a second start must not take a second reference on the subsystem
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Device events must arrive although no SDL window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  platform::hold_gamepad_drivers();
  if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return false;
  active_ = true;
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (!ids) return true;
  for (int i = 0; i < count; ++i) add(ids[i]);
  SDL_free(ids);
  return true;
}

void GamepadWatcher::add(uint32_t id) {
  for (const Slot& slot : slots_)
    if (slot.used && slot.instance_id == id) return;  // SDL may announce a device twice
  for (Slot& slot : slots_) {
    if (slot.used) continue;
    SDL_Gamepad* handle = SDL_OpenGamepad(id);
    if (!handle) return;
    slot = Slot{true, id, handle};
    return;
  }
  // All four slots taken: a fifth pad is ignored until it is plugged in again.
}

void GamepadWatcher::remove(uint32_t id) {
  for (Slot& slot : slots_) {
    if (!slot.used || slot.instance_id != id) continue;
    if (slot.handle) SDL_CloseGamepad(slot.handle);
    slot = Slot{};
    return;
  }
}

void GamepadWatcher::poll() {
  if (!active_) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_EVENT_GAMEPAD_REMOVED)
      remove(event.gdevice.which);
    else if (event.type == SDL_EVENT_GAMEPAD_ADDED)
      add(event.gdevice.which);
  }
}

int GamepadWatcher::connected_count() const {
  int count = 0;
  for (const Slot& slot : slots_) count += slot.used ? 1 : 0;
  return count;
}

uint32_t GamepadWatcher::slot_instance_id(int slot) const {
  if (slot < 0 || slot >= 4 || !slots_[slot].used) return 0;
  return slots_[slot].instance_id;
}

void GamepadWatcher::stop() {
  if (!active_) return;
  for (Slot& slot : slots_) {
    if (slot.handle) SDL_CloseGamepad(slot.handle);
    slot = Slot{};
  }
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  active_ = false;
}

}  // namespace orvale
