/*
 * Turns a server's Retry-After into a point in time, keeps it as one decimal line in the updates
 * folder, and works out when a periodic check may start. The wait is capped at a day when
 * computed, and a record further ahead is refused when read back, so neither can hold checks off
 * for longer. The functions take the time from their caller and read no clock.
 */
#include "update/check_timing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/launcher_paths.h"
#include "log/log.h"
#include "net/http_parse.h"
#include "platform/file_ops.h"

namespace orvale {

namespace {

std::filesystem::path server_wait_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(check_not_before_name);
}

}  // namespace

std::optional<int64_t> server_wait_until(int status, std::string_view retry_after, int64_t now) {
  if (retry_after.empty() || (status != 429 && status != 503)) return std::nullopt;
  const std::optional<int64_t> seconds = http::parse_retry_after(retry_after, now);
  if (!seconds) {
    log_line("ignored Retry-After: " + std::string(retry_after));
    return std::nullopt;
  }
  if (*seconds > longest_server_wait_seconds)
    log_line("Retry-After of " + std::string(retry_after) + " shortened to a day");
  return now + std::min(*seconds, longest_server_wait_seconds);
}

std::optional<int64_t> recorded_server_wait(const std::filesystem::path& launcher_folder, int64_t now) {
  std::string text;
  int error = 0;
  const platform::FileRead read = platform::read_whole_file(server_wait_path(launcher_folder), text, error);
  if (read == platform::FileRead::Missing) return std::nullopt;
  int64_t until = 0;
  size_t digits = 0;
  // Eighteen digits cannot overflow an int64_t; a nineteenth stays in the text and fails the
  // newline test below.
  for (; digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9'; ++digits)
    until = until * 10 + (text[digits] - '0');
  // The newline record_server_wait writes last must be the whole rest: an empty file, a cut one
  // without it, or trailing text is refused.
  if (read != platform::FileRead::Read || digits == 0 || text.substr(digits) != "\n" ||
      until > now + longest_server_wait_seconds) {
    log_line("server wait record ignored");
    return std::nullopt;
  }
  if (until <= now) return std::nullopt;
  return until;
}

void record_server_wait(const std::filesystem::path& launcher_folder, int64_t until) {
  std::string_view failed_step;
  const int error = platform::replace_file_contents(server_wait_path(launcher_folder), std::to_string(until) + "\n",
                                                    failed_step);
  if (error != 0)
    log_line("server wait not recorded: " + std::string(failed_step) + " failed (" +
             std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
}

int64_t next_periodic_check(int64_t ended, double jitter) {
  const double share = std::clamp(jitter, 0.0, 1.0);
  // A jitter of 0.5 gives 10800 + 3600 seconds after `ended`. One clamped to 1.0 would add the
  // full 7200, so the addition is held to 7199.
  return ended + periodic_check_seconds +
         std::min<int64_t>(static_cast<int64_t>(std::floor(share * periodic_check_jitter_seconds)),
                           periodic_check_jitter_seconds - 1);
}

bool periodic_check_due(const PeriodicCheckInputs& inputs) {
  if (inputs.updater_busy || inputs.player_in_dialog || inputs.now < inputs.due) return false;
  return !inputs.server_wait_until || inputs.now >= *inputs.server_wait_until;
}

}  // namespace orvale
