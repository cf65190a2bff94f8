/*
 * Holds a file through a handle with share mode 0, which refuses later opens for reading or
 * writing until the undo closes it; the other faults return an empty undo.
 */
#include <windows.h>

#include "support/platform_faults.h"

namespace orvale::test {

std::function<void()> hold_open_unshared(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  return [file] { CloseHandle(file); };
}

std::function<void()> forbid_reading(const std::filesystem::path&) { return {}; }

std::function<void()> limit_file_size(uint64_t) { return {}; }

}  // namespace orvale::test
