#include "ui/settings_tab.h"

#include <algorithm>
#include <optional>
#include <string>

#include "imgui.h"
#include "ui/colours.h"
#include "ui/style.h"
#include "ui/ui_texts.h"
#include "ui/widgets.h"
#include "update/policy.h"
#include "update/release_channel.h"

namespace orvale {

namespace {

void draw_setting_checkbox(const char* label, bool value, std::optional<bool>& request) {
  if (ImGui::Checkbox(label, &value)) request = value;
}

void draw_volume_slider(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  int percent = volume_slider_value(inputs.gain);
  ImGui::SetNextItemWidth(px(control_width));
  // The slider takes typed numbers only when asked (Ctrl+click, or Enter on the focused slider), and
  // for as long as the typing lasts: the library would otherwise turn it into a text field as soon
  // as Tab reaches it, where the arrows move a text cursor instead of the slider.
  const bool typing = ImGui::GetIO().KeyCtrl || ImGui::IsKeyPressed(ImGuiKey_Enter) ||
                      ImGui::IsKeyPressed(ImGuiKey_KeypadEnter) || memory.volume_typing;
  const ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp | (typing ? 0 : ImGuiSliderFlags_NoInput);
  // Clamped also when the player types a number into it.
  if (ImGui::SliderInt("Volume", &percent, 0, 100, "%d%%", flags)) requests.gain = gain_for_percent(percent);
  requests.volume_held = ImGui::IsItemActive();
  memory.volume_typing = typing && ImGui::IsItemActive();
  // Reached with Tab (or the arrows of the keyboard's navigation), the slider moves by a step with
  // Left and Right; the library itself does that only once it has been activated.
  if (ImGui::IsItemFocused() && !ImGui::IsItemActive()) {
    const int step = (ImGui::IsKeyPressed(ImGuiKey_RightArrow) ? volume_step : 0) -
                     (ImGui::IsKeyPressed(ImGuiKey_LeftArrow) ? volume_step : 0);
    if (step != 0) requests.gain = gain_for_percent(volume_slider_value(inputs.gain) + step);
  }
}

std::string check_answer(const UiFrameInputs& inputs) {
  if (!inputs.check_error.empty()) return inputs.check_error;
  if (inputs.game_update_available || inputs.launcher_update_available) {
    return ui_texts::update_offered;
  }
  return ui_texts::everything_up_to_date;
}

void draw_update_check(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  ImGui::BeginDisabled(updater_busy(inputs.updater_state));
  const bool pressed = ImGui::Button("Check for updates");
  ImGui::EndDisabled();
  if (pressed) {
    memory.update_check_message = check_pending;
    requests.check_now = true;
  }
  // This frame's state still describes the check before the press: answering now would report the
  // old result as the new one.
  if (!pressed && memory.update_check_message == check_pending && check_finished(inputs.updater_state)) {
    memory.update_check_message = check_answer(inputs);
  }
  if (!memory.update_check_message.empty() && memory.update_check_message != check_pending) {
    ImGui::SameLine();
    muted_text(memory.update_check_message);
  }
}

// The one line that says how the last verify went; the repair is offered where it has work to do.
void draw_verify_result(const UiFrameInputs& inputs, UiRequests& requests) {
  const VerifyReport& report = inputs.verify_report;
  const bool repairable = !report.all_intact() && inputs.game_download_offered;
  if (repairable) ImGui::AlignTextToFramePadding();
  if (!report.has_list) {
    muted_text(ui_texts::no_file_list);
  } else if (report.all_intact()) {
    muted_text(ui_texts::all_files_intact(report.files_checked));
  } else {
    coloured_text(colours::warning, ui_texts::files_to_repair(report.missing.size() + report.damaged.size()));
  }
  if (repairable) {
    ImGui::SameLine();
    if (ImGui::Button("Repair")) requests.repair_now = true;
  }
}

void draw_verify(const UiFrameInputs& inputs, UiRequests& requests) {
  const UpdaterState state = inputs.updater_state;
  ImGui::BeginDisabled(updater_busy(state));
  if (ImGui::Button("Verify game files")) requests.verify_now = true;
  ImGui::EndDisabled();
  if (meaning_of(state).job != JobKind::Verify) return;
  if (meaning_of(state).running) {
    const double share = inputs.bytes_total == 0 ? 0.0 : double(inputs.bytes_done) / double(inputs.bytes_total);
    ImGui::SameLine();
    ImGui::ProgressBar(static_cast<float>(share), ImVec2(px(160.0f), px(6.0f)), "");
    ImGui::SameLine();
    muted_text(ui_texts::verifying(static_cast<int>(share * 100.0)));
  } else if (meaning_of(state).failed) {
    wrapped_text(colours::warning, inputs.verify_error);
  } else {
    draw_verify_result(inputs, requests);
  }
}

}  // namespace

int volume_slider_value(double gain) {
  if (gain > 1.0) return 100;
  if (!(gain > 0.0)) return 0;
  return static_cast<int>(gain * 100.0 + 0.5);
}

double gain_for_percent(int percent) { return std::clamp(percent, 0, 100) / 100.0; }

void draw_settings_tab(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  spacer(8.0f);
  // Coming back to the tab shows what the game or a text editor wrote meanwhile.
  if (!memory.settings_tab_was_open) requests.reload_settings = true;
  draw_setting_checkbox("Fullscreen", inputs.fullscreen, requests.fullscreen);
  draw_setting_checkbox("VSync", inputs.vsync, requests.vsync);
  draw_volume_slider(inputs, memory, requests);
  muted_text(ui_texts::settings_note);
  // Where the change was made, not on another tab.
  if (!inputs.settings_problem.empty()) wrapped_text(colours::warning, inputs.settings_problem);
  spacer(18.0f);
  ImGui::Separator();
  spacer(8.0f);
  draw_setting_checkbox("Get beta updates", inputs.channel == beta_channel, requests.beta_updates);
  draw_update_check(inputs, memory, requests);
  spacer(8.0f);
  draw_verify(inputs, requests);
}

}  // namespace orvale
