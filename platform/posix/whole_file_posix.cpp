/*
 * Reads a whole regular file into an anonymous memory mapping, and writes a block of memory out as
 * a whole file. read_whole_file measures the file, has the LargeBuffer allocate for that size and
 * then fills it; the buffer's destructor gives the memory back.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unix_specific.h"
#include "platform/whole_file.h"

namespace orvale::platform {

namespace {

constexpr size_t large_page = size_t{2} << 20;

}  // namespace

LargeBuffer::~LargeBuffer() {
  // Unmaps from the address mmap returned, not from the aligned data_, so that the whole mapping
  // goes.
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_size_);
}

bool LargeBuffer::allocate(size_t size) {
  // Aligned to a large page, so that the kernel can back every whole 2 MiB piece with one page.
  const size_t rounded = (size + large_page - 1) / large_page * large_page;
  // mmap promises only ordinary page alignment, so a spare large page leaves room to move the
  // start up. For 3 MiB, `rounded` is 4 MiB and 6 MiB are mapped; the start moves by less than 2
  // MiB, so the 4 MiB still fit.
  mapped_size_ = rounded + large_page;
  void* mapped = ::mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  mapping_ = mapped;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + large_page - 1) / large_page * large_page;
  data_ = reinterpret_cast<uint8_t*>(start);
  if (rounded > 0) advise_large_pages(data_, rounded);  // only advice: without it the pages are small
  return true;
}

bool read_whole_file(const std::filesystem::path& path, uint64_t size_limit, LargeBuffer& into, size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= size_limit &&
            into.allocate(static_cast<size_t>(st.st_size));
  size = 0;
  const size_t wanted = ok ? static_cast<size_t>(st.st_size) : 0;
  while (ok && size < wanted) {
    const ssize_t n = ::read(fd, into.data() + size, wanted - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;  // an error, or the file shrank since it was measured
    if (n > 0) size += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

int write_whole_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return error;
    }
    done += static_cast<size_t>(n);
  }
  // close may report a write error that no write call returned.
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace orvale::platform
