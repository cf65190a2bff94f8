/*
 * Small drawing helpers shared by the tabs; each restores the style, wrap or disabled state it
 * pushes, so nothing leaks into later items.
 */
#include "ui/widgets.h"

#include "ui/colours.h"
#include "ui/style.h"

namespace orvale {

void spacer(float height) { ImGui::Dummy(ImVec2(0.0f, px(height))); }

void coloured_text(const ImVec4& colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // Passing both ends lets the view lack a terminating null.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void muted_text(std::string_view text) { coloured_text(colours::muted, text); }

void wrapped_text(const ImVec4& colour, std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  coloured_text(colour, text);
  ImGui::PopTextWrapPos();
}

bool action_button(const char* label, bool enabled) {
  // A disabled button never reports a press, so callers showing only a label can ignore the
  // result.
  ImGui::BeginDisabled(!enabled);
  ImGui::PushStyleColor(ImGuiCol_Button, colours::action_button);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours::action_button_hovered);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours::action_button_pressed);
  const bool pressed = ImGui::Button(label, ImVec2(px(action_button_size.x), px(action_button_size.y)));
  ImGui::PopStyleColor(3);
  ImGui::EndDisabled();
  return pressed;
}

}  // namespace orvale
