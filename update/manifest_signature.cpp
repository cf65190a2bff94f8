#include "update/manifest_signature.h"

#include "log/log.h"
#include "update/check_fetch.h"
#include "update/minisign.h"

namespace orvale {

bool check_manifest_signature(const std::string& manifest_url, std::string_view body, const FetchCancel& cancel,
                              std::string& error) {
  const std::string_view key = built_in_update_key();
  if (key.empty()) return true;
  std::string reason;
  std::string signature, fetch_error;
  // Any failure to get the signature counts as a missing one: the fetch has logged the detail,
  // and an unsigned manifest is never used, whatever kept its signature away.
  if (!fetch_check_document(manifest_url + ".minisig", cancel, signature, fetch_error)) {
    reason = "signature missing";
  } else if (verify_minisign(body, signature, key, reason)) {
    log_line("manifest signature verified");
    return true;
  }
  log_line("check failed: manifest " + reason);
  error = unverified_update_message;
  return false;
}

}  // namespace orvale
