#include "ui/play_tab.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "core/native_string.h"
#include "imgui.h"
#include "ui/colours.h"
#include "ui/widgets.h"
#include "update/policy.h"

namespace orvale {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// A long path keeps its end, where the game folder's own name is; the whole path is in a tooltip.
void draw_game_folder_path(const std::filesystem::path& game_root) {
  // Shown with replacement characters where the name has no exact UTF-8 form.
  const std::string folder = path_to_utf8(game_root);
  const std::string_view whole(folder);
  const std::string shown = elide_path_start(whole, ImGui::GetContentRegionAvail().x, text_width);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (shown.size() != whole.size() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
    ImGui::EndTooltip();
  }
}

void draw_game_files(const UiFrameInputs& inputs, UiRequests& requests) {
  muted_text("Game files");
  const bool no_folder = inputs.game_root.empty();
  if (no_folder) {
    ImGui::TextUnformatted("No folder chosen");
  } else {
    draw_game_folder_path(inputs.game_root);
  }
  coloured_text(inputs.game_check.ok ? colours::success : colours::warning, inputs.game_check.message);
  // The chooser is modal: the frame loop opens it once this frame is on screen.
  if (ImGui::Button(no_folder ? "Choose folder" : "Change folder")) requests.choose_folder = true;
}

void draw_progress(const UiFrameInputs& inputs) {
  action_button(inputs.update_mode == UpdateMode::Launcher ? "Updating launcher" : "Updating", false);
  ImGui::SetNextItemWidth(px(control_width));
  const ImVec2 bar_size{px(control_width), px(6.0f)};
  if (shows_byte_progress(inputs.updater_state)) {
    const uint64_t done = inputs.bytes_done;
    const uint64_t total = inputs.bytes_total;
    const float fraction = total == 0 ? 0.0f : static_cast<float>(double(done) / double(total));
    ImGui::ProgressBar(fraction, bar_size, "");
    muted_text(download_progress_text(done, total));
  } else {
    // A negative fraction is the library's animated bar; it moves with the GUI clock.
    ImGui::ProgressBar(-static_cast<float>(ImGui::GetTime()), bar_size, "");
    muted_text("Installing...");
  }
}

void draw_install(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Install", inputs.game_download_offered)) requests.start_game_update = true;
  if (inputs.game_download_offered) {
    muted_text("Downloads the game (" + megabytes_text(inputs.snapshot->game->bytes) + ").");
  } else if (check_settled(inputs.updater_state)) {
    if (!inputs.check_error.empty()) {
      coloured_text(colours::warning, inputs.check_error);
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
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, px(2.0f)));
  const bool pressed = ImGui::Button(label);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return pressed;
}

void draw_update(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Update", true)) requests.start_game_update = true;
  const ManifestEntry& game = *inputs.snapshot->game;
  muted_text("Version " + game.version + " is out (" + megabytes_text(game.bytes) +
             "). See What's new.");
  if (link_button("Play without updating") && inputs.game_check.ok) requests.play = true;
}

void draw_play(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Play", inputs.game_check.ok)) requests.play = true;
  if (!inputs.game_check.ok) muted_text("Choose your game files first.");
}

void draw_action_block(const UiFrameInputs& inputs, UiRequests& requests) {
  switch (choose_action_branch(inputs)) {
    case ActionBranch::Progress: draw_progress(inputs); break;
    case ActionBranch::Install: draw_install(inputs, requests); break;
    case ActionBranch::Update: draw_update(inputs, requests); break;
    case ActionBranch::Play: draw_play(inputs, requests); break;
  }
}

// The first boundary in [low, high] whose tail (with the ellipsis) fits; tails only shrink as the
// boundary moves right, so the widths are monotonic. `boundaries` is sorted.
std::optional<size_t> first_fitting(const std::vector<size_t>& boundaries, std::string_view path, float max_width,
                                    const std::function<float(std::string_view)>& width) {
  size_t low = 0, high = boundaries.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const std::string candidate = std::string(ellipsis) + std::string(path.substr(boundaries[middle]));
    if (width(candidate) <= max_width) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low == boundaries.size()) return std::nullopt;
  return boundaries[low];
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

std::string elide_path_start(std::string_view path, float max_width,
                             const std::function<float(std::string_view)>& width) {
  if (width(path) <= max_width) return std::string(path);
  std::vector<size_t> separators, characters;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') separators.push_back(i);
    // Never inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
    if ((static_cast<unsigned char>(path[i]) & 0xC0) != 0x80) characters.push_back(i);
  }
  std::optional<size_t> cut = first_fitting(separators, path, max_width, width);
  if (!cut) cut = first_fitting(characters, path, max_width, width);
  return std::string(ellipsis) + (cut ? std::string(path.substr(*cut)) : std::string());
}

void draw_play_tab(const UiFrameInputs& inputs, UiRequests& requests) {
  spacer(8.0f);
  draw_game_files(inputs, requests);
  spacer(18.0f);
  draw_action_block(inputs, requests);
  if (!inputs.status_line.empty()) {
    coloured_text(inputs.warning ? colours::warning : colours::success, inputs.status_line);
  }
  ImGui::SetCursorPosY(ImGui::GetMainViewport()->WorkSize.y - px(44.0f));
  muted_text(controller_line(inputs.controller_count));
}

}  // namespace orvale
