/*
 * Latches a cancel flag under one mutex, waking paused threads and calling the armed hook once.
 */
#include "core/fetch_cancel.h"

namespace orvale {

void FetchCancel::fire() {
  std::lock_guard guard(lock_);
  if (fired_.exchange(true)) return;
  // Called with the lock held, so disarm() cannot return while the hook runs; the hook must not
  // call arm() or disarm() itself.
  if (wake_) wake_();
  wake_ = nullptr;
  changed_.notify_all();
}

bool FetchCancel::fired() const { return fired_.load(); }

bool FetchCancel::wait_for(std::chrono::milliseconds pause) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, pause, [this] { return fired_.load(); });
}

bool FetchCancel::arm(std::function<void()> wake) const {
  std::lock_guard guard(lock_);
  if (fired_) return false;
  wake_ = std::move(wake);
  return true;
}

void FetchCancel::disarm() const {
  std::lock_guard guard(lock_);
  wake_ = nullptr;
}

}  // namespace orvale
