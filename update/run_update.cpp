#include "update/run_update.h"

namespace orvale {

// Stand-in until the archive reader lands (the full run needs extract_archive to link).
bool run_update(Updater&, UpdateMode, std::string& message) {
  message = "There is nothing to download right now.";
  return false;
}

}  // namespace orvale
