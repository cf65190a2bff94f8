/*
 * Ends, kills or suspends the process on request, and makes writes to a broken pipe fail with
 * EPIPE instead of killing it.
 */
#include <signal.h>
#include <unistd.h>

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

void kill_process_now() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

void stop_until_continued() { ::raise(SIGSTOP); }

}  // namespace orvale::platform
