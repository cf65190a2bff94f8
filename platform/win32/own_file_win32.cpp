#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/own_file.h"

namespace orvale::platform {

OwnFile open_own_file(const std::filesystem::path& path, uint64_t keep, int& error, bool text) {
  for (int round = 0; round < 4; ++round) {
    // The reparse point itself, not what it leads to; shared like a log others may read while it grows.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = static_cast<int>(GetLastError());
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      error = static_cast<int>(GetLastError());
      CloseHandle(handle);
      return nullptr;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1) {
      CloseHandle(handle);
      // A link goes, never what it leads to; a folder stays and the open fails.
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !DeleteFileW(path.c_str())) {
        error = static_cast<int>(GetLastError());
        return nullptr;
      }
      continue;
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    LARGE_INTEGER cut{};
    cut.QuadPart = static_cast<LONGLONG>(keep);
    if (size > keep && (!SetFilePointerEx(handle, cut, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))) {
      error = static_cast<int>(GetLastError());
      CloseHandle(handle);
      return nullptr;
    }
    // Writes go at the end, also those made straight on the handle.
    LARGE_INTEGER none{};
    SetFilePointerEx(handle, none, nullptr, FILE_END);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | (text ? _O_TEXT : _O_BINARY));
    if (fd < 0) {
      error = static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
      CloseHandle(handle);
      return nullptr;
    }
    if (std::FILE* stream = _fdopen(fd, text ? "a" : "ab")) return OwnFile(stream);
    error = static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
    _close(fd);
    return nullptr;
  }
  error = static_cast<int>(ERROR_FILE_EXISTS);
  return nullptr;
}

}  // namespace orvale::platform
