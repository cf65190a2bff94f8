#include "platform/window_claim.h"

#include "platform/sha256.h"
#include "platform/window_claim_key.h"

namespace orvale::platform {

std::string window_claim_key(const std::string& folder_bytes) {
  Sha256 hash;
  hash.add(folder_bytes.data(), folder_bytes.size());
  // Half the digest names the folder well enough, and keeps the names short.
  return hash.finish().substr(0, 32);
}

}  // namespace orvale::platform
