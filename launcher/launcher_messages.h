#pragma once

namespace orvale::launcher_messages {

// The status line after an update run the window started.
inline constexpr const char* game_up_to_date = "The game is up to date.";
// Followed by the run's sentence.
inline constexpr const char* launcher_update_failed = "Couldn't update the launcher: ";
// The second damaged download of the same release in a row.
inline constexpr const char* download_damaged_again =
    "The download was damaged again: the server seems to be sending a damaged file. Try again later, and tell the "
    "maintainers if it goes on.";
// The player stopped a run: a launcher update waits for the next start, a game download for a press.
inline constexpr const char* launcher_update_put_off =
    "The launcher update is put off until the launcher is next opened.";
inline constexpr const char* download_cancelled =
    "Download cancelled. Install or Update continues it where it stopped.";

}  // namespace orvale::launcher_messages
