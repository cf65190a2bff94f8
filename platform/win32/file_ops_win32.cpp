#include <windows.h>

#include <atomic>
#include <cerrno>

#include "platform/file_ops.h"

namespace orvale::platform {

namespace {

#ifdef ORVALE_FAULT_INJECTION
std::atomic<int> fail_no_replace_at{0};
std::atomic<int> fail_replace_at{0};

// True when this call is the one chosen to fail.
bool injected(std::atomic<int>& countdown) {
  int left = countdown.load();
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}
#endif

int move_with(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
  return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef ORVALE_FAULT_INJECTION
  if (injected(fail_no_replace_at)) return EIO;
#endif
  // No flags: a rename within the volume that fails when `to` exists; allowed on a running image.
  return move_with(from, to, 0);
}

int move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef ORVALE_FAULT_INJECTION
  if (injected(fail_replace_at)) return EIO;
#endif
  return move_with(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

int delete_file(const std::filesystem::path& path) {
  return DeleteFileW(path.c_str()) ? 0 : static_cast<int>(GetLastError());
}

Existence query_existence(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Existence::Present;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return Existence::Absent;
    default:
      return Existence::Unknown;
  }
}

#ifdef ORVALE_FAULT_INJECTION
void inject_move_failure(int move_no_replace_call, int move_replace_call) {
  fail_no_replace_at = move_no_replace_call;
  fail_replace_at = move_replace_call;
}
#endif

}  // namespace orvale::platform
