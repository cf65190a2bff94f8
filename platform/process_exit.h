#pragma once

namespace orvale::platform {

// Set up before anything else runs: on Linux a write to a closed pipe (standard output piped into
// `head`) must fail with an error, not end the process in the middle of a file swap.
void prepare_process();

// Ends the process with `code` once everything has been shut down in order; standard output and
// the error stream are flushed first.
[[noreturn]] void end_process(int code);

}  // namespace orvale::platform

namespace orvale::platform {

// Ends the process at once, as kill -9 would: nothing is flushed or shut down. For tests only.
[[noreturn]] void kill_process_now();

// Stops the process until something sends it SIGCONT (Linux); nothing on Windows. For tests only.
void stop_until_continued();

}  // namespace orvale::platform
