#include <aclapi.h>
#include <windows.h>

#include <vector>

#include "platform/file_lock.h"

namespace orvale::platform {

namespace {

// Only this user may open the lock file: a byte-range lock can be taken through any handle, so a
// file that others could open would let any user of the machine refuse every update of the folder.
// Best effort: a volume without access lists (FAT) keeps the file as it is.
void restrict_to_this_user(HANDLE file) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL list = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &list) == ERROR_SUCCESS) {
      SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, list, nullptr);
      LocalFree(list);
    }
  }
  CloseHandle(token);
}

// The lock file itself, never what a link at its name leads to: such a link is removed first.
HANDLE open_lock_file(const std::filesystem::path& file) {
  for (int round = 0; round < 4; ++round) {
    // Shared opening, exclusive byte-range lock: a second handle (in this process or another)
    // opens the file but cannot lock it. The handle is not inheritable.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(handle);
      if (!DeleteFileW(file.c_str())) return INVALID_HANDLE_VALUE;
      continue;
    }
    restrict_to_this_user(handle);
    return handle;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) {
  unlock();
  HANDLE handle = open_lock_file(file);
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
