#include "ui/launcher_ui.h"

#include "imgui.h"
#include "core/launcher_options.h"
#include "core/version.h"
#include "ui/header.h"
#include "ui/play_tab.h"
#include "ui/settings_tab.h"
#include "ui/whats_new_tab.h"
#include "ui/widgets.h"

namespace orvale {

namespace {

constexpr ImGuiWindowFlags root_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
static_assert(root_flags == 8495);

// Screenshot runs pick their tab during the first frames only, so the tab bar settles on it.
ImGuiTabItemFlags tab_flags(const UiContext& context, int index) {
  const bool forced = !context.options.screenshot_path.empty() && context.frame_counter < 3 &&
                      context.options.start_tab == index;
  return forced ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
}

void draw_header(const UiFrameInputs& inputs, const UiState& state) {
  ImGui::PushFont(nullptr, title_font_size);
  ImGui::TextUnformatted("Orvale Recomp");
  ImGui::PopFont();
  muted_text(version_line(state.installed_game_version, inputs.game_installed));
}

void draw_tabs(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  if (!ImGui::BeginTabBar("tabs", ImGuiTabBarFlags_None)) {
    state.settings_tab_was_open = false;
    return;
  }
  if (ImGui::BeginTabItem("Play", nullptr, tab_flags(context, 0))) {
    draw_play_tab(inputs, state, context);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("What's new", nullptr, tab_flags(context, 1))) {
    draw_whats_new_tab(inputs, context.updater);
    ImGui::EndTabItem();
  }
  const bool settings_open = ImGui::BeginTabItem("Settings", nullptr, tab_flags(context, 2));
  if (settings_open) {
    draw_settings_tab(inputs, state, context);
    ImGui::EndTabItem();
  }
  state.settings_tab_was_open = settings_open;
  ImGui::EndTabBar();
}

}  // namespace

std::string version_line(const std::string& installed_game_version, bool game_installed) {
  std::string line = "Launcher " + std::string(launcher_version);
  if (!installed_game_version.empty()) {
    line += "   \xC2\xB7   Game " + installed_game_version;
  } else if (game_installed) {
    line += "   \xC2\xB7   Game: version unknown";
  }
  return line;
}

void draw_launcher_ui(const UiFrameInputs& inputs, UiState& state, UiContext& context) {
  ImGui::NewFrame();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(viewport->WorkSize, ImGuiCond_Always);
  ImGui::Begin("##root", nullptr, root_flags);
  draw_header(inputs, state);
  ImGui::Spacing();
  draw_tabs(inputs, state, context);
  ImGui::End();
  ImGui::Render();
}

}  // namespace orvale
