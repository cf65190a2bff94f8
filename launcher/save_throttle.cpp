/*
 * Remembers a change in pending_ until saved() clears it, so the caller must report each save or
 * due() goes on asking.
 */
#include "launcher/save_throttle.h"

namespace orvale {

bool SaveThrottle::due(Clock::time_point now, bool changed, bool held) {
  if (changed) pending_ = true;
  if (!pending_) return false;
  if (!held) return true;
  return !ever_saved_ || now - last_save_ >= interval_;
}

void SaveThrottle::saved(Clock::time_point now) {
  pending_ = false;
  ever_saved_ = true;
  last_save_ = now;
}

}  // namespace orvale
