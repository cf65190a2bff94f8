#include <windows.h>

#include <string>
#include <vector>

#include "platform/archive_output.h"

namespace orvale::platform {

namespace {

// A real folder: not a file, and not a junction or symbolic link that could lead elsewhere.
bool plain_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool enter_folder(const std::wstring& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return plain_folder(path);
}

// Whatever sits at the file's name goes first, so a link planted there is dropped, not written through.
bool clear_name(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool write_all(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

MemberWrite write_member_file(const std::filesystem::path& destination, const std::filesystem::path& relative,
                              const uint8_t* data, size_t size, bool) {
  std::vector<std::wstring> components;
  for (const std::filesystem::path& part : relative) {
    if (part.native().find(L'\0') != std::wstring::npos) return MemberWrite::cannot_create;
    components.push_back(part.native());
  }
  if (components.empty()) return MemberWrite::cannot_create;

  std::error_code ignored;
  std::filesystem::create_directories(destination, ignored);  // the caller's own folder may be missing too
  std::filesystem::path path = destination;
  if (!plain_folder(path.native())) return MemberWrite::cannot_create;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    path /= components[i];
    if (!enter_folder(path.native())) return MemberWrite::cannot_create;
  }
  path /= components.back();
  if (!clear_name(path.native())) return MemberWrite::cannot_create;

  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return MemberWrite::cannot_create;
  const bool complete = write_all(file, data, size);
  const bool closed = CloseHandle(file) != 0;
  return complete && closed ? MemberWrite::written : MemberWrite::write_failed;
}

}  // namespace orvale::platform
