#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/types.h"

namespace orvale {

// Turns a manifest body into an UpdateManifest. An incomplete entry is simply absent; a body that
// is not JSON, a top level that is not an object or a key of the wrong type is false, with the
// JSON reader's description in `problem`.
// The fields for staged releases ("rollout", "required_below", "channels") are read strictly but
// never fail the whole manifest: a malformed one is left out, with a line for the log in `set_aside`.
bool read_manifest(std::string_view body, UpdateManifest& manifest, std::string& problem,
                   std::vector<std::string>* set_aside = nullptr);

// The manifest's times: "YYYY-MM-DDTHH:MM:SSZ" (UTC, as make-release writes them) and seconds since
// 1970. parse_utc_time is false for any other shape and for a date or time that does not exist.
bool parse_utc_time(std::string_view text, int64_t& seconds);
std::string utc_time_text(int64_t seconds);

// "manifest: launcher X, game Y", with "-" for an absent entry.
std::string manifest_summary(const UpdateManifest& manifest);

}  // namespace orvale
