#pragma once

namespace orvale::platform {

// Ends the process with `code` once everything has been shut down in order; standard output and
// the error stream are flushed first.
[[noreturn]] void end_process(int code);

}  // namespace orvale::platform
