#include "launcher/window_run.h"

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "gamefiles/choose_game_folder.h"
#include "gamefiles/game_folder.h"
#include "gamefiles/game_start.h"
#include "gamefiles/installed_version.h"
#include "input/gamepad_watcher.h"
#include "launcher/cleanup.h"
#include "launcher/exit_codes.h"
#include "launcher/last_check.h"
#include "launcher/save_throttle.h"
#include "launcher/screenshot.h"
#include "launcher/update_channel.h"
#include "launcher/update_reactions.h"
#include "log/log.h"
#include "platform/local_time.h"
#include "platform/system_font.h"
#include "platform/window.h"
#include "settings/settings_file.h"
#include "ui/draw_fingerprint.h"
#include "ui/launcher_ui.h"
#include "ui/play_tab.h"
#include "ui/style.h"
#include "update/check_timing.h"
#include "update/policy.h"
#include "update/release_channel.h"
#include "update/self_update.h"
#include "update/update_messages.h"
#include "update/updater.h"

namespace orvale {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto cleanup_delay = std::chrono::seconds(4);
constexpr auto foreground_budget = std::chrono::milliseconds(16);
constexpr auto background_budget = std::chrono::milliseconds(100);
constexpr auto slider_save_interval = std::chrono::milliseconds(250);
constexpr float body_font_size = 17.0f;
// How long a copy started by a hand-over waits for the old copy to let go of the window's claim.
constexpr int hand_over_claim_wait_ms = 15000;

// The body font, then the fallbacks merged into it: the GUI library loads a glyph from the first
// of them that has it, when a text first needs it. The atlas takes the bytes over (they are
// malloc'd, and it frees with free()), so no font is copied at start.
void load_fonts(ImGuiIO& io, platform::SystemFonts fonts) {
  const auto add = [&](platform::FontBytes& bytes, ImFontConfig& config) {
    const int size = static_cast<int>(bytes.size());
    return io.Fonts->AddFontFromMemoryTTF(bytes.release(), size, body_font_size, &config) != nullptr;
  };
  ImFontConfig config;
  const bool body = !fonts.body.empty() && add(fonts.body, config);
  if (!body) io.Fonts->AddFontDefault();
  for (platform::FontFace& face : fonts.fallbacks) {
    ImFontConfig merged;
    merged.MergeMode = true;
    merged.FontNo = face.index;
    add(face.bytes, merged);
  }
}

// The GUI context needs neither the window nor the renderer, and most of its cost is finding,
// reading and parsing the font files: it is made on another thread while the window and the GL
// driver start. The main thread touches the GUI only after it has taken the result.
void make_gui_context() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  load_fonts(io, platform::system_fonts());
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

// The windowed run in its three parts: start() sets up the window, the GUI and the updater;
// frame() is one turn of the loop; the destructor shuts down in order, the updater last (it
// waits for a running install).
class WindowedRun {
 public:
  WindowedRun(const LauncherOptions& options, const LauncherPaths& paths, SettingsFile& settings,
              std::filesystem::path& game_root, GameFolderCheck& game_check, GamepadWatcher& gamepads,
              platform::WindowClaimOwner claim)
      : claim_(std::move(claim)),
        options_(options),
        paths_(paths),
        settings_(settings),
        game_root_(game_root),
        game_check_(game_check),
        gamepads_(gamepads),
        screenshot_run_(!options.screenshot_path.empty()) {}
  WindowedRun(const WindowedRun&) = delete;
  WindowedRun& operator=(const WindowedRun&) = delete;
  ~WindowedRun();

  bool start();
  void take_claim(platform::WindowClaimOwner claim) { claim_ = std::move(claim); }
  // False when the loop is over.
  bool frame();

 private:
  UiFrameInputs frame_inputs();
  // Renders unless the picture on screen is already this frame's; true when rendered.
  bool draw(bool must_draw);
  void carry_out_requests(const UiRequests& requests);
  void save_settings(Clock::time_point now);
  void save_pending_settings();
  void pace();
  void start_update_check();
  void follow_channel(std::string_view channel);
  void note_check_result(const UiFrameInputs& inputs);
  void check_again_when_due(const UiFrameInputs& inputs);
  void show_last_check();

  // Held until the process ends, after the window has gone.
  platform::WindowClaimOwner claim_;
  const LauncherOptions& options_;
  const LauncherPaths& paths_;
  SettingsFile& settings_;
  std::filesystem::path& game_root_;
  GameFolderCheck& game_check_;
  GamepadWatcher& gamepads_;
  const bool screenshot_run_;

  // Destroyed last, after the window has gone: its destructor waits for a running install.
  std::optional<Updater> updater_;
  platform::WindowOwner window_;
  bool gui_context_ = false;
  bool gui_backends_ = false;

