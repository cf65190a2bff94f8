#include "ui/style.h"

#include "imgui.h"
#include "ui/colours.h"

namespace orvale {

void apply_launcher_style(float scale) {
  // From the library's defaults each time: the sizes are multiplied by the scale below, so a second
  // call (the window moved to a monitor of another scale) must not start from scaled ones.
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  ImGui::StyleColorsDark();
  style.WindowPadding = ImVec2(28.0f, 22.0f);
  style.WindowRounding = 0.0f;
  style.ChildRounding = 8.0f;
  style.ChildBorderSize = 0.0f;
  style.FramePadding = ImVec2(12.0f, 7.0f);
  style.FrameRounding = 6.0f;
  style.ItemSpacing = ImVec2(10.0f, 9.0f);
  style.ScrollbarSize = 10.0f;
  style.GrabRounding = 6.0f;
  style.TabRounding = 6.0f;
  style.TabBarBorderSize = 0.0f;

  ImVec4* c = style.Colors;
  const ImVec4 tab_face{0.17f, 0.19f, 0.23f, 1.0f};
  c[ImGuiCol_Text] = ImVec4(0.93f, 0.94f, 0.95f, 1.0f);
  c[ImGuiCol_TextDisabled] = colours::muted;
  c[ImGuiCol_WindowBg] = colours::window_background;
  c[ImGuiCol_ChildBg] = ImVec4(0.105f, 0.12f, 0.14f, 1.0f);
  c[ImGuiCol_FrameBg] = ImVec4(0.15f, 0.17f, 0.20f, 1.0f);
  c[ImGuiCol_FrameBgHovered] = ImVec4(0.19f, 0.21f, 0.25f, 1.0f);
  c[ImGuiCol_FrameBgActive] = ImVec4(0.21f, 0.24f, 0.28f, 1.0f);
  c[ImGuiCol_ScrollbarBg] = colours::transparent;
  c[ImGuiCol_CheckMark] = colours::success;
  c[ImGuiCol_SliderGrab] = colours::success;
  c[ImGuiCol_SliderGrabActive] = colours::success;
  c[ImGuiCol_Button] = tab_face;
  c[ImGuiCol_ButtonHovered] = ImVec4(0.22f, 0.25f, 0.29f, 1.0f);
  c[ImGuiCol_ButtonActive] = ImVec4(0.25f, 0.28f, 0.33f, 1.0f);
  c[ImGuiCol_Separator] = ImVec4(0.18f, 0.20f, 0.24f, 1.0f);
  c[ImGuiCol_TabHovered] = tab_face;
  c[ImGuiCol_TabSelected] = tab_face;
  c[ImGuiCol_Tab] = colours::transparent;
  c[ImGuiCol_TabSelectedOverline] = colours::success;
  c[ImGuiCol_PlotHistogram] = colours::success;

  // On a high-density display every size grows with the text, so the layout is the same picture.
  style.ScaleAllSizes(scale);
  style.FontScaleDpi = scale;
}

// At a scale of 1.5, px(260) gives 390.
float px(float size) { return size * ImGui::GetStyle().FontScaleDpi; }

}  // namespace orvale
