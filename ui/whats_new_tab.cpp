/*
 * Draws the changelog in a scrolling child region that fills the rest of the tab. Each entry is a
 * larger title, an optional date beside it and bulleted notes; without entries, a single muted
 * line says why.
 */
#include "ui/whats_new_tab.h"

#include "imgui.h"
#include "ui/style.h"
#include "ui/ui_texts.h"
#include "ui/widgets.h"
#include "update/policy.h"

namespace orvale {

namespace {

void draw_empty_line(const UiFrameInputs& inputs) {
  if (check_in_progress(inputs.updater_state)) {
    muted_text(ui_texts::loading);
    return;
  }
  if (!inputs.check_error.empty()) {
    // A failed check is reported ahead of the changelog's own error.
    muted_text(ui_texts::changelog_failed + inputs.check_error);
  } else {
    muted_text(inputs.changelog_error.empty() ? std::string(ui_texts::nothing_yet) : inputs.changelog_error);
  }
}

void draw_entry(const ChangelogEntry& entry) {
  // A null font keeps the current one and changes only its size, which the library scales itself,
  // so px() is not applied.
  ImGui::PushFont(nullptr, changelog_title_font_size);
  ImGui::TextUnformatted(entry.title.c_str());
  ImGui::PopFont();
  if (!entry.date.empty()) {
    ImGui::SameLine();
    muted_text(entry.date);
  }
  for (const std::string& note : entry.notes) {
    ImGui::Bullet();
    // The wrap position is measured from the window's left edge, hence the cursor's X is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - px(12.0f));
    ImGui::TextUnformatted(note.c_str());
    ImGui::PopTextWrapPos();
  }
  spacer(12.0f);
}

}  // namespace

void draw_whats_new_tab(const UiFrameInputs& inputs) {
  spacer(6.0f);
  const std::vector<ChangelogEntry>& entries = inputs.changelog;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(18.0f), px(14.0f)));
  // Submitted even when the library says the region is clipped: it costs little and keeps the
  // scroll extent right.
  ImGui::BeginChild("changelog", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AlwaysUseWindowPadding,
                    ImGuiWindowFlags_None);
  if (entries.empty()) draw_empty_line(inputs);
  for (const ChangelogEntry& entry : entries) draw_entry(entry);
  // Must be called whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace orvale
