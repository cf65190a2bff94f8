#pragma once
#include <filesystem>
#include <string>

#include "update/types.h"

namespace orvale {

struct LauncherOptions;
struct LauncherPaths;
struct GameFolderCheck;
class SettingsFile;
class GamepadWatcher;
class Updater;

// Computed once at the start of every frame; the frame is drawn from these, not from live state.
struct UiFrameInputs {
  UpdaterState updater_state = UpdaterState::Idle;
  UpdateMode update_mode = UpdateMode::Game;
  UpdaterSnapshot snapshot;
  bool game_installed = false;
  bool launcher_update_available = false;
  bool game_download_offered = false;
  bool game_update_available = false;
};

// Kept for the whole windowed run.
struct UiState {
  std::string installed_game_version;
  std::string status_line;
  bool warning = false;
  std::string update_check_message;  // empty, "pending", or the answer
  bool settings_tab_was_open = false;
};

// What the frame loop lends the interface for the run.
struct UiContext {
  const LauncherOptions& options;
  const LauncherPaths& paths;
  SettingsFile& settings;
  std::filesystem::path& game_root;
  GameFolderCheck& game_check;
  GamepadWatcher& gamepads;
  Updater& updater;
  void* native_window;  // parent of the folder picker
  int frame_counter;
  bool& running;
  bool& check_result_handled;
};

UiFrameInputs compute_frame_inputs(Updater& updater, const LauncherPaths& paths,
                                   const std::string& installed_game_version);

// The launcher's style and colours, applied once after the font is loaded.
void apply_launcher_style();

// Builds the whole window for one frame, from ImGui::NewFrame to ImGui::Render. The platform's
// back ends have started their frame just before.
void draw_launcher_ui(const UiFrameInputs& inputs, UiState& state, UiContext& context);

}  // namespace orvale
