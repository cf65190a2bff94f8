#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvale {

// The channel of the manifest's top-level entries, which every launcher follows unless told otherwise.
inline constexpr std::string_view stable_channel = "stable";
// The one other channel the window offers ("Get beta updates").
inline constexpr std::string_view beta_channel = "beta";
inline constexpr const char* channel_name_rule =
    "a channel name is 1 to 32 lower-case letters, digits and '-', starting with a letter";

// A plain word: it becomes a manifest key and a line in a file of the working folder.
bool is_channel_name(std::string_view name);

// The channel kept in the working folder; stable when none is kept, and when the record cannot be
// read or is damaged (logged).
std::string read_channel_choice(const std::filesystem::path& launcher_folder);

// Keeps `name` (a channel name) for the next starts, in one step; false with a log line when it
// cannot be written. Stable removes nothing: it is written like any other.
bool write_channel_choice(const std::filesystem::path& launcher_folder, std::string_view name);

}  // namespace orvale
