#include <windows.h>
#include <shellapi.h>

#include "platform/executable_path.h"

namespace orvale::platform {

std::filesystem::path executable_path() {
  // MAX_PATH covers every ordinary install; a deeper folder gets a larger buffer instead of a cut
  // path, whose parent would be some other folder.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::vector<NativeString>> command_line_arguments(int, char**) {
  // The C library's argv is in the ANSI code page; the process's own text is UTF-16.
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return std::nullopt;
  std::vector<NativeString> arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(split[i]);
  LocalFree(split);
  return arguments;
}

}  // namespace orvale::platform
