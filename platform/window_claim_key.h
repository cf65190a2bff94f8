#pragma once
#include <string>

namespace orvale::platform {

// The name both claim implementations give a launcher folder's window: 32 hex characters from the
// SHA-256 of the folder's full path as the system spells it (`folder_bytes`, already made canonical).
std::string window_claim_key(const std::string& folder_bytes);

}  // namespace orvale::platform
