#pragma once

namespace orvale::platform {

// Before the gamepads' first start: keeps the system's gamepad driver loaded for the rest of the
// process. SDL unloads XInput again when its gamepads stop, and under Wine the DLL's device thread
// runs on after that: the process then crashes on its way out and waits there for a debugger.
// Nothing to do on Linux.
void hold_gamepad_drivers();

}  // namespace orvale::platform
