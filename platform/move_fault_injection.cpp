/*
 * Makes chosen file operations fail, or ends or stops the process just before a chosen change.
 * Failures are armed through shared atomics that the file operations query as they run, and each
 * armed failure fires once. The kill and stop points come from the environment instead and share
 * one count of changes.
 */
#include "platform/move_fault_injection.h"

#ifdef ORVALE_FAULT_INJECTION
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/file_ops.h"
#include "platform/process_exit.h"

namespace orvale::platform {

namespace {

std::atomic<int> fail_no_replace_at{0};
std::atomic<int> fail_replace_at{0};
std::atomic<int> injected_error{0};
std::atomic<long long> fail_read_after{-1};

bool counted_down_to_this_call(std::atomic<int>& countdown) {
  int left = countdown.load();
  // A failed exchange reloads left, so concurrent calls each take their own step. Armed with 2,
  // the first call sees 2 and passes, the second sees 1 and fails, and later ones see 0.
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

std::once_flag hooks_read;
long kill_at = 0;
long stop_at = 0;
std::atomic<long> changes{0};

long take_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return 0;
  const long number = std::strtol(value, nullptr, 10);
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
  return number;
}

}  // namespace

bool injected_move_no_replace_failure() { return counted_down_to_this_call(fail_no_replace_at); }
bool injected_move_replace_failure() { return counted_down_to_this_call(fail_replace_at); }

bool injected_read_failure(unsigned long long bytes_read) {
  long long after = fail_read_after.load();
  // Zero fails the read before its first byte; a negative value means disarmed.
  if (after < 0 || bytes_read < static_cast<unsigned long long>(after)) return false;
  // One file only: the next load after the failing one reads normally again.
  return fail_read_after.compare_exchange_strong(after, -1);
}

void inject_read_failure(long long after_bytes) { fail_read_after = after_bytes; }

int injected_move_error() { return injected_error.load(); }

void inject_move_failure(int move_no_replace_call, int move_replace_call, int error) {
  // Stored before the countdowns are armed, so a move that trips one finds the new error.
  injected_error = error;
  fail_no_replace_at = move_no_replace_call;
  fail_replace_at = move_replace_call;
}

void crash_point() {
  std::call_once(hooks_read, [] {
    kill_at = take_from_environment("ORVALE_TEST_KILL_AT");
    stop_at = take_from_environment("ORVALE_TEST_STOP_AT");
  });
  if (kill_at <= 0 && stop_at <= 0) return;
  const long change = ++changes;
  if (change == kill_at) kill_process_now();
  if (change == stop_at) stop_until_continued();
}

}  // namespace orvale::platform
#endif
