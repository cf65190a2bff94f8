#pragma once

namespace orvale::platform {

// For the file-move implementations: true when this call is the one a test asked to fail.
// For read_whole_file: true when a read that has `bytes_read` bytes so far must fail now.
#ifdef ORVALE_FAULT_INJECTION
bool injected_move_no_replace_failure();
bool injected_move_replace_failure();
bool injected_read_failure(unsigned long long bytes_read);
#else
inline bool injected_move_no_replace_failure() { return false; }
inline bool injected_move_replace_failure() { return false; }
inline bool injected_read_failure(unsigned long long) { return false; }
#endif

}  // namespace orvale::platform
