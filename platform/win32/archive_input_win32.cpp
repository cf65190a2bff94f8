/*
 * Reads an archive at given offsets through one Windows file handle, which the object opens and
 * closes. A failed open shows only in is_open, so callers ask that first. Each read carries its
 * own offset and does not depend on where the last one ended.
 */
#include <windows.h>

#include "platform/archive_input.h"

namespace orvale::platform {

ArchiveInput::ArchiveInput(const std::filesystem::path& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

ArchiveInput::~ArchiveInput() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool ArchiveInput::is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

bool ArchiveInput::size(uint64_t& out) const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size) || size.QuadPart < 0) return false;
  out = static_cast<uint64_t>(size.QuadPart);
  return true;
}

size_t ArchiveInput::read_at(uint64_t offset, uint8_t* into, size_t count) const {
  size_t done = 0;
  while (done < count) {
    const uint64_t at = offset + done;
    // The offset is split into two 32-bit halves: 5 GiB gives OffsetHigh 1 and Offset 0x40000000.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = count - done;
    // ReadFile takes a 32-bit count, so 2.5 GiB is read as 1, 1 and 0.5 GiB.
    const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    // End of file and error both stop here; the caller sees a result below `count`.
    if (!ReadFile(handle_, into + done, piece, &got, &where) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace orvale::platform
