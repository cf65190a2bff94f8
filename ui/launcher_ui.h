#pragma once
#include <optional>
#include <string>

#include "ui/frame_inputs.h"

namespace orvale {

// What the player asked for in one frame. The frame loop carries it out after the frame is drawn.
struct UiRequests {
  bool play = false;  // "Play", or "Play without updating" with good game files
  bool choose_folder = false;
  bool start_game_update = false;  // "Install" or "Update"
  bool check_now = false;          // "Check for updates", or "Retry" after a failed check
  bool verify_now = false;         // "Verify game files"
  bool repair_now = false;         // "Repair", after a verify that found files to put right
  bool pause_download = false;
  bool resume_download = false;
  bool cancel_download = false;
  bool start_launcher_update = false;    // "Update launcher"
  bool put_off_launcher_update = false;  // "Not now"
  bool reload_settings = false;    // the Settings tab has just been opened
  std::optional<bool> fullscreen;
  std::optional<bool> vsync;
  std::optional<double> gain;
  std::optional<bool> beta_updates;  // "Get beta updates" ticked or cleared
  bool volume_held = false;  // the slider is still being dragged or typed into
};

// The interface's own memory between frames (beside the GUI library's).
struct UiMemory {
  std::string update_check_message;  // empty, "pending", or the answer
  bool settings_tab_was_open = false;
  DownloadRate download_rate;
  bool volume_typing = false;  // a number is being typed into the volume slider
};

// Builds the whole window for one frame, from ImGui::NewFrame to ImGui::Render. The platform's
// back ends have started their frame just before.
UiRequests draw_launcher_ui(const UiFrameInputs& inputs, UiMemory& memory);

}  // namespace orvale
