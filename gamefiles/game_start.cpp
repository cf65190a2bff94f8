#include "gamefiles/game_start.h"

#include "core/native_string.h"
#include "gamefiles/gamefiles_messages.h"
#include "log/log.h"
#include "platform/process.h"

namespace orvale {

bool game_executable_present(const std::filesystem::path& game_exe) {
  std::error_code error;
  return std::filesystem::is_regular_file(game_exe, error);
}

bool start_game(const std::filesystem::path& game_exe, const std::filesystem::path& settings_file,
                const std::filesystem::path& game_root, std::string& error) {
  // Each option and its path stay one argument, so blanks in either need no quoting.
  const std::vector<NativeString> arguments = {native_from_ascii("--app.config_file=") + settings_file.native(),
                                               native_from_ascii("--title.game_root=") + game_root.native()};
  // Each argument quoted, so blanks in a path do not hide where it ends.
  std::string command_line = "\"" + path_to_utf8(game_exe) + "\"";
  for (const NativeString& argument : arguments)
    command_line += " \"" + path_to_utf8(std::filesystem::path(argument)) + "\"";
  log_line("starting the game: " + command_line);
  const unsigned long code = platform::spawn_detached(game_exe, arguments, game_exe.parent_path());
  if (code == 0) return true;
  // The player sees only the number; the log says which file and why, so the fix (a missing
  // execute bit, a file that is not there) is plain.
  log_line("couldn't start the game " + path_to_utf8(game_exe) + ": " + platform::error_text(code) + " (error " +
           std::to_string(code) + ")");
  error = gamefiles_messages::game_did_not_start(code, path_to_utf8(game_exe.filename()));
  return false;
}

}  // namespace orvale
