#pragma once
#include <string>

#include "update/run_context.h"
#include "update/types.h"
#include "update/verify.h"

namespace orvale {

// Puts right the installed game that a verify found missing or damaged files in (or could not
// verify, for want of a list), through the game's update run with those files to fetch again: a
// delta update brings them alone where both lists are there, else the whole release is installed.
// The release is the manifest's game, which is the installed version, or the newer one the server
// offers (a repaired game that stays behind would be offered that update next anyway). The files
// the game writes itself stay as they are. Not repaired: one user-facing sentence in `message`.
bool repair_game(const UpdateRunContext& run, const UpdaterSnapshot& manifest, const VerifyReport& report,
                 std::string& message);

}  // namespace orvale
