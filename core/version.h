#pragma once
#include <string_view>

namespace orvale {

inline constexpr std::string_view launcher_version = ORVALE_LAUNCHER_VERSION;

// The update server's manifest; "--update-url=" replaces it.
inline constexpr std::string_view default_manifest_url =
    "https://updates.orvale-recomp.org/orvale/updates/latest.json";

inline constexpr std::string_view user_agent = "OrvaleRecompLauncher/" ORVALE_LAUNCHER_VERSION;

}  // namespace orvale
