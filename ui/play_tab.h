#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "ui/launcher_ui.h"

namespace orvale {

enum class ActionBranch { Progress, Paused, LauncherOffer, Install, Update, Play };

ActionBranch choose_action_branch(const UiFrameInputs& inputs);
// The disabled action button's label while a run is under way.
const char* progress_label(const UiFrameInputs& inputs);
std::string controller_line(int count);
// "Last successful check: today at 20:14." or "… on 2 Jan 2027 at 20:14.", from the local times of
// the check and of now.
std::string last_check_line(const std::tm& then, const std::tm& now);

// As much of a path as fits in `max_width`, cut at the start: "…" and the longest tail that fits,
// beginning at a folder separator where one fits, else at a character. `width` measures a text.
std::string elide_path_start(std::string_view path, float max_width,
                             const std::function<float(std::string_view)>& width);

void draw_play_tab(const UiFrameInputs& inputs, UiMemory& memory, UiRequests& requests);

}  // namespace orvale
