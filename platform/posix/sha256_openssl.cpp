/*
 * Computes a SHA-256 digest piece by piece through OpenSSL's EVP interface. The flag failed_
 * carries an error from reset or add on to finish, which then returns an empty string instead of a
 * digest.
 */
#include <openssl/evp.h>

#include "core/hex_text.h"
#include "platform/sha256.h"

namespace orvale::platform {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { reset(); }
Sha256::~Sha256() = default;

void Sha256::reset() { failed_ = !state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1; }

void Sha256::add(const void* data, size_t size) {
  // Empty input is skipped, so `data` may be null when `size` is 0.
  if (!failed_ && size > 0 && EVP_DigestUpdate(state_->context, data, size) != 1) failed_ = true;
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != 32) {
    failed_ = true;
    return {};
  }
  failed_ = true;  // finished: the context must be initialised again
  return lower_hex(digest, length);
}

}  // namespace orvale::platform
