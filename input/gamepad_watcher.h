#pragma once
#include <cstdint>

struct SDL_Gamepad;

namespace orvale {

// Counts connected gamepads (up to four) through SDL's gamepad subsystem.
class GamepadWatcher {
 public:
  bool start();
  void poll();
  int connected_count() const;
  // The SDL instance id held in slot 0-3, or 0 for a free slot (diagnostics and tests).
  uint32_t slot_instance_id(int slot) const;
  void stop();
  ~GamepadWatcher() { stop(); }

 private:
  struct Slot {
    bool used = false;
    uint32_t instance_id = 0;
    SDL_Gamepad* handle = nullptr;
  };
  void add(uint32_t id);
  void remove(uint32_t id);

  bool active_ = false;
  Slot slots_[4];
};

}  // namespace orvale
