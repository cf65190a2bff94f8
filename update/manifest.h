#pragma once
#include <string>
#include <string_view>

#include "update/types.h"

namespace orvale {

// Turns a manifest body into an UpdateManifest. An incomplete entry is simply absent; a body that
// is not JSON, a top level that is not an object or a key of the wrong type is false, with the
// JSON reader's description in `problem`.
bool read_manifest(std::string_view body, UpdateManifest& manifest, std::string& problem);

// "manifest: launcher X, game Y", with "-" for an absent entry.
std::string manifest_summary(const UpdateManifest& manifest);

}  // namespace orvale
