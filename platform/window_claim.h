#pragma once
#include <filesystem>
#include <memory>

namespace orvale::platform {

// One window per launcher folder. The first window holds the folder's claim as long as its process
// lives (the system drops it when the process ends, however it ends); a later start in the same
// folder asks the holder to bring its window to the front instead of opening a second one.
struct WindowClaim;
struct WindowClaimDeleter {
  void operator()(WindowClaim* claim) const;
};
using WindowClaimOwner = std::unique_ptr<WindowClaim, WindowClaimDeleter>;

enum class ClaimOutcome {
  Claimed,        // this process holds the folder's window
  HeldElsewhere,  // another process does; it was asked to come to the front
  Unavailable,    // the system offers no claim: the window opens unclaimed
};

struct ClaimResult {
  ClaimOutcome outcome = ClaimOutcome::Unavailable;
  WindowClaimOwner claim;        // set when Claimed
  bool brought_forward = false;  // HeldElsewhere: the holder answered that it came to the front
};

// Tries once; `wait_ms` > 0 keeps trying that long while another process holds the claim (a copy
// started by a hand-over waits for the old one to end), and then asks nothing of the holder.
ClaimResult claim_folder_window(const std::filesystem::path& launcher_folder, int wait_ms = 0);

// In the holder, once a frame, never waiting: true when a later start asked for the window since
// the last call (each such start is answered).
bool take_front_request(WindowClaim& claim);

}  // namespace orvale::platform
