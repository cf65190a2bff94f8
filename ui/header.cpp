/*
 * Draws the title and, below it in muted text, the line naming the launcher and game versions.
 */
#include "ui/header.h"

#include "core/version.h"
#include "imgui.h"
#include "ui/widgets.h"

namespace orvale {

std::string version_line(const std::string& installed_game_version, bool game_installed) {
  std::string line = "Launcher " + std::string(launcher_version);
  // A known version is shown even when game_installed is false; with neither, the line ends after
  // the launcher's version.
  if (!installed_game_version.empty()) {
    line += "   \xC2\xB7   Game " + installed_game_version;
  } else if (game_installed) {
    line += "   \xC2\xB7   Game: version unknown";
  }
  return line;
}

void draw_header(const UiFrameInputs& inputs) {
  ImGui::PushFont(nullptr, title_font_size);
  ImGui::TextUnformatted("Orvale Recomp");
  ImGui::PopFont();
  muted_text(version_line(inputs.installed_game_version, inputs.game_installed));
}

}  // namespace orvale
