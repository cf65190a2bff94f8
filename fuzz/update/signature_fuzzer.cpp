// Any bytes a server sends as latest.json.minisig: the reader and the check must neither crash nor
// accept what they cannot have checked, and every refusal carries its reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/minisign.h"

namespace {

// The tests' public key (tests/update/keys); no input here is signed with its secret key.
constexpr const char* key = "RWSyPyOLt7hB20SPBMARmTfoKcHgnDhf2atF1nzNz4gOfGch57WIW6Pc";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvale::MinisignSignature signature;
  std::string reason;
  if (orvale::read_minisign_signature(text, signature, reason)) {
    if (text.size() > orvale::minisign_signature_limit) std::abort();
    if (orvale::verify_minisign("{}", text, key, reason)) std::abort();
  }
  if (reason.empty()) std::abort();
  orvale::MinisignPublicKey public_key;
  reason.clear();
  if (!orvale::read_minisign_public_key(text, public_key, reason) && reason.empty()) std::abort();
  return 0;
}
