#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "update/types.h"

namespace orvale {

// The minisign public keys this launcher trusts, as one text: their one-line base64 texts separated
// by commas (the build's ORVALE_UPDATE_PUBLIC_KEY); empty when manifests are not signed. Defined
// alone in its own object file with the keys' stamp (update/update_key_stamp.h), so a test program
// can link a launcher with other keys.
std::string_view built_in_update_keys();

// The trusted keys one by one, and their ids as minisign shows them ("DB41B8B78B233FB2").
std::vector<std::string_view> trusted_update_keys();
std::vector<std::string> trusted_update_key_ids();

// A launcher with a key checks signatures, the changelog's digest and the manifest's freshness;
// one without behaves as if none of them existed.
inline bool manifests_are_signed() { return !built_in_update_keys().empty(); }

// With a key built in, checks the manifest body against its signature (the text of manifest URL +
// ".minisig"; nullptr when it could not be fetched), with whichever trusted key the signature names.
// True at once when no key is built in. On failure: logs "check failed: manifest " + the reason
// and returns false with update_messages::unverified in `error`.
bool verify_manifest_signature(std::string_view body, const std::string* signature, std::string& error);

// With a key built in: true when the changelog body is the one the manifest names by its digest;
// otherwise logs "changelog could not be verified: " + why. True at once without a key.
bool changelog_matches_manifest(std::string_view body, const UpdateManifest& manifest);

}  // namespace orvale
