#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/archive_output.h"

namespace orvale::platform {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Steps into (creating if needed) each folder with O_NOFOLLOW, so a link planted inside the
// destination can never lead the walk outside it.
int open_parent_folder(const std::filesystem::path& destination, const std::vector<std::string>& folders) {
  std::error_code ignored;
  std::filesystem::create_directories(destination, ignored);  // the caller's own folder may be missing too
  Descriptor folder(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return -1;
  for (const std::string& name : folders) {
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    folder.reset(next);
  }
  return folder.release();
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

MemberWrite write_member_file(const std::filesystem::path& destination, const std::filesystem::path& relative,
                              const uint8_t* data, size_t size, bool executable) {
  std::vector<std::string> components;
  for (const std::filesystem::path& part : relative) {
    // The system calls take C strings: a NUL would silently cut the name short.
    if (part.native().find('\0') != std::string::npos) return MemberWrite::cannot_create;
    components.push_back(part.native());
  }
  if (components.empty()) return MemberWrite::cannot_create;
  const std::string file_name = components.back();
  components.pop_back();

  Descriptor folder(open_parent_folder(destination, components));
  if (folder.get() < 0) return MemberWrite::cannot_create;
  // A later member of the same name replaces the earlier file; removing the name first also
  // means a link (symbolic or hard) planted there is dropped instead of written through.
  if (::unlinkat(folder.get(), file_name.c_str(), 0) != 0 && errno != ENOENT) return MemberWrite::cannot_create;
  const mode_t mode = executable ? 0755 : 0644;
  Descriptor file(::openat(folder.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) return MemberWrite::cannot_create;
  if (::fchmod(file.get(), mode) != 0) return MemberWrite::write_failed;  // the umask must not change it
  if (!write_all(file.get(), data, size)) return MemberWrite::write_failed;
  if (::close(file.release()) != 0) return MemberWrite::write_failed;
  return MemberWrite::written;
}

}  // namespace orvale::platform
