/*
 * Repairs a game by turning a verify report into a game update run that fetches the reported files
 * again, and passes on only whether that run installed something.
 */
#include "update/repair.h"

#include "gamefiles/installed_version.h"
#include "update/run_update.h"

namespace orvale {

bool repair_game(const UpdateRunContext& run, const UpdaterSnapshot& manifest, const VerifyReport& report,
                 std::string& message) {
  const std::string installed = read_installed_game_version(run.launcher_folder);
  std::string what = report.has_list
                         ? std::to_string(report.missing.size() + report.damaged.size()) + " missing or damaged files"
                         : std::string("an installation without a list of its files");
  // This comparison only shapes the log line. A manifest without a game entry is not turned away
  // here, as run_update answers that with its own message.
  if (manifest && manifest->game && manifest->game->version != installed)
    what += ", with game " + manifest->game->version + " in place of " + (installed.empty() ? "-" : installed);
  run.log("repairing " + what);
  RunUpdateOptions options{.keep_game_written = true, .refetch = report.missing};
  options.refetch.insert(options.refetch.end(), report.damaged.begin(), report.damaged.end());
  return run_update(run, manifest, UpdateMode::Game, message, options).installed;
}

}  // namespace orvale
