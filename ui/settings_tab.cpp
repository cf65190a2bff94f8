#include "ui/settings_tab.h"

#include <string>

#include "imgui.h"
#include "settings/settings_file.h"
#include "ui/widgets.h"
#include "update/updater.h"
#include "update/policy.h"

namespace orvale {

namespace {

bool draw_setting_checkbox(SettingsFile& settings, const char* label, const char* key) {
  bool value = settings.get_bool(key, true);
  if (!ImGui::Checkbox(label, &value)) return false;
  settings.set_bool(key, value);
  return true;
}

bool draw_volume_slider(SettingsFile& settings) {
  int percent = volume_slider_value(settings.get_number("apu.gain", 1.0));
  ImGui::SetNextItemWidth(control_width);
  if (!ImGui::SliderInt("Volume", &percent, 0, 100, "%d%%", ImGuiSliderFlags_None)) return false;
  settings.set_number("apu.gain", percent / 100.0);
  return true;
}

std::string check_answer(const UiFrameInputs& inputs, const Updater& updater) {
  std::string error = updater.check_error();
  if (!error.empty()) return error;
  if (inputs.game_update_available || inputs.launcher_update_available) {
    return "There's an update. See the Play tab.";
  }
  return "Everything is up to date.";
}

void draw_update_check(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  ImGui::BeginDisabled(updater_busy(inputs.updater_state));
  const bool pressed = ImGui::Button("Check for updates");
  ImGui::EndDisabled();
  if (pressed) {
    state.update_check_message = check_pending;
    context.updater.start_check();
    context.check_result_handled = false;
  }
  // This frame's state still describes the check before the press: answering now would report the
  // old result as the new one.
  if (!pressed && state.update_check_message == check_pending &&
      inputs.updater_state == UpdaterState::CheckDone) {
    state.update_check_message = check_answer(inputs, context.updater);
  }
  if (!state.update_check_message.empty() && state.update_check_message != check_pending) {
    ImGui::SameLine();
    muted_text(state.update_check_message);
  }
}

}  // namespace

int volume_slider_value(double gain) {
  if (gain > 1.0) return 100;
  if (!(gain > 0.0)) return 0;
  return static_cast<int>(gain * 100.0 + 0.5);
}

void draw_settings_tab(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  spacer(8.0f);
  SettingsFile& settings = context.settings;
  // Coming back to the tab shows what the game or a text editor wrote meanwhile.
  if (!state.settings_tab_was_open) settings.load();
  bool changed = draw_setting_checkbox(settings, "Fullscreen", "ui.fullscreen");
  changed |= draw_setting_checkbox(settings, "VSync", "gpu.vsync");
  changed |= draw_volume_slider(settings);
  if (changed && !settings.save()) {
    state.status_line = "Couldn't save settings. Check the folder is not read-only.";
    state.warning = true;
  }
  muted_text("Changes save straight away. More options are in the game: press F1.");
  spacer(18.0f);
  ImGui::Separator();
  spacer(8.0f);
  draw_update_check(inputs, state, context);
}

}  // namespace orvale
