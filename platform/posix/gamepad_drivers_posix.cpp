/*
 * The POSIX side of the gamepad driver hold: calling it does nothing.
 */
#include "platform/gamepad_drivers.h"

namespace orvale::platform {

void hold_gamepad_drivers() {}

}  // namespace orvale::platform
