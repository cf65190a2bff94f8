#include <windows.h>

#include "platform/file_lock.h"

namespace orvale::platform {

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) {
  unlock();
  // Shared opening, exclusive byte-range lock: a second handle (in this process or another) opens
  // the file but cannot lock it. The handle is not inheritable.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Result::Failed;
  OVERLAPPED where{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::Held : Result::Failed;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  return Result::Acquired;
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the lock goes with the handle
  handle_ = -1;
}

}  // namespace orvale::platform
