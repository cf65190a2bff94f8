#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orvale::update_messages {

// The update run's own refusals, before anything is downloaded.
inline constexpr const char* game_older_than_installed =
    "The game on the server is older than the one installed, so nothing was changed. Try again later.";
inline constexpr const char* nothing_to_download = "There is nothing to download right now.";
inline constexpr const char* close_the_game = "Close the game before updating it.";
inline constexpr const char* not_usable = "The update on the server is not usable. Try again later.";
inline constexpr const char* version_too_long =
    "The version of the update on the server is too long to be used. Try again later.";
// What a launcher shows or logs when another process is updating the same folder.
inline constexpr const char* another_launcher_is_updating =
    "Another launcher is updating the game. Try again when it has finished.";
// Told when a manifest's signature is missing or wrong; nothing is installed from such a check.
inline constexpr const char* unverified =
    "The update could not be verified, so nothing was downloaded. Try again later, and tell the maintainers if it "
    "keeps happening.";
// Told when a signed manifest is past its "expires" time: a server that kept serving it would
// otherwise hold every launcher on an old build for ever.
inline constexpr const char* update_information_expired =
    "The update information on the server has expired. Try again later.";
// Told when the update server asked (Retry-After) not to be asked again for a while: no request
// goes out until then, and the player learns how long that is.
inline std::string server_busy(int64_t seconds_left) {
  if (seconds_left <= 60) return "The update server is busy. Try again in a minute.";
  const int64_t minutes = (seconds_left + 59) / 60;
  if (minutes < 120) return "The update server is busy. Try again in about " + std::to_string(minutes) + " minutes.";
  return "The update server is busy. Try again in about " + std::to_string((minutes + 59) / 60) + " hours.";
}
// Shown on the Settings tab when the player's choice of update channel could not be kept.
inline constexpr const char* channel_not_saved = "Could not save the update choice. Check the folder is not read-only.";
// Shown on the What's new tab of a launcher with a key, in place of a changelog whose digest is not
// the one the signed manifest names.
inline constexpr const char* unverified_changelog = "The changelog could not be verified.";

// A launcher update whose archive holds no launcher for this system at its top.
inline constexpr const char* no_launcher_in_archive =
    "The launcher update on the server has no launcher for this system. Tell the maintainers.";

// The download.
inline constexpr const char* download_damaged = "The download was damaged. Try again.";
// A delta update whose archive was replaced on the server between two of its requests.
inline constexpr const char* archive_changed =
    "The update on the server changed while it was being downloaded. Try again.";
inline std::string not_enough_space(uint64_t megabytes_short) {
  return "There is not enough free disk space for this update. Free up " + std::to_string(megabytes_short) +
         " MB and try again.";
}

// The install; `name` is the file's path relative to the launcher folder.
inline constexpr const char* interrupted_install_pending =
    "An interrupted update could not be undone yet. Close the game and try again.";
inline std::string cannot_replace(std::string_view name) {
  return "Could not replace " + std::string(name) + ". Close the game and try again.";
}
inline std::string cannot_replace_disk_full(std::string_view name) {
  return "Could not replace " + std::string(name) + ": the disk is full. Free up some space and try again.";
}
inline std::string cannot_replace_read_only(std::string_view name) {
  return "Could not replace " + std::string(name) +
         ": the launcher may not change it. Check the folder is not read-only.";
}
inline std::string cannot_install(std::string_view name) {
  return "Could not install " + std::string(name) + ". Nothing was changed.";
}

// The hand-over: the new launcher is in place but could not be started for the player, or it ended
// before it confirmed its start and the previous one is back.
inline constexpr const char* open_the_new_launcher = "The launcher was updated. Please open it again.";
inline constexpr const char* previous_launcher_put_back =
    "The new launcher did not work here, so the previous one was put back. Try again later.";

// A failure that escaped as an exception (see guarded_run.h).
inline constexpr const char* internal_fault = "Something went wrong inside the launcher. Please try again.";

}  // namespace orvale::update_messages
