#include "ui/play_tab.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/native_string.h"
#include "imgui.h"
#include "ui/colours.h"
#include "ui/download_progress.h"
#include "ui/style.h"
#include "ui/ui_texts.h"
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
    // Wrapped to the window's width: the library keeps a tooltip inside the window only when it
    // is no wider than that.
    const float padding = ImGui::GetStyle().WindowPadding.x;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetMainViewport()->WorkSize.x - 3.0f * padding);
    ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
    ImGui::PopTextWrapPos();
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
  // Beside the button that could not open its chooser.
  if (!inputs.folder_note.empty()) wrapped_text(colours::warning, inputs.folder_note);
}

const char* stage_text(RunStage stage) {
  switch (stage) {
    case RunStage::Checking: return ui_texts::checking_download;
    case RunStage::CleaningUp: return ui_texts::cleaning_up;
    case RunStage::Downloading:
    case RunStage::Installing: break;
  }
  return ui_texts::installing;
}

// The download's bar, filled to its share (empty while the total is unknown).
void draw_byte_bar(const UiFrameInputs& inputs) {
  ImGui::SetNextItemWidth(px(control_width));
  const uint64_t total = inputs.bytes_total;
  const float fraction = total == 0 ? 0.0f : static_cast<float>(double(inputs.bytes_done) / double(total));
  ImGui::ProgressBar(fraction, ImVec2(px(control_width), px(6.0f)), "");
}

// Two plain buttons side by side; returns which was pressed: 1, 2 or 0.
int button_pair(const char* first, const char* second) {
  const bool one = ImGui::Button(first);
  ImGui::SameLine();
  const bool two = ImGui::Button(second);
  return one ? 1 : two ? 2 : 0;
}

void draw_progress(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  action_button(progress_label(inputs), false);
  if (shows_byte_progress(inputs.updater_state)) {
    memory.download_rate.sample(inputs.clock_seconds, inputs.bytes_done);
    draw_byte_bar(inputs);
    muted_text("Downloading \xC2\xB7 " +
               download_progress_text(inputs.bytes_done, inputs.bytes_total, memory.download_rate));
    const int pressed = button_pair("Pause", "Cancel");
    requests.pause_download = pressed == 1;
    requests.cancel_download = pressed == 2;
  } else {
    ImGui::SetNextItemWidth(px(control_width));
    // A negative fraction is the library's animated bar; it moves with the GUI clock.
    ImGui::ProgressBar(-static_cast<float>(ImGui::GetTime()), ImVec2(px(control_width), px(6.0f)), "");
    muted_text(stage_text(inputs.run_stage));
  }
}

void draw_paused(const UiFrameInputs& inputs, UiRequests& requests) {
  action_button(progress_label(inputs), false);
  draw_byte_bar(inputs);
  muted_text("Paused \xC2\xB7 " + download_progress_text(inputs.bytes_done, inputs.bytes_total, DownloadRate()));
  const int pressed = button_pair("Resume", "Cancel");
  requests.resume_download = pressed == 1;
  requests.cancel_download = pressed == 2;
}

// The check's failure where the player looks, with a way to try again at once.
void draw_check_failure(const UiFrameInputs& inputs, UiRequests& requests) {
  const float button_width = ImGui::CalcTextSize("Retry").x + 2.0f * ImGui::GetStyle().FramePadding.x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const bool beside = text_width(inputs.check_error) + spacing + button_width <= ImGui::GetContentRegionAvail().x;
  // Lined up with the button's label when they share a line.
  if (beside) ImGui::AlignTextToFramePadding();
  coloured_text(colours::warning, inputs.check_error);
  if (beside) ImGui::SameLine();
  if (ImGui::Button("Retry")) requests.check_now = true;
  if (!inputs.last_check_text.empty()) muted_text(inputs.last_check_text);
}

bool check_failed(const UiFrameInputs& inputs) {
  return check_finished(inputs.updater_state) && !inputs.check_error.empty();
}

