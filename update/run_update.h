#pragma once
#include <string>

#include "update/types.h"

namespace orvale {

class Updater;

// Downloads, verifies and installs the manifest's item for `mode`. False with one user-facing
// sentence in `message` on failure.
bool run_update(Updater& updater, UpdateMode mode, std::string& message);

}  // namespace orvale
