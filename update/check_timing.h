#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvale {

// When the launcher asks the update server again: the server's own Retry-After, and the window's
// periodic re-check. All times are seconds since 1970 (UTC).

// The longest wait a server's Retry-After can impose: a server that asks for more (or a clock that
// went back) must not keep the players from their updates for longer.
inline constexpr int64_t longest_server_wait_seconds = 24 * 3600;

// Until when the server asked not to be checked again, from an answer's status and Retry-After:
// only a 429 or 503 with a usable value counts, bounded to a day. A value that cannot be read is
// ignored with a log line, as is any Retry-After on another status.
std::optional<int64_t> server_wait_until(int status, std::string_view retry_after, int64_t now);

// The wait is kept in the updates folder, so that a launcher started again (or a second one in the
// same folder) waits too. Reading gives nothing when no wait is recorded, it is over, or it lies more
// than a day ahead (the clock went back, or the file was changed): logged, then ignored.
std::optional<int64_t> recorded_server_wait(const std::filesystem::path& launcher_folder, int64_t now);
// Best effort (logged): the wait then holds for this launcher only.
void record_server_wait(const std::filesystem::path& launcher_folder, int64_t until);

// The window checks again every few hours while it stays open: this long after the last check ended,
// plus up to periodic_check_jitter_seconds more, so that players who started together do not all ask
// at the same moment.
inline constexpr int64_t periodic_check_seconds = 3 * 3600;
inline constexpr int64_t periodic_check_jitter_seconds = 2 * 3600;

// When the next periodic check is due after a check that ended at `ended`; `jitter` is a random
// number in [0, 1).
int64_t next_periodic_check(int64_t ended, double jitter);

// What the window knows each frame; a check starts only when it changes nothing the player is using.
struct PeriodicCheckInputs {
  int64_t now = 0;
  int64_t due = 0;                           // from next_periodic_check
  std::optional<int64_t> server_wait_until;  // the server's Retry-After, if one holds
  bool updater_busy = false;                 // a check, download or install is running
  bool player_in_dialog = false;             // a dialog whose answer a new result could change
};
bool periodic_check_due(const PeriodicCheckInputs& inputs);

}  // namespace orvale
