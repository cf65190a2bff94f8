#include "launcher/relaunch.h"

#include "core/version.h"
#include "launcher/exit_codes.h"
#include "log/log.h"
#include "update/guarded_run.h"
#include "update/policy.h"
#include "update/release_channel.h"
#include "update/run_update.h"
#include "update/self_update.h"

namespace orvale {

std::vector<NativeString> build_relaunch_arguments(const LauncherOptions& options, bool headless) {
  std::vector<NativeString> arguments;
  if (headless) arguments.push_back(native_from_ascii("--update"));
  arguments.push_back(native_from_ascii("--updated"));
  // Each byte becomes one unit: manifest URLs are ASCII.
  if (options.update_url != default_manifest_url)
    arguments.push_back(native_from_ascii("--update-url=" + options.update_url));
  // Kept in the working folder already, unless that failed: the new copy follows it either way.
  if (options.channel && is_channel_name(*options.channel))
    arguments.push_back(native_from_ascii("--channel=" + *options.channel));
  if (!headless && !options.screenshot_path.empty()) {
    arguments.push_back(native_from_ascii("--screenshot=") + options.screenshot_path);
    arguments.push_back(native_from_ascii("--tab=" + std::to_string(options.start_tab)));
  }
  return arguments;
}

std::optional<int> run_headless_launcher_update(const UpdateRunContext& run, const UpdaterSnapshot& manifest,
                                                const LauncherOptions& options) {
  if (!launcher_update_offered(*manifest)) return std::nullopt;
  switch (self_update_permission(run.launcher_folder, options.started_after_update)) {
    case SelfUpdate::Allowed: break;
    case SelfUpdate::JustInstalled:
      log_line(
          "launcher update skipped: this copy was just installed and is still older than the server says "
          "(check the upload)");
      return std::nullopt;
    case SelfUpdate::BuildFolder: log_line("launcher update skipped: running from a build folder"); return std::nullopt;
  }
  std::string message;
  UpdateRunResult result;
  const auto launcher_run = [&](std::string& out) {
    result = run_update(run, manifest, UpdateMode::Launcher, out);
    return result.installed;
  };
  if (!run_guarded("update run", launcher_run, message)) {
    log_line("launcher update failed: " + message);
    return exit_launcher_update_failed;
  }
  platform::StartedProcess new_copy;
  if (!hand_over_to_new_launcher(run.launcher_folder, std::move(result.hand_over),
                                 build_relaunch_arguments(options, true), message, &new_copy,
                                 "launcher updated, handing over to the new one")) {
    log_line("relaunch failed: " + message);
    return exit_relaunch_failed;
  }
  // A script must be able to trust the exit code: the game update is the new copy's, so is the
  // result. This copy is already moved aside; waiting holds nothing the new one needs.
  const int code = platform::wait_for_exit(new_copy);
  if (code < 0) {
    log_line("could not wait for the new launcher");
    return exit_ok;
  }
  return code;
}

}  // namespace orvale
