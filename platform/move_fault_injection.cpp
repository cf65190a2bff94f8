#include "platform/move_fault_injection.h"

#ifdef ORVALE_FAULT_INJECTION
#include <atomic>

#include "platform/file_ops.h"

namespace orvale::platform {

namespace {

std::atomic<int> fail_no_replace_at{0};
std::atomic<int> fail_replace_at{0};

bool counted_down_to_this_call(std::atomic<int>& countdown) {
  int left = countdown.load();
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

}  // namespace

bool injected_move_no_replace_failure() { return counted_down_to_this_call(fail_no_replace_at); }
bool injected_move_replace_failure() { return counted_down_to_this_call(fail_replace_at); }

void inject_move_failure(int move_no_replace_call, int move_replace_call) {
  fail_no_replace_at = move_no_replace_call;
  fail_replace_at = move_replace_call;
}

}  // namespace orvale::platform
#endif
