#include "ui/play_tab.h"

#include <cstdio>

#include "gamefiles/choose_game_folder.h"
#include "gamefiles/game_folder.h"
#include "imgui.h"
#include "input/gamepad_watcher.h"
#include "gamefiles/game_start.h"
#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "ui/colours.h"
#include "ui/widgets.h"
#include "update/updater.h"
#include "update/policy.h"

namespace orvale {

namespace {

void set_status(UiState& state, std::string text, bool warning) {
  state.status_line = std::move(text);
  state.warning = warning;
}

void play(UiState& state, UiContext& context) {
  std::string error;
  if (start_game(context.paths.game_exe, context.paths.settings_file, context.game_root, error)) {
    context.running = false;
  } else {
    set_status(state, error, true);
  }
}

void start_game_update(UiState& state, UiContext& context) {
  state.status_line.clear();
  context.updater.start_update(UpdateMode::Game);
}

void draw_game_files(UiState& state, UiContext& context) {
  muted_text("Game files");
  const bool no_folder = context.game_root.empty();
  if (no_folder) {
    ImGui::TextUnformatted("No folder chosen");
  } else {
    const std::string folder = path_to_utf8(context.game_root);
    ImGui::TextUnformatted(folder.data(), folder.data() + folder.size());
  }
  coloured_text(context.game_check.ok ? colours::success : colours::warning,
                context.game_check.message);
  if (ImGui::Button(no_folder ? "Choose folder" : "Change folder")) {
    choose_game_folder(context.native_window, context.settings, context.game_root,
                       context.game_check, state.status_line, state.warning);
  }
}

void draw_progress(const UiFrameInputs& inputs, const Updater& updater) {
  action_button(inputs.update_mode == UpdateMode::Launcher ? "Updating launcher" : "Updating", false);
  ImGui::SetNextItemWidth(control_width);
  const ImVec2 bar_size{control_width, 6.0f};
  if (inputs.updater_state == UpdaterState::Downloading) {
    const uint64_t done = updater.bytes_done.load();
    const uint64_t total = updater.bytes_total.load();
    const float fraction = total == 0 ? 0.0f : static_cast<float>(double(done) / double(total));
    ImGui::ProgressBar(fraction, bar_size, "");
    muted_text(download_progress_text(done, total));
  } else {
    // A negative fraction is the library's animated bar; it moves with the GUI clock.
    ImGui::ProgressBar(-static_cast<float>(ImGui::GetTime()), bar_size, "");
    muted_text("Installing...");
  }
}

void draw_install(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  if (action_button("Install", inputs.game_download_offered)) start_game_update(state, context);
  if (inputs.game_download_offered) {
    muted_text("Downloads the game (" + megabytes_text(inputs.snapshot->game->bytes) + ").");
  } else if (inputs.updater_state != UpdaterState::Idle &&
             inputs.updater_state != UpdaterState::Checking) {
    const std::string error = context.updater.check_error();
    if (!error.empty()) {
      coloured_text(colours::warning, error);
    } else {
      muted_text("There's no game download yet. Check back soon.");
    }
  } else {
    muted_text("Checking for the game download...");
  }
}

// A button dressed as a link: no face of its own, the success colour, the hand cursor.
bool link_button(const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Button, colours::transparent);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours::transparent);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours::transparent);
  ImGui::PushStyleColor(ImGuiCol_Text, colours::success);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 2.0f));
  const bool pressed = ImGui::Button(label);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return pressed;
}

void draw_update(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  if (action_button("Update", true)) start_game_update(state, context);
  const ManifestEntry& game = *inputs.snapshot->game;
  muted_text("Version " + game.version + " is out (" + megabytes_text(game.bytes) +
             "). See What's new.");
  if (link_button("Play without updating") && context.game_check.ok) play(state, context);
}

void draw_play(UiState& state, UiContext& context) {
  if (action_button("Play", context.game_check.ok)) play(state, context);
  if (!context.game_check.ok) muted_text("Choose your game files first.");
}

void draw_action_block(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  switch (choose_action_branch(inputs)) {
    case ActionBranch::Progress: draw_progress(inputs, context.updater); break;
    case ActionBranch::Install: draw_install(inputs, state, context); break;
    case ActionBranch::Update: draw_update(inputs, state, context); break;
    case ActionBranch::Play: draw_play(state, context); break;
  }
}

}  // namespace

ActionBranch choose_action_branch(const UiFrameInputs& inputs) {
  if (update_run_in_progress(inputs.updater_state)) {
    return ActionBranch::Progress;
  }
  if (!inputs.game_installed) return ActionBranch::Install;
  if (inputs.game_update_available) return ActionBranch::Update;
  return ActionBranch::Play;
}

std::string megabytes_text(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1048576.0);
  return text;
}

std::string download_progress_text(uint64_t bytes_done, uint64_t bytes_total) {
  return megabytes_text(bytes_done) + " of " + (bytes_total == 0 ? "?" : megabytes_text(bytes_total));
}

std::string controller_line(int count) {
  if (count == 0) return "No controller connected. Keyboard works too.";
  if (count == 1) return "1 controller connected";
  return std::to_string(count) + " controllers connected";
}

void draw_play_tab(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  spacer(8.0f);
  draw_game_files(state, context);
  spacer(18.0f);
  draw_action_block(inputs, state, context);
  if (!state.status_line.empty()) {
    coloured_text(state.warning ? colours::warning : colours::success, state.status_line);
  }
  ImGui::SetCursorPosY(ImGui::GetMainViewport()->WorkSize.y - 44.0f);
  muted_text(controller_line(context.gamepads.connected_count()));
}

}  // namespace orvale
