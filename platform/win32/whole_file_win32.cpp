/*
 * Reads a whole disk file into page-backed memory and writes a block of memory out as a whole
 * file, both looping over pieces. The reader sizes its LargeBuffer from the file's length and
 * reports only success or failure; the writer returns 0 or a Windows error code.
 */
#include <windows.h>

#include <algorithm>

#include "platform/whole_file.h"

namespace orvale::platform {

namespace {

// One call of ReadFile or WriteFile moves at most a DWORD's worth; 1 GiB pieces stay well inside.
constexpr size_t largest_piece = size_t{1} << 30;

}  // namespace

LargeBuffer::~LargeBuffer() {
  // MEM_RELEASE requires size 0 and gives back the whole reservation.
  if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
}

bool LargeBuffer::allocate(size_t size) {
  // Large pages need a privilege that ordinary accounts lack, so these are normal committed pages.
  mapping_ = VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  // An empty request still maps a page, since VirtualAlloc rejects size 0, but is recorded as 0
  // here.
  mapped_size_ = size;
  data_ = static_cast<uint8_t*>(mapping_);
  return mapping_ != nullptr;
}

bool read_whole_file(const std::filesystem::path& path, uint64_t size_limit, LargeBuffer& into, size_t& size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length{};
  // The length is held against size_limit before memory is taken for it; pipes and devices are
  // refused. An empty file succeeds with size 0.
  bool ok = GetFileSizeEx(file, &length) && GetFileType(file) == FILE_TYPE_DISK &&
            static_cast<uint64_t>(length.QuadPart) <= size_limit && into.allocate(static_cast<size_t>(length.QuadPart));
  size = 0;
  const size_t wanted = ok ? static_cast<size_t>(length.QuadPart) : 0;
  while (ok && size < wanted) {
    DWORD got = 0;
    const DWORD piece = static_cast<DWORD>(std::min(wanted - size, largest_piece));
    // Zero bytes before wanted is reached means the file ended earlier than its length promised,
    // which counts as failure.
    if (!ReadFile(file, into.data() + size, piece, &got, nullptr) || got == 0) ok = false;
    size += got;
  }
  CloseHandle(file);
  return ok;
}

int write_whole_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  size_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min(size - done, largest_piece));
    DWORD written = 0;
    if (!WriteFile(file, data + done, piece, &written, nullptr) || written == 0) {
      // Fetched before CloseHandle, which may overwrite the last error.
      const int error = static_cast<int>(GetLastError());
      CloseHandle(file);
      return error == 0 ? static_cast<int>(ERROR_WRITE_FAULT) : error;
    }
    done += written;
  }
  return CloseHandle(file) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace orvale::platform
