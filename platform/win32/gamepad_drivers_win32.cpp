#include "platform/gamepad_drivers.h"

#include <windows.h>

namespace orvale::platform {

void hold_gamepad_drivers() {
  // The one SDL tries first; a reference of ours that is never given back keeps it mapped.
  static const HMODULE held = LoadLibraryW(L"xinput1_4.dll");
  (void)held;
}

}  // namespace orvale::platform
