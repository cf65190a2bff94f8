#include <io.h>
#include <windows.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/move_fault_injection.h"
#include "platform/own_file.h"
#include "platform/stale_copies.h"

namespace orvale::platform {

namespace {

constexpr DWORD replace_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;

int move_with(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
  return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : static_cast<int>(GetLastError());
}

// A name beside `target` that nobody else is using. CREATE_NEW fails on any existing name, a link
// included, so the bytes never go through something planted there; a taken name means another try.
HANDLE create_beside(const std::filesystem::path& target, std::wstring& name, DWORD& error) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[48];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".tmp-%lu-%x-%llx",
                  static_cast<unsigned long>(GetCurrentProcessId()), counter++,
                  static_cast<unsigned long long>(GetTickCount64()) & 0xFFFFFF);
    name = target.wstring() + suffix;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  error = ERROR_FILE_EXISTS;
  return INVALID_HANDLE_VALUE;
}

bool target_is_a_file(const std::filesystem::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::string& content, int& error) {
  content.clear();
  error = 0;
  // The game may hold the file open; sharing everything lets the read succeed wherever it can. A
  // game that shares nothing gives a sharing violation, which is not a missing file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = static_cast<int>(code);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Failed;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    if (injected_read_failure(content.size())) {
      error = EIO;
      break;
    }
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      error = static_cast<int>(GetLastError());
      break;
    }
    if (got == 0) break;
    content.append(buffer.data(), got);
  }
  CloseHandle(file);
  if (error == 0) return FileRead::Read;
  // What was read before the error is a truncated copy: nobody may take it for the file.
  content.clear();
  content.shrink_to_fit();
  return FileRead::Failed;
}

int replace_file_contents(const std::filesystem::path& target, std::string_view content,
                          std::string_view& failed_step) {
  std::wstring temporary;
  DWORD error = 0;
  HANDLE file = create_beside(target, temporary, error);
  if (file == INVALID_HANDLE_VALUE) {
    failed_step = "create";
    return static_cast<int>(error);
  }
  for (size_t done = 0; error == 0 && done < content.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr)) {
      error = GetLastError();
      failed_step = "write";
    }
    done += written;
  }
  // On the disk before the move: a power cut must not leave the new name on an empty file.
  if (error == 0 && !FlushFileBuffers(file)) {
    error = GetLastError();
    failed_step = "flush";
  }
  if (!CloseHandle(file) && error == 0) {
    error = GetLastError();
    failed_step = "close";
  }
  if (error == 0) {
    failed_step = "move";
    if (injected_move_replace_failure()) {
      error = EIO;
    } else if (target_is_a_file(target)) {
      // The Windows counterpart of keeping the mode and owner: the attributes (set here, since
      // Wine's ReplaceFileW does not merge them) and, through ReplaceFileW, the security descriptor.
      constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      const DWORD attributes = GetFileAttributesW(target.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept))
        SetFileAttributesW(temporary.c_str(), attributes & kept);
      // A read-only file is kept read-only, as Linux keeps a 0444 mode: Windows replaces no
      // read-only file (and Wine's move drops the attribute), so it comes off the old file for the
      // move and goes onto the new one after it. Where it cannot come off, the save fails.
      const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
      if (read_only) SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      // Where it cannot (the file vanished meanwhile, a file system without it), the plain
      // replacing move still does the job.
      if (!ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        error = static_cast<DWORD>(move_with(temporary, target, replace_flags));
      if (read_only) {
        const DWORD now = GetFileAttributesW(target.c_str());
        SetFileAttributesW(target.c_str(),
                           error == 0 && now != INVALID_FILE_ATTRIBUTES ? now | FILE_ATTRIBUTE_READONLY : attributes);
      }
    } else {
      error = static_cast<DWORD>(move_with(temporary, target, replace_flags));
    }
  }
  if (error != 0) {
    DeleteFileW(temporary.c_str());
    return static_cast<int>(error);
  }
  remove_stale_copies(target, std::chrono::minutes(10));
  return 0;
}

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  crash_point();
  if (injected_move_no_replace_failure()) return injected_move_error() ? injected_move_error() : EIO;
  // Only files are moved aside: a folder in a file's place would be carried off whole, and its
  // backup could never be deleted as a file.
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_DIRECTORY;
  // No flags: a rename within the volume that fails when `to` exists; allowed on a running image.
  return move_with(from, to, 0);
}

