#include "platform/window_claim.h"

#include <chrono>
#include <thread>

#include "platform/sha256.h"
#include "platform/window_claim_parts.h"

namespace orvale::platform {

namespace {

constexpr auto retry_pause = std::chrono::milliseconds(50);

}  // namespace

std::string window_claim_key(const std::string& folder_bytes) {
  Sha256 hash;
  hash.add(folder_bytes.data(), folder_bytes.size());
  // Half the digest names the folder well enough, and keeps the names short.
  return hash.finish().substr(0, 32);
}

ClaimResult claim_folder_window(const std::filesystem::path& launcher_folder, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  ClaimResult result;
  for (;;) {
    result.outcome = try_claim_once(launcher_folder, result.claim);
    if (result.outcome != ClaimOutcome::HeldElsewhere || wait_ms <= 0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Still held after the wait: the window opens unclaimed rather than not at all.
      result.outcome = ClaimOutcome::Unavailable;
      return result;
    }
    std::this_thread::sleep_for(retry_pause);
  }
  if (result.outcome == ClaimOutcome::HeldElsewhere) result.brought_forward = ask_holder(launcher_folder);
  return result;
}

}  // namespace orvale::platform
