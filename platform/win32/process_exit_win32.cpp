#include <windows.h>

#include <cstdio>

#include "platform/process_exit.h"

namespace orvale::platform {

namespace {

// A GUI-subsystem program starts without standard handles unless its caller redirected them. Started
// from a console, it borrows that console so the smoke-test line and the log echo still show.
void attach_parent_console() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

// Before main, on the main thread: this file is always linked, since main ends through end_process.
const bool console_attached = (attach_parent_console(), true);

}  // namespace

// Windows has no signal for a closed pipe: a failed write already just returns an error.
void prepare_process() {}

void end_process(int code) {
  (void)console_attached;
  std::fflush(nullptr);
  // Everything is shut down already. Ending here rather than through the C runtime's exit keeps the
  // exit code reliable: late teardown in system libraries can otherwise kill the process with
  // another code.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

void kill_process_now() {
  // The code a shell reports for kill -9.
  TerminateProcess(GetCurrentProcess(), 137);
  ExitProcess(137);
}

void stop_until_continued() {}

}  // namespace orvale::platform
