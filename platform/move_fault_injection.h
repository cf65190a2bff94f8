#pragma once

namespace orvale::platform {

// For the file-move implementations: true when this call is the one a test asked to fail.
#ifdef ORVALE_FAULT_INJECTION
bool injected_move_no_replace_failure();
bool injected_move_replace_failure();
#else
inline bool injected_move_no_replace_failure() { return false; }
inline bool injected_move_replace_failure() { return false; }
#endif

}  // namespace orvale::platform
