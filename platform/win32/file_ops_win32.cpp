#include <windows.h>

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/move_fault_injection.h"

namespace orvale::platform {

namespace {

int move_with(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
  return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected_move_no_replace_failure()) return EIO;
  // Only files are moved aside: a folder in a file's place would be carried off whole, and its
  // backup could never be deleted as a file.
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_DIRECTORY;
  // No flags: a rename within the volume that fails when `to` exists; allowed on a running image.
  return move_with(from, to, 0);
}

int move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected_move_replace_failure()) return EIO;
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

}  // namespace orvale::platform
