#pragma once

namespace orvale::platform {

// For the file-change implementations: true when this call is the one a test asked to fail.
// link_file counts as a move aside: both make the backup of a live file.
// For read_whole_file: true when a read that has `bytes_read` bytes so far must fail now.
// injected_move_error is the error number such a failing move returns.
#ifdef ORVALE_FAULT_INJECTION
int injected_move_error();
bool injected_move_no_replace_failure();
bool injected_move_replace_failure();
bool injected_read_failure(unsigned long long bytes_read);
// Called just before every change a file operation makes. With ORVALE_TEST_KILL_AT=N in the
// environment the process ends like a power cut or kill -9 just before its N-th change, so tests
// can stop a real launcher between any two steps of an install; ORVALE_TEST_STOP_AT=N stops it
// there instead (SIGSTOP, Linux only) until the test lets it go on. The variables are taken out of
// the environment at the first change, so a launcher started later does not inherit them.
void crash_point();
#else
inline int injected_move_error() { return 0; }
inline bool injected_move_no_replace_failure() { return false; }
inline bool injected_move_replace_failure() { return false; }
inline bool injected_read_failure(unsigned long long) { return false; }
inline void crash_point() {}
#endif

}  // namespace orvale::platform
