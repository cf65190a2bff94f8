#pragma once
#include <cstdint>
#include <string>

#include "ui/launcher_ui.h"

namespace orvale {

enum class ActionBranch { Progress, Install, Update, Play };

ActionBranch choose_action_branch(const UiFrameInputs& inputs);
std::string megabytes_text(uint64_t bytes);
// An unknown total (0) reads as "?".
std::string download_progress_text(uint64_t bytes_done, uint64_t bytes_total);
std::string controller_line(int count);

void draw_play_tab(const UiFrameInputs& inputs, UiState& state, UiContext& context);

}  // namespace orvale
