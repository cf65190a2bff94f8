#include "launcher/update_channel.h"

#include "log/log.h"
#include "update/release_channel.h"

namespace orvale {

std::string channel_for_run(const LauncherOptions& options, const std::filesystem::path& launcher_folder) {
  const std::string kept = read_channel_choice(launcher_folder);
  if (!options.channel) return kept;
  if (!is_channel_name(*options.channel)) {
    log_line("ignored --channel=" + *options.channel + ": " + channel_name_rule);
    return kept;
  }
  // This run follows it even where it cannot be kept.
  if (*options.channel != kept) write_channel_choice(launcher_folder, *options.channel);
  return *options.channel;
}

}  // namespace orvale
