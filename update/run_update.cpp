#include "update/run_update.h"

namespace orvale {

// Stand-in until installation lands: nothing can be installed yet.
bool run_update(Updater&, UpdateMode, std::string& message) {
  message = "There is nothing to download right now.";
  return false;
}

}  // namespace orvale
