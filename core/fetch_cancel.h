#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvale {

// Lets another thread end running fetches and pauses at once (the window is closing). Once fired
// it stays fired.
class FetchCancel {
 public:
  void fire();
  bool fired() const;
  // Sleeps for `pause`, or less when fired meanwhile; true when fired.
  bool wait_for(std::chrono::milliseconds pause) const;

  // For the platform's HTTP client: `wake` runs once, on the firing thread, when fire() comes while it is
  // armed. False (nothing armed) when already fired.
  bool arm(std::function<void()> wake) const;
  void disarm() const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::atomic<bool> fired_{false};
  mutable std::function<void()> wake_;
};

}  // namespace orvale
