#include "update/manifest_signature.h"

#include "log/log.h"
#include "platform/sha256.h"
#include "update/minisign.h"
#include "update/update_key_stamp.h"
#include "update/update_messages.h"

namespace orvale {

std::vector<std::string_view> trusted_update_keys() {
  std::vector<std::string_view> keys;
  const std::string_view list = built_in_update_keys();
  size_t at = 0;
  for (std::string_view key = next_update_key(list, at); !key.empty(); key = next_update_key(list, at))
    keys.push_back(key);
  return keys;
}

std::vector<std::string> trusted_update_key_ids() {
  std::vector<std::string> ids;
  for (std::string_view text : trusted_update_keys()) {
    MinisignPublicKey key;
    std::string ignored;
    // The build refuses a key it cannot read, so every key here reads.
    if (read_minisign_public_key(text, key, ignored)) ids.push_back(key_id_text(key.key_id));
  }
  return ids;
}

bool verify_manifest_signature(std::string_view body, const std::string* signature, std::string& error) {
  if (!manifests_are_signed()) return true;
  std::string reason;
  // Any failure to get the signature counts as a missing one: the fetch has logged the detail,
  // and an unsigned manifest is never used, whatever kept its signature away.
  if (!signature) {
    reason = "signature missing";
  } else if (verify_minisign_with_any(body, *signature, trusted_update_keys(), reason)) {
    log_line("manifest signature verified");
    return true;
  }
  log_line("check failed: manifest " + reason);
  error = update_messages::unverified;
  return false;
}

bool changelog_matches_manifest(std::string_view body, const UpdateManifest& manifest) {
  if (!manifests_are_signed()) return true;
  platform::Sha256 hash;
  hash.add(body.data(), body.size());
  const std::string digest = hash.finish();
  if (!digest.empty() && digest == manifest.changelog_sha256) return true;
  log_line("changelog could not be verified: sha256 " + digest + ", the manifest names " +
           (manifest.changelog_sha256.empty() ? std::string("none") : manifest.changelog_sha256));
  return false;
}

}  // namespace orvale
