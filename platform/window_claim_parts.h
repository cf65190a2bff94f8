#pragma once
#include <filesystem>
#include <string>

#include "platform/window_claim.h"

namespace orvale::platform {

// The name both systems give a launcher folder's window: 32 hex characters from the SHA-256 of the
// folder's full path as the system spells it (`folder_bytes`, already made canonical).
std::string window_claim_key(const std::string& folder_bytes);

// Each system's part of claim_folder_window: one try at the claim (Claimed, with `claim` set;
// HeldElsewhere; or Unavailable), and the question to the holder, true when it answered.
ClaimOutcome try_claim_once(const std::filesystem::path& launcher_folder, WindowClaimOwner& claim);
bool ask_holder(const std::filesystem::path& launcher_folder);

}  // namespace orvale::platform
