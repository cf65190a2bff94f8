#include <windows.h>

#include <string>
#include <vector>

#include "platform/archive_output.h"

namespace orvale::platform {

namespace {

// A real folder: not a file, and not a junction or symbolic link that could lead elsewhere.
bool plain_folder(const std::wstring& path) {
  // The attributes are those of the link itself, not of what it leads to, so a link shows as a
  // reparse point.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool enter_folder(const std::wstring& path) {
  // "Already exists" is also the answer for a file or a link of that name, so the check below
  // decides.
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return plain_folder(path);
}

// Whatever sits at the file's name goes first, so a link planted there is dropped, not written through.
bool clear_name(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // A real folder is never removed to make way for a file.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // DeleteFileW refuses a read-only file.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A link to a folder counts as a directory; RemoveDirectoryW takes away the link and leaves its
  // target alone.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool write_all(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB.
    const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

struct MemberWriter::State {
  std::filesystem::path destination;
  bool destination_ok = false;
  // The folders of the last file, outermost first, each already seen to be a plain folder.
  std::vector<std::wstring> folders;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring file_path;
  bool file_failed = false;
  // A file that replaces one already at its name is written under this name of its own and moved
  // over it once complete (empty while the file is written at its own name).
  std::wstring replacement_path;
  unsigned replacements = 0;

  ~State() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

MemberWriter::MemberWriter(const std::filesystem::path& destination) : state_(std::make_unique<State>()) {
  std::error_code ignored;
  std::filesystem::create_directories(destination, ignored);  // the caller's own folder may be missing too
  state_->destination = destination;
  // A constructor has no result to return, so a bad destination is remembered here and makes each
  // open fail.
  state_->destination_ok = plain_folder(destination.native());
}

MemberWriter::~MemberWriter() = default;

MemberWrite MemberWriter::open(const std::filesystem::path& relative, bool executable) {
  return open_file(relative, executable, true);
}

MemberWrite MemberWriter::open_file(const std::filesystem::path& relative, bool, bool replace) {
  State& s = *state_;
  std::vector<std::wstring> components;
  for (const std::filesystem::path& part : relative) {
    if (part.native().find(L'\0') != std::wstring::npos) return MemberWrite::cannot_create;
    components.push_back(part.native());
  }
  if (components.empty() || !s.destination_ok) return MemberWrite::cannot_create;

  size_t common = 0;
  while (common + 1 < components.size() && common < s.folders.size() && components[common] == s.folders[common]) ++common;
  s.folders.resize(common);
  std::filesystem::path path = s.destination;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    path /= components[i];
    if (i < common) continue;
    if (!enter_folder(path.native())) {
      s.folders.clear();
      return MemberWrite::cannot_create;
    }
    s.folders.push_back(components[i]);
  }
  path /= components.back();
  s.file_path = path.native();

  HANDLE file = CreateFileW(s.file_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  s.replacement_path.clear();
  if (file == INVALID_HANDLE_VALUE) {
    if (!replace && GetLastError() == ERROR_FILE_EXISTS) return MemberWrite::not_created;
    const DWORD attributes = GetFileAttributesW(s.file_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A later member of the same name replaces the earlier file only once it is complete, so one
      // that fails leaves the earlier file as it was.
      if ((attributes & FILE_ATTRIBUTE_READONLY) &&
          !SetFileAttributesW(s.file_path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return MemberWrite::cannot_create;
      do {
        s.replacement_path =
            (path.parent_path() / (L".orvale-replacement-" + std::to_wstring(s.replacements++))).native();
        file = CreateFileW(s.replacement_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
      } while (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS);
    } else {
      if (!clear_name(s.file_path)) return MemberWrite::cannot_create;
      file = CreateFileW(s.file_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  if (file == INVALID_HANDLE_VALUE) return MemberWrite::cannot_create;
  s.file = file;
  s.file_failed = false;
  return MemberWrite::written;
}

bool MemberWriter::append(const uint8_t* data, size_t size) {
  State& s = *state_;
  // A failure sticks: later pieces are not written, and finish reports it even if the caller
  // ignored this result.
  if (!s.file_failed && !write_all(s.file, data, size)) s.file_failed = true;
  return !s.file_failed;
}

MemberWrite MemberWriter::finish() {
  State& s = *state_;
  const bool closed = CloseHandle(s.file) != 0;
  s.file = INVALID_HANDLE_VALUE;
  const MemberWrite result = closed && !s.file_failed ? MemberWrite::written : MemberWrite::write_failed;
  if (s.replacement_path.empty()) return result;
  if (result == MemberWrite::written &&
      MoveFileExW(s.replacement_path.c_str(), s.file_path.c_str(), MOVEFILE_REPLACE_EXISTING))
    return result;
  DeleteFileW(s.replacement_path.c_str());
  return result == MemberWrite::written ? MemberWrite::cannot_create : result;
}

void MemberWriter::abandon() {
  State& s = *state_;
  CloseHandle(s.file);
  s.file = INVALID_HANDLE_VALUE;
  DeleteFileW((s.replacement_path.empty() ? s.file_path : s.replacement_path).c_str());
}

void MemberWriter::remove(const std::filesystem::path& relative) {
  DeleteFileW((state_->destination / relative).c_str());
}

}  // namespace orvale::platform
