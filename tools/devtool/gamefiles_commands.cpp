/*
 * Exposes the game folder check and the installed version lookup as commands that take one folder
 * and print one line.
 */
#include <cstdio>

#include "devtool/command.h"
#include "gamefiles/game_folder.h"
#include "gamefiles/installed_version.h"

namespace orvale::devtool {

namespace {

int game_folder_command(const Args& args) {
  if (args.size() != 1) return usage_error("game-folder DIR");
  GameFolderCheck check = check_game_folder(args[0]);
  // The verdict is the leading 1 or 0. The exit status is 0 for a refused folder too, so scripts
  // must read the output.
  std::printf("%d %s\n", check.ok ? 1 : 0, check.message.c_str());
  return 0;
}

int installed_version_command(const Args& args) {
  if (args.size() != 1) return usage_error("installed-version LAUNCHER_FOLDER");
  std::string version = read_installed_game_version(args[0]);
  std::fwrite(version.data(), 1, version.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

static Registration game_folder_registration("game-folder", game_folder_command);
static Registration installed_version_registration("installed-version", installed_version_command);

}  // namespace

}  // namespace orvale::devtool
