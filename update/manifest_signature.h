#pragma once
#include <string>
#include <string_view>

namespace orvale {

// The minisign public key this launcher was built with; empty when manifests are not signed.
// Defined alone in its own object file, so a test program can link a launcher with another key.
std::string_view built_in_update_key();

// Told when a manifest's signature is missing or wrong; nothing is installed from such a check.
inline constexpr const char* unverified_update_message = "The update could not be verified, so nothing was downloaded.";

class FetchCancel;

// With a key built in, fetches manifest_url + ".minisig" (as the check fetches its documents) and
// checks the manifest body against it.
// True at once when no key is built in. On failure: logs "check failed: manifest " + the reason
// and returns false with the sentence above in `error`.
bool check_manifest_signature(const std::string& manifest_url, std::string_view body, const FetchCancel& cancel,
                              std::string& error);

}  // namespace orvale
