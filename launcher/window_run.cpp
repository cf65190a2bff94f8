#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "gamefiles/installed_version.h"
#include "input/gamepad_watcher.h"
#include "launcher/cleanup.h"
#include "launcher/exit_codes.h"
#include "core/log.h"
#include "launcher/relaunch.h"
#include "launcher/runs.h"
#include "launcher/screenshot.h"
#include "launcher/update_reactions.h"
#include "platform/system_font.h"
#include "platform/window.h"
#include "ui/launcher_ui.h"
#include "update/updater.h"
#include "update/policy.h"

namespace orvale {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto cleanup_delay = std::chrono::seconds(4);
constexpr auto foreground_budget = std::chrono::milliseconds(16);
constexpr auto background_budget = std::chrono::milliseconds(100);

void load_body_font(ImGuiIO& io) {
  std::vector<uint8_t> bytes = platform::system_body_font();
  if (!bytes.empty()) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the atlas copies the bytes; ours go with this scope
    if (io.Fonts->AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), 17.0f, &config)) return;
  }
  io.Fonts->AddFontDefault();
}

// Tests that compare pictures of moving widgets (the indeterminate progress bar) set
// ORVALE_FIXED_FRAME_TIME=1: every frame then advances the GUI clock by exactly 1/60 s.
bool fixed_frame_time_requested() {
  const char* value = std::getenv("ORVALE_FIXED_FRAME_TIME");
  return value && *value && std::string(value) != "0";
}

void take_screenshot(platform::Window& window, const std::filesystem::path& path) {
  int width = 0, height = 0;
  const std::vector<uint8_t> pixels = platform::read_back_buffer(window, width, height);
  // A failed capture writes nothing; the run ends all the same.
  if (!pixels.empty()) write_bmp(path, width, height, pixels);
}

// The backups the clean-up deletes are the ones a running install still needs for its undo, and
// only this thread starts runs: between two runs the pass is safe.
bool update_run_active(const Updater& updater) {
  return update_run_in_progress(updater.state.load());
}

void pace(platform::Window& window, bool screenshot_run, std::optional<Clock::time_point>& last_frame_time) {
  if (!last_frame_time) last_frame_time = Clock::now();
  if (!screenshot_run) {
    const auto budget = platform::is_foreground(window) ? Clock::duration(foreground_budget)
                                                         : Clock::duration(background_budget);
    const auto remaining = budget - (Clock::now() - *last_frame_time);
    if (remaining.count() > 0)
      platform::wait_for_input(window,
                               static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count()));
  }
  last_frame_time = Clock::now();
}

}  // namespace

int run_windowed(const LauncherOptions& options, const LauncherPaths& paths, SettingsFile& settings,
                 std::filesystem::path& game_root, GameFolderCheck& game_check, GamepadWatcher& gamepads) {
  const bool screenshot_run = !options.screenshot_path.empty();
  // A window that is never mapped has no display to sync to: X paces such swaps by a slow stand-in
  // clock, which would stretch a screenshot run's frames to minutes.
  platform::Window* window = platform::create_window(!screenshot_run);
  if (!window) {
    gamepads.stop();
    return exit_renderer_failed;
  }
  if (!screenshot_run) platform::show_window(*window);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  load_body_font(io);
  apply_launcher_style();
  platform::init_gui_backends(*window);

  {
    // Declared before the frame loop's state and outliving the window: its destructor waits for a
    // running install, after the window has already gone.
    Updater updater(paths.launcher_folder, options.update_url);
    updater.start_check();

    UpdateLatches latches;
    latches.self_update_allowed = !is_build_folder(paths.launcher_folder) && !options.started_after_update;
    if (options.started_after_update) log_line("started after updating to " + std::string(launcher_version));

    const Clock::time_point start_time = Clock::now();
    UiState ui;
    ui.installed_game_version = read_installed_game_version(paths.launcher_folder);
    FrameCounters counters;
    bool running = true;
    bool cleanup_done = false;
    std::optional<Clock::time_point> last_frame_time;
    const bool fixed_frame_time = fixed_frame_time_requested();

    while (running) {
      if (platform::pump_events(*window)) break;
      gamepads.poll();
      if (!cleanup_done && Clock::now() - start_time > cleanup_delay && !update_run_active(updater)) {
        clean_leftover_backups(paths.launcher_folder);
        cleanup_done = true;
      }

      const UiFrameInputs inputs = compute_frame_inputs(updater, paths, ui.installed_game_version);
      carry_out(react_to_updater(inputs.updater_state, inputs.update_mode, inputs.launcher_update_available, latches),
                updater, options, ui, running);

      platform::begin_gui_frame(*window);
      if (fixed_frame_time) io.DeltaTime = 1.0f / 60.0f;
      UiContext context{options, paths, settings, game_root, game_check, gamepads, updater,
                        platform::native_handle(*window), counters.frame_counter, running,
                        latches.check_result_handled};
      draw_launcher_ui(inputs, ui, context);
      platform::render_gui(*window);

      const ScreenshotInputs shot{screenshot_run,
                                  inputs.updater_state,
                                  updater.state.load(),
                                  inputs.launcher_update_available,
                                  latches.self_update_allowed,
                                  latches.update_result_handled};
      if (screenshot_step(counters, shot)) {
        take_screenshot(*window, options.screenshot_path);
        running = false;
      }
      platform::present(*window);
      pace(*window, screenshot_run, last_frame_time);
    }

    platform::shutdown_gui_backends(*window);
    ImGui::DestroyContext();
    platform::destroy_window(window);
    gamepads.stop();
  }
  return exit_ok;
}

}  // namespace orvale
