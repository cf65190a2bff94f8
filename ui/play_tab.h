#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/launcher_ui.h"

namespace orvale {

enum class ActionBranch { Progress, Install, Update, Play };

ActionBranch choose_action_branch(const UiFrameInputs& inputs);
std::string megabytes_text(uint64_t bytes);
// An unknown total (0) reads as "?".
std::string download_progress_text(uint64_t bytes_done, uint64_t bytes_total);
std::string controller_line(int count);

// As much of a path as fits in `max_width`, cut at the start: "…" and the longest tail that fits,
// beginning at a folder separator where one fits, else at a character. `width` measures a text.
std::string elide_path_start(std::string_view path, float max_width,
                             const std::function<float(std::string_view)>& width);

void draw_play_tab(const UiFrameInputs& inputs, UiRequests& requests);

}  // namespace orvale
