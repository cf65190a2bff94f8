/*
 * Builds the window as a single root panel filling the viewport's work area, with the header above
 * three tabs. Inputs are only read; the tabs record the player's wishes in a fresh UiRequests,
 * returned once the frame is rendered, while UiMemory carries state to the next frame.
 */
#include "ui/launcher_ui.h"

#include "imgui.h"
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
// 1 + 2 + 4 + 8 + 32 + 256 + 8192 = 8495; a changed flag set stops the build.
static_assert(root_flags == 8495);

// Screenshot runs pick their tab during the first frames only, so the tab bar settles on it.
ImGuiTabItemFlags tab_flags(const UiFrameInputs& inputs, int index) {
  // The tabs use indices 0 to 2, so -1 selects none.
  return inputs.forced_tab == index ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
}

void draw_tabs(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  // EndTabBar may only follow a BeginTabBar that returned true, hence the early return.
  if (!ImGui::BeginTabBar("tabs", ImGuiTabBarFlags_None)) {
    memory.settings_tab_was_open = false;
    return;
  }
  if (ImGui::BeginTabItem("Play", nullptr, tab_flags(inputs, 0))) {
    draw_play_tab(inputs, memory, requests);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("What's new", nullptr, tab_flags(inputs, 1))) {
    draw_whats_new_tab(inputs);
    ImGui::EndTabItem();
  }
  const bool settings_open = ImGui::BeginTabItem("Settings", nullptr, tab_flags(inputs, 2));
  if (settings_open) {
    draw_settings_tab(inputs, memory, requests);
    ImGui::EndTabItem();
  }
  // Stored after the tab is drawn: until then memory holds the last frame's value, which tells a
  // fresh opening from a tab that stayed open.
  memory.settings_tab_was_open = settings_open;
  ImGui::EndTabBar();
}

}  // namespace

UiRequests draw_launcher_ui(const UiFrameInputs& inputs, UiMemory& memory) {
  UiRequests requests;
  ImGui::NewFrame();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Position and size apply to the next Begin, so both must be set before it.
  ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(viewport->WorkSize, ImGuiCond_Always);
  ImGui::Begin("##root", nullptr, root_flags);
  draw_header(inputs);
  ImGui::Spacing();
  draw_tabs(inputs, memory, requests);
  ImGui::End();
  ImGui::Render();
  return requests;
}

}  // namespace orvale
