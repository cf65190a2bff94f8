#pragma once

namespace orvale::settings_messages {

// What a failed save of the settings document tells the player.
inline constexpr const char* write_failed = "Couldn't save settings. Check the folder is not read-only.";
inline constexpr const char* unreadable = "Could not save settings: the settings file could not be read.";
inline constexpr const char* no_valid_place =
    "Could not save settings: the settings file is written in a way the launcher cannot change safely.";

}  // namespace orvale::settings_messages
