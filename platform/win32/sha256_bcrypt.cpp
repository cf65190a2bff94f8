/*
 * Computes SHA-256 through Windows CNG and returns the digest as lowercase hex. The constructor
 * calls reset, which readies a hash; add then feeds it and finish ends it. A failure on the way
 * sticks in failed_, so later adds do nothing and finish returns an empty string until a reset
 * succeeds.
 */
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "core/hex_text.h"
#include "platform/sha256.h"

namespace orvale::platform {

namespace {

bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // must outlive the hash handle

  void destroy_hash() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  ~State() {
    destroy_hash();
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { reset(); }
Sha256::~Sha256() = default;

void Sha256::reset() {
  State& s = *state_;
  // The old hash goes first, because the assign below rewrites the buffer it works in.
  s.destroy_hash();
  // Holds through every early return below; cleared only once a new hash exists.
  failed_ = true;
  if (!s.provider && !ok(BCryptOpenAlgorithmProvider(&s.provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    s.provider = nullptr;
    return;
  }
  DWORD object_length = 0;
  ULONG written = 0;
  if (!ok(BCryptGetProperty(s.provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_length),
                            sizeof object_length, &written, 0)))
    return;
  s.object.assign(object_length, 0);
  if (!ok(BCryptCreateHash(s.provider, &s.hash, s.object.data(), object_length, nullptr, 0, 0))) {
    s.hash = nullptr;
    return;
  }
  failed_ = false;
}

void Sha256::add(const void* data, size_t size) {
  const UCHAR* bytes = static_cast<const UCHAR*>(data);
  while (!failed_ && size > 0) {
    // BCryptHashData takes a 32-bit length, so 5 GiB goes in as five pieces of 1 GiB.
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!ok(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0))) failed_ = true;
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256::finish() {
  UCHAR digest[32];
  const bool good = !failed_ && ok(BCryptFinishHash(state_->hash, digest, sizeof digest, 0));
  failed_ = true;  // finished: the hash must be created again
  return good ? lower_hex(digest, sizeof digest) : std::string();
}

}  // namespace orvale::platform
