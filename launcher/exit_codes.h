#pragma once

namespace orvale {

// Every run of the launcher ends with one of these.
enum ExitCode : int {
  exit_ok = 0,                      // window closed, game started, hand-over done, smoke test, check or update finished
  exit_renderer_failed = 1,         // windowed: no renderer could be created
  exit_check_failed = 2,            // headless: the update check failed
  exit_launcher_update_failed = 3,  // headless: the launcher update run failed
  exit_relaunch_failed = 4,         // headless: replaced, but the new copy could not be started
  exit_game_update_failed = 5,      // headless: the game update run failed
  exit_game_files_damaged = 6,      // headless: some game files are missing or damaged
  exit_verify_failed = 7,           // headless: the game files could not be verified
};

}  // namespace orvale