void draw_install(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Install", inputs.game_download_offered)) requests.start_game_update = true;
  if (inputs.game_download_offered) {
    muted_text(ui_texts::downloads_the_game(megabytes_text(inputs.snapshot->game->bytes)));
  } else if (check_settled(inputs.updater_state)) {
    if (check_failed(inputs)) {
      draw_check_failure(inputs, requests);
    } else if (!inputs.check_error.empty()) {
      coloured_text(colours::warning, inputs.check_error);
    } else {
      muted_text(ui_texts::no_game_download);
    }
  } else {
    muted_text(ui_texts::looking_for_game_download);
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
  // Must match the four colours pushed above, or later widgets inherit them.
  ImGui::PopStyleColor(4);
  return pressed;
}

void draw_update(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Update", true)) requests.start_game_update = true;
  const ManifestEntry& game = *inputs.snapshot->game;
  // A required update has no way around it: it starts by itself, and again with the button.
  if (inputs.game_update_required) {
    muted_text(ui_texts::update_required(game.version, megabytes_text(game.bytes)));
    return;
  }
  muted_text(ui_texts::version_is_out(game.version, megabytes_text(game.bytes)));
  // Offered only where it can start something: without good game files it would do nothing.
  if (inputs.game_check.ok) {
    if (link_button("Play without updating")) requests.play = true;
  } else {
    muted_text(ui_texts::choose_game_files_first);
  }
}

// The launcher's own update, named and sized before it starts; "Not now" leaves it for this run.
void draw_launcher_offer(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Update launcher", true)) requests.start_launcher_update = true;
  const ManifestEntry& launcher = *inputs.snapshot->launcher;
  muted_text(ui_texts::launcher_is_out(launcher.version, megabytes_text(launcher.bytes)));
  if (link_button("Not now")) requests.put_off_launcher_update = true;
}

void draw_play(const UiFrameInputs& inputs, UiRequests& requests) {
  if (action_button("Play", inputs.game_check.ok)) requests.play = true;
  if (!inputs.game_check.ok) muted_text(ui_texts::choose_game_files_first);
  if (check_failed(inputs)) draw_check_failure(inputs, requests);
}

void draw_action_block(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  const ActionBranch branch = choose_action_branch(inputs);
  // A later download's speed is its own.
  if (branch != ActionBranch::Progress || inputs.updater_state != UpdaterState::Downloading)
    memory.download_rate.reset();
  switch (branch) {
    case ActionBranch::Progress: draw_progress(inputs, memory, requests); break;
    case ActionBranch::Paused: draw_paused(inputs, requests); break;
    case ActionBranch::LauncherOffer: draw_launcher_offer(inputs, requests); break;
    case ActionBranch::Install: draw_install(inputs, requests); break;
    case ActionBranch::Update: draw_update(inputs, requests); break;
    case ActionBranch::Play: draw_play(inputs, requests); break;
  }
}

// The first boundary in [low, high] whose tail (with the ellipsis) fits; tails only shrink as the
// boundary moves right, so the widths are monotonic. `boundaries` is sorted.
std::optional<size_t> first_fitting(const std::vector<size_t>& boundaries, std::string_view path, float max_width,
                                    const std::function<float(std::string_view)>& width) {
  // Boundaries before `low` are too wide and those from `high` on fit. With tail widths 90, 70,
  // 50, 30 and room for 60, middle 2 fits, so high is 2; middle 1 doesn't, so low is 2, and
  // boundaries[2] is the answer.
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
  if (inputs.download_paused) return ActionBranch::Paused;
  if (inputs.launcher_update_offered && inputs.snapshot && inputs.snapshot->launcher)
    return ActionBranch::LauncherOffer;
  if (!inputs.game_installed) return ActionBranch::Install;
  if (inputs.game_update_available) return ActionBranch::Update;
  return ActionBranch::Play;
}

const char* progress_label(const UiFrameInputs& inputs) {
  if (inputs.update_mode == UpdateMode::Launcher) return "Updating launcher";
  return inputs.game_installed ? "Updating" : "Installing";
}

std::string controller_line(int count) {
  if (count == 0) return ui_texts::no_controller;
  if (count == 1) return "1 controller connected";
  return std::to_string(count) + " controllers connected";
}

std::string last_check_line(const std::tm& then, const std::tm& now) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", then.tm_hour, then.tm_min);
  if (then.tm_year == now.tm_year && then.tm_yday == now.tm_yday)
    return "Last successful check: today at " + std::string(clock) + ".";
  const int month = then.tm_mon >= 0 && then.tm_mon < 12 ? then.tm_mon : 0;
  return "Last successful check: " + std::to_string(then.tm_mday) + " " + months[month] + " " +
         std::to_string(then.tm_year + 1900) + " at " + clock + ".";
}

std::string elide_path_start(std::string_view path, float max_width,
                             const std::function<float(std::string_view)>& width) {
  if (width(path) <= max_width) return std::string(path);
  std::vector<size_t> separators, characters;
  // Starts at 1: a cut at 0 would remove nothing and only add the ellipsis.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') separators.push_back(i);
    // Never inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
    if ((static_cast<unsigned char>(path[i]) & 0xC0) != 0x80) characters.push_back(i);
  }
  // The separator stays in the tail: D:\Games\Tale has separators at 2 and 8, and if only the
  // second cut fits, the result is …\Tale.
  std::optional<size_t> cut = first_fitting(separators, path, max_width, width);
  if (!cut) cut = first_fitting(characters, path, max_width, width);
  // If not even one character fits, the ellipsis stands alone, however narrow the space.
  return std::string(ellipsis) + (cut ? std::string(path.substr(*cut)) : std::string());
}

void draw_play_tab(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests) {
  spacer(8.0f);
  draw_game_files(inputs, requests);
  spacer(18.0f);
  draw_action_block(inputs, memory, requests);
  if (!inputs.status_line.empty()) {
    coloured_text(inputs.warning ? colours::warning : colours::success, inputs.status_line);
  }
  // At its place near the bottom, but never over the lines above it in a window smaller than planned.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), ImGui::GetMainViewport()->WorkSize.y - px(44.0f)));
  muted_text(controller_line(inputs.controller_count));
}

}  // namespace orvale
