/*
 * Carries out the windowless runs step by step and turns each outcome into an exit code.
 * run_headless builds one Updater and one run context that the later steps share, then branches: a
 * verify or repair request goes to run_headless_verify and ends there, even if an update was asked
 * for too. Otherwise a check must succeed before its manifest snapshot is read; a plain check only
 * logs, while an update tries the launcher first and the game second. Steps that can fail run
 * inside run_guarded, whose message ends up in the log.
 */
#include "launcher/headless_run.h"

#include "core/version.h"
#include "gamefiles/game_start.h"
#include "gamefiles/installed_version.h"
#include "launcher/exit_codes.h"
#include "launcher/relaunch.h"
#include "launcher/update_channel.h"
#include "log/log.h"
#include "update/guarded_run.h"
#include "update/policy.h"
#include "update/release_channel.h"
#include "update/release_selection.h"
#include "update/repair.h"
#include "update/run_update.h"
#include "update/self_update.h"
#include "update/updater.h"
#include "update/verify.h"

namespace orvale {

namespace {

// What a window would start without asking: an update the maintainers marked as required here.
void log_required_updates(const UpdateManifest& manifest, bool game_installed, const std::string& installed) {
  if (manifest.launcher && launcher_update_offered(manifest) && update_required(*manifest.launcher, launcher_version))
    log_line("update required: launcher " + manifest.launcher->version + " (launchers below " +
             manifest.launcher->required_below + " must update)");
  // The pointer test comes first because the calls after it dereference manifest.game. A game that
  // is not installed is not reported as required, so the literal true is correct by the time it is
  // passed.
  if (manifest.game && game_installed && game_update_needed(*manifest.game, true, installed) &&
      update_required(*manifest.game, installed))
    log_line("update required: game " + manifest.game->version + " (games below " + manifest.game->required_below +
             " must update)");
}

// One line per missing or damaged file and the summary; true when every file is as listed.
bool verify_and_say(const UpdateRunContext& run, VerifyReport& report, int& failed_with) {
  std::string message;
  const auto verify = [&](std::string& out) { return verify_game_files(run, report, out); };
  if (!run_guarded("verify", verify, message)) {
    log_line("verify failed: " + message);
    failed_with = exit_verify_failed;
    return false;
  }
  for (const std::string& line : verify_report_lines(report)) log_line(line);
  // Set even when the report then turns out intact; callers read failed_with only after a false
  // return.
  failed_with = exit_game_files_damaged;
  return report.all_intact();
}

// "--verify", and "--repair": the verify, then the check and the repair of what it found, then the
// verify again.
int run_headless_verify(const LauncherOptions& options, Updater& updater, const UpdateRunContext& run) {
  VerifyReport report;
  int failed_with = exit_ok;
  if (verify_and_say(run, report, failed_with)) return exit_ok;
  // A repair needs a finished report to work from, so a verify that could not run ends here even
  // with --repair.
  if (!options.repair_requested || failed_with == exit_verify_failed) return failed_with;
  std::string message;
  if (!run_guarded(
          "update check", [&updater](std::string& out) { return updater.check(out); }, message)) {
    log_line("check failed: " + message);
    return exit_check_failed;
  }
  // Taken after the check, so the repair sees what that check brought; report still holds the
  // findings of the first verify.
  const UpdaterSnapshot manifest = updater.manifest_snapshot();
  const auto repair = [&](std::string& out) { return repair_game(run, manifest, report, out); };
  if (!run_guarded("update run", repair, message)) {
    log_line("repair failed: " + message);
    return exit_game_update_failed;
  }
  // The second verify decides the exit code: a repair that ran but left a listed file damaged
  // still ends with 6, not 0.
  return verify_and_say(run, report, failed_with) ? exit_ok : failed_with;
}

}  // namespace

int run_headless(const LauncherOptions& options, const LauncherPaths& paths) {
  Updater updater(paths.launcher_folder, options.update_url);
  const std::string channel = channel_for_run(options, paths.launcher_folder);
  updater.set_channel(channel);
  UpdateRunContext run = updater.run_context();
  // Started by a hand-over: the old copy lets go of the folder once this one confirms its start.
  if (options.started_after_update) {
    // Has to come before any step that wants the folder's lock, or this copy would wait for an old
    // one that is itself waiting for the confirmation.
    confirm_started_after_update(paths.launcher_folder);
    run.lock_patience = std::chrono::seconds(10);
  }
  if (options.verify_requested || options.repair_requested) return run_headless_verify(options, updater, run);
  std::string error;
  if (!run_guarded("update check", [&updater](std::string& out) { return updater.check(out); }, error)) {
    log_line("check failed: " + error);
    return exit_check_failed;
  }
  UpdaterSnapshot manifest = updater.manifest_snapshot();
  // Read once, before anything is installed; the log line, the required notice and the game
  // decision below all use this value.
  std::string installed = read_installed_game_version(paths.launcher_folder);
  log_line("installed: launcher " + std::string(launcher_version) + ", game " + (installed.empty() ? "-" : installed));
  log_line("changelog entries: " + std::to_string(updater.changelog_entries().size()));
  if (channel != stable_channel) log_line("channel: " + channel);
  log_required_updates(*manifest, game_executable_present(paths.game_exe), installed);
  if (!options.update_requested) return exit_ok;

  // A value ends the run, for example with the exit code of the new copy, which does the game step
  // itself. An empty optional means that no launcher update was offered or that it was skipped, so
  // the game step follows here.
  if (std::optional<int> ended = run_headless_launcher_update(run, manifest, options)) return *ended;
  if (manifest->game && game_update_needed(*manifest->game, game_executable_present(paths.game_exe), installed)) {
    std::string message;
    const auto game_run = [&](std::string& out) { return run_update(run, manifest, UpdateMode::Game, out).installed; };
    if (!run_guarded("update run", game_run, message)) {
      log_line("game update failed: " + message);
      return exit_game_update_failed;
    }
  }
  // Reached both when nothing was needed and after a game update that succeeded.
  log_line("up to date");
  return exit_ok;
}

}  // namespace orvale
