/*
 * Ignores SIGPIPE, so writing to a closed pipe fails with EPIPE, and flushes stdio before exiting.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/process_exit.h"

namespace orvale::platform {

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

void end_process(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace orvale::platform