int move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  crash_point();
  if (injected_move_replace_failure()) return injected_move_error() ? injected_move_error() : EIO;
  return move_with(from, to, replace_flags);
}

int delete_file(const std::filesystem::path& path) {
  crash_point();
  return DeleteFileW(path.c_str()) ? 0 : static_cast<int>(GetLastError());
}

int link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  crash_point();
  if (injected_move_no_replace_failure()) return injected_move_error() ? injected_move_error() : EIO;
  return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

bool links_unsupported(int error) {
  // FAT and exFAT answer ERROR_INVALID_FUNCTION; shares may answer ERROR_NOT_SUPPORTED.
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_TOO_MANY_LINKS ||
         error == ERROR_NOT_SAME_DEVICE || error == ERROR_ACCESS_DENIED;
}

bool is_disk_full(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Not ERROR_ACCESS_DENIED: Windows gives it for a file another program runs or holds as well, and
// closing that program is then the remedy.
bool is_permission_denied(int error) { return error == ERROR_WRITE_PROTECT; }

bool replace_refused_for_running_image(int error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

bool is_own_running_image(const std::filesystem::path& path) {
  std::wstring own(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    if (n == 0) return false;
    if (n < own.size()) {
      own.resize(n);
      break;
    }
    own.resize(own.size() * 2);
  }
  return same_file(path, own);
}

namespace {

HANDLE open_for_query(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  HANDLE first = open_for_query(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  HANDLE second = open_for_query(b);
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  const bool same = second != INVALID_HANDLE_VALUE && GetFileInformationByHandle(first, &x) &&
                    GetFileInformationByHandle(second, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
                    x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  CloseHandle(first);
  return same;
}

int create_folder(const std::filesystem::path& path) {
  crash_point();
  if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  return static_cast<int>(error);
}

int make_executable(const std::filesystem::path&) { return 0; }

namespace {

// The journal lives in the updates folder: never written through a link planted there.
int write_and_flush(const std::filesystem::path& path, bool append, std::string_view bytes) {
  crash_point();
  // Appending never makes the file.
  if (append && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  int opened = 0;
  OwnFile stream = open_own_file(path, append ? keep_whole_file : 0, opened);
  if (!stream) return opened;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.get())));
  DWORD error = 0;
  while (error == 0 && !bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
      error = GetLastError();
    else
      bytes.remove_prefix(written);
  }
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  std::fclose(stream.release());  // closes the handle
  return static_cast<int>(error);
}

}  // namespace

int write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  return write_and_flush(path, false, bytes);
}

int append_durably(const std::filesystem::path& path, std::string_view bytes) {
  return write_and_flush(path, true, bytes);
}

int flush_files(size_t count, const std::function<std::filesystem::path(size_t)>& file_at) {
  for (size_t i = 0; i < count; ++i) {
    const std::filesystem::path path = file_at(i);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // A file not there is none to wait for; its move in reports it.
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      return static_cast<int>(error);
    }
    const bool flushed = FlushFileBuffers(file);
    const DWORD error = flushed ? 0 : GetLastError();
    CloseHandle(file);
    if (!flushed) return static_cast<int>(error);
  }
  return 0;
}

bool write_back_volume(const std::filesystem::path&) { return false; }

int flush_folder(const std::filesystem::path& folder) {
  // NTFS flushes a folder's entries through a handle on the folder; other file systems may refuse,
  // which leaves it to their own write-back.
  HANDLE handle = CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  FlushFileBuffers(handle);
  CloseHandle(handle);
  return 0;
}

int flush_folders(size_t count, const std::function<std::filesystem::path(size_t)>& folder) {
  for (size_t i = 0; i < count; ++i)
    if (const int error = flush_folder(folder(i))) return error;
  return 0;
}

PathKind query_kind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return PathKind::Absent;
    default:
      return PathKind::Unknown;
  }
}

}  // namespace orvale::platform
