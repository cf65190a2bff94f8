#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "update/types.h"

namespace orvale {

// Turns a manifest body into an UpdateManifest. An incomplete entry is simply absent; a body that
// is not JSON, a top level that is not an object or a key of the wrong type is false, with the
// JSON reader's description in `problem`.
bool read_manifest(std::string_view body, UpdateManifest& manifest, std::string& problem);

// The manifest's times: "YYYY-MM-DDTHH:MM:SSZ" (UTC, as make-release writes them) and seconds since
// 1970. parse_utc_time is false for any other shape and for a date or time that does not exist.
bool parse_utc_time(std::string_view text, int64_t& seconds);
std::string utc_time_text(int64_t seconds);

// "manifest: launcher X, game Y", with "-" for an absent entry.
std::string manifest_summary(const UpdateManifest& manifest);

}  // namespace orvale
