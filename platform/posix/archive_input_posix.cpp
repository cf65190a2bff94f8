/*
 * Reads an archive by offset through one descriptor, which the object owns from construction to
 * destruction. A failed open leaves it negative, which is_open reports.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/archive_input.h"

namespace orvale::platform {

ArchiveInput::ArchiveInput(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ArchiveInput::~ArchiveInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveInput::is_open() const { return fd_ >= 0; }

bool ArchiveInput::size(uint64_t& out) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return false;
  out = static_cast<uint64_t>(st.st_size);
  return true;
}

// pread leaves the descriptor's own position alone, so reads do not disturb each other. Short
// reads are continued; a result below count means the end of the file or an error.
size_t ArchiveInput::read_at(uint64_t offset, uint8_t* into, size_t count) const {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace orvale::platform
