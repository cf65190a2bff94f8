#pragma once
#include <chrono>

namespace orvale {

// "Changes save straight away", without rewriting the file forty times a second while the volume
// slider is dragged: a change is saved at once unless a control is still held, then at most once
// per interval while it is held, and always once when it is let go (or when the window closes).
class SaveThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SaveThrottle(Clock::duration interval) : interval_(interval) {}

  // Once per frame: whether the document should be saved now. `changed`: a setting was set this
  // frame; `held`: the control is still being dragged or typed into.
  bool due(Clock::time_point now, bool changed, bool held);
  // The document was saved (or the save was tried and reported).
  void saved(Clock::time_point now);
  bool pending() const { return pending_; }

 private:
  Clock::duration interval_;
  bool pending_ = false;
  bool ever_saved_ = false;
  Clock::time_point last_save_{};
};

}  // namespace orvale