  UpdateLatches latches_;
  WindowStatus status_;
  UiMemory memory_;
  FrameCounters counters_;
  SaveThrottle save_throttle_{slider_save_interval};
  bool running_ = true;
  bool cleanup_done_ = false;
  bool gamepads_started_ = false;
  bool check_started_ = false;
  bool check_success_noted_ = false;
  // When the window checks again by itself; set as each check ends.
  std::optional<int64_t> periodic_check_due_;
  std::mt19937 jitter_source_{std::random_device{}()};
  bool fixed_frame_time_ = false;
  float style_scale_ = 1.0f;
  Clock::time_point start_time_;
  std::optional<Clock::time_point> last_frame_time_;
  std::optional<uint64_t> presented_fingerprint_;
};

bool WindowedRun::start() {
  std::string error;
  // Before the font thread exists: this part of the start may fork a helper.
  if (!platform::start_window_system(error)) {
    log_line("the window could not be made: " + error);
    return false;
  }
  std::future<void> gui = std::async(std::launch::async, make_gui_context);
  // A window that is never mapped has no display to sync to: X paces such swaps by a slow stand-in
  // clock, which would stretch a screenshot run's frames to minutes.
  window_ = platform::create_window(!screenshot_run_, error);
  if (window_ && !screenshot_run_) platform::show_window(*window_);
  gui.get();
  gui_context_ = true;
  if (!window_) {
    log_line("the window could not be made: " + error);
    return false;
  }

  style_scale_ = platform::display_scale(*window_);
  apply_launcher_style(style_scale_);
  platform::init_gui_backends(*window_);
  gui_backends_ = true;

  updater_.emplace(paths_.launcher_folder, options_.update_url);
  updater_->set_channel(channel_for_run(options_, paths_.launcher_folder));
  // A screenshot's pictures count their frames from a check already under way. A window asks
  // after its first frame is on screen instead: the check's first request loads the HTTP library,
  // whose dependencies would hold the dynamic loader while that frame looks up its GL functions.
  // Its first frame shows the same either way: the Play tab draws a check not yet started as one
  // under way.
  if (screenshot_run_) start_update_check();

  latches_.self_update_allowed = self_update_permission(paths_.launcher_folder, options_.started_after_update) ==
                                 SelfUpdate::Allowed;
  if (options_.started_after_update) {
    log_line("started after updating to " + std::string(launcher_version));
    // Said once, by the copy the hand-over started; a later start of it says nothing.
    status_.status_line = "The launcher was updated to version " + std::string(launcher_version) + ".";
    status_.warning = false;
  }
  show_last_check();

  start_time_ = Clock::now();
  status_.installed_game_version = read_installed_game_version(paths_.launcher_folder);
  fixed_frame_time_ = fixed_frame_time_requested();
  return true;
}

UiFrameInputs WindowedRun::frame_inputs() {
  UiFrameInputs inputs = compute_frame_inputs(*updater_, paths_, status_.installed_game_version);
  inputs.game_root = game_root_;
  inputs.game_check = game_check_;
  inputs.controller_count = gamepads_.connected_count();
  inputs.fullscreen = settings_.get_bool("ui.fullscreen", true);
  inputs.vsync = settings_.get_bool("gpu.vsync", true);
  inputs.gain = settings_.get_number("apu.gain", 1.0);
  inputs.status_line = status_.status_line;
  inputs.warning = status_.warning;
  inputs.folder_note = status_.folder_note;
  inputs.settings_problem = status_.settings_problem;
  inputs.last_check_text = status_.last_check_text;
  inputs.download_paused = status_.download_paused;
  inputs.launcher_update_offered = status_.launcher_update_offered;
  inputs.clock_seconds = std::chrono::duration<double>(Clock::now() - start_time_).count();
  if (screenshot_run_ && counters_.frame_counter < 3) inputs.forced_tab = options_.start_tab;
  return inputs;
}

bool WindowedRun::frame() {
  if (platform::pump_events(*window_)) return false;
  if (claim_ && platform::take_front_request(*claim_)) {
    log_line("another start in this folder asked for the window");
    platform::raise_window(*window_);
  }
  gamepads_.poll();
  if (!cleanup_done_ && Clock::now() - start_time_ > cleanup_delay && !update_run_active(*updater_)) {
    clean_leftover_backups(paths_.launcher_folder);
    cleanup_done_ = true;
  }

  UiFrameInputs inputs = frame_inputs();
  note_check_result(inputs);
  check_again_when_due(inputs);
  UpdateReaction reaction = react_to_updater(inputs.updater_state, inputs.update_mode, inputs.launcher_update_available,
                                             latches_, inputs.game_update_required);
  // The player is told what the launcher's update is, and how big, before it starts; a screenshot
  // run has nobody to ask and starts it at once, as does a required one.
  if (reaction == UpdateReaction::StartLauncherUpdate && !screenshot_run_ && !inputs.launcher_update_required) {
    status_.launcher_update_offered = true;
    reaction = UpdateReaction::None;
  }
  carry_out(reaction, *updater_, options_, latches_, status_, running_);
  // The reaction may have changed the status line or the version: this frame shows it already.
  inputs.status_line = status_.status_line;
  inputs.warning = status_.warning;
  inputs.download_paused = status_.download_paused;
  inputs.launcher_update_offered = status_.launcher_update_offered;
  inputs.installed_game_version = status_.installed_game_version;

  // The window moved to a monitor of another scale (Windows): the same layout at the new size.
  if (const float scale = platform::display_scale(*window_); scale != style_scale_) {
    style_scale_ = scale;
    apply_launcher_style(scale);
  }
  platform::begin_gui_frame(*window_);
  if (fixed_frame_time_) ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  const UiRequests requests = draw_launcher_ui(inputs, memory_);

  const ScreenshotInputs shot{screenshot_run_,
                              inputs.updater_state,
                              updater_->state.load(),
                              inputs.launcher_update_available,
                              latches_.self_update_allowed,
                              latches_.update_result_handled};
  const bool capture = screenshot_step(counters_, shot);
  // A screenshot run draws every frame: its capture reads the frame just rendered, before the present.
  const bool drawn = draw(screenshot_run_);
  if (drawn && capture) take_screenshot(*window_, options_.screenshot_path);
  if (capture) running_ = false;
  if (drawn) platform::present(*window_);
  if (!check_started_) start_update_check();
  if (!gamepads_started_) {
    // Tried once, after the first frame: the window's first picture does not wait for the scan of
    // input devices, and a pad already plugged in is counted from the next frame on.
    gamepads_started_ = true;
    gamepads_.start();
  }
  // After the frame is on screen, so that a modal folder chooser opens over the frame that asked.
  carry_out_requests(requests);
  pace();
  return running_;
}

bool WindowedRun::draw(bool must_draw) {
  const ImDrawData& draw_data = *ImGui::GetDrawData();
  const uint64_t fingerprint = draw_data_fingerprint(draw_data);
  // Always asked, so a request made while the picture stayed the same is not kept for later.
  const bool lost = platform::take_redraw_request(*window_);
  if (!must_draw && !lost && !textures_pending(draw_data) && presented_fingerprint_ == fingerprint) return false;
  platform::render_gui(*window_);
  presented_fingerprint_ = fingerprint;
  return true;
}

void WindowedRun::start_update_check() {
  check_started_ = true;
  updater_->start_check();
}

// Kept for later starts, and asked of the server at once unless a job runs (the next check then
// follows it).
void WindowedRun::follow_channel(std::string_view channel) {
  updater_->set_channel(std::string(channel));
  status_.settings_problem = write_channel_choice(paths_.launcher_folder, channel)
                                 ? std::string()
                                 : std::string(update_messages::channel_not_saved);
  if (!updater_busy(updater_->state.load())) {
    updater_->start_check();
    latches_.check_result_handled = false;
  }
}

void WindowedRun::note_check_result(const UiFrameInputs& inputs) {
  if (check_in_progress(inputs.updater_state)) check_success_noted_ = false;
  if (check_success_noted_ || !check_finished(inputs.updater_state) || !inputs.check_error.empty() || !inputs.snapshot)
    return;
  check_success_noted_ = true;
  record_successful_check(paths_.launcher_folder, std::time(nullptr));
  show_last_check();
}

void WindowedRun::check_again_when_due(const UiFrameInputs& inputs) {
  if (screenshot_run_ || !check_started_) return;
  const int64_t now = std::time(nullptr);
  if (check_in_progress(inputs.updater_state)) {
    periodic_check_due_.reset();
    return;
  }
  if (!periodic_check_due_) {
    periodic_check_due_ = next_periodic_check(now, std::uniform_real_distribution<double>(0.0, 1.0)(jitter_source_));
    return;
  }
  if (now < *periodic_check_due_) return;
  // A paused download or the launcher's update waiting for a yes is the player's to settle: a new
  // result would change what they are looking at.
  const PeriodicCheckInputs facts{.now = now,
                                  .due = *periodic_check_due_,
                                  .server_wait_until = updater_->server_wait(now),
                                  .updater_busy = updater_busy(updater_->state.load()),
                                  .player_in_dialog = status_.launcher_update_offered || status_.download_paused};
  if (!periodic_check_due(facts)) return;
  log_line("checking again");
  updater_->start_check();
  latches_.check_result_handled = false;
}

void WindowedRun::show_last_check() {
  const std::optional<std::time_t> last = read_last_successful_check(paths_.launcher_folder);
  if (!last) return;
  status_.last_check_text = last_check_line(platform::local_time(*last), platform::local_time(std::time(nullptr)));
}

void WindowedRun::carry_out_requests(const UiRequests& requests) {
  const Clock::time_point now = Clock::now();
  if (requests.reload_settings) {
    save_pending_settings();
    settings_.load();
  }
  bool changed = false;
  if (requests.fullscreen) {
    settings_.set_bool("ui.fullscreen", *requests.fullscreen);
    changed = true;
  }
  if (requests.vsync) {
    settings_.set_bool("gpu.vsync", *requests.vsync);
    changed = true;
  }
  if (requests.gain) {
    settings_.set_number("apu.gain", *requests.gain);
    changed = true;
  }
  if (save_throttle_.due(now, changed, requests.volume_held)) save_settings(now);

  if (requests.start_game_update) {
    status_.status_line.clear();  // the warning flag is left as it was
    start_update_run(*updater_, UpdateMode::Game, latches_);
  }
  if (requests.pause_download) pause_download(*updater_, latches_);
  if (requests.resume_download) resume_download(*updater_, latches_, status_);
  if (requests.cancel_download) cancel_download(*updater_, latches_, status_);
  if (requests.start_launcher_update) {
    status_.launcher_update_offered = false;
    status_.status_line.clear();
    start_update_run(*updater_, UpdateMode::Launcher, latches_);
  }
  if (requests.put_off_launcher_update) put_off_launcher_update(latches_, status_);
  if (requests.check_now) {
    updater_->start_player_check();
    latches_.check_result_handled = false;
  }
  if (requests.beta_updates) follow_channel(*requests.beta_updates ? beta_channel : stable_channel);
  if (requests.verify_now) updater_->start_verify();
  if (requests.repair_now) {
    status_.status_line.clear();
    latches_.update_result_handled = false;
    updater_->start_repair();
  }
  if (requests.play) {
    std::string error;
    if (start_game(paths_.game_exe, paths_.settings_file, game_root_, error)) {
      running_ = false;
    } else {
      status_.status_line = error;
      status_.warning = true;
    }
  }
  if (requests.choose_folder) {
    save_pending_settings();
    // Modal: the frame that asked for it is on screen, and the loop waits here for the answer.
    choose_game_folder(platform::native_handle(*window_), settings_, game_root_, game_check_, status_.status_line,
                       status_.warning, status_.folder_note);
  }
}

void WindowedRun::save_settings(Clock::time_point now) {
  save_throttle_.saved(now);
  // The save says why it failed: a read-only folder, or a settings file it must not write over.
  std::string problem;
  if (settings_.save(problem)) {
    status_.settings_problem.clear();
  } else {
    status_.settings_problem = problem;
  }
}

void WindowedRun::save_pending_settings() {
  if (save_throttle_.pending()) save_settings(Clock::now());
}

void WindowedRun::pace() {
  if (!last_frame_time_) last_frame_time_ = Clock::now();
  if (!screenshot_run_) {
    const auto budget = platform::is_foreground(*window_) ? Clock::duration(foreground_budget)
                                                          : Clock::duration(background_budget);
    const auto remaining = budget - (Clock::now() - *last_frame_time_);
    if (remaining.count() > 0)
      platform::wait_for_input(*window_, static_cast<int>(
                                             std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count()));
  }
  last_frame_time_ = Clock::now();
}

WindowedRun::~WindowedRun() {
  // The last value of a slider held when the window closed is still written.
  if (updater_) save_pending_settings();
  if (gui_backends_) platform::shutdown_gui_backends(*window_);
  if (gui_context_) ImGui::DestroyContext();
  window_.reset();
  gamepads_.stop();
}

}  // namespace

int run_windowed(const LauncherOptions& options, const LauncherPaths& paths, SettingsFile& settings,
                 std::filesystem::path& game_root, GameFolderCheck& game_check, GamepadWatcher& gamepads,
                 platform::WindowClaimOwner claim) {
  WindowedRun run(options, paths, settings, game_root, game_check, gamepads, std::move(claim));
  if (!run.start()) return exit_renderer_failed;
  // The window and its renderer are made: the copy that handed over to this one may go.
  if (options.started_after_update) confirm_started_after_update(paths.launcher_folder);
  // That copy holds the folder's window until it ends, which it does once it has seen the mark.
  if (options.started_after_update && options.screenshot_path.empty())
    run.take_claim(platform::claim_folder_window(paths.launcher_folder, hand_over_claim_wait_ms).claim);
  while (run.frame()) {
  }
  return exit_ok;
}

}  // namespace orvale
