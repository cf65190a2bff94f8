#include "support/read_only_folder.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvale::test {

namespace {

std::string failed(const char* what) { return std::string(what) + " failed: " + std::strerror(errno); }

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
  if (::geteuid() != 0) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    return;
  }
  // Root writes through any mode, but not through a read-only mount. The namespace keeps the mount
  // away from the machine and from every other process.
  if (::unshare(CLONE_NEWNS) != 0) {
    why_not_ = failed("unshare(CLONE_NEWNS)");
    return;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not_ = failed("making the mounts private");
    return;
  }
  const char* path = folder_.c_str();
  if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
    why_not_ = failed("bind mount");
    return;
  }
  mounted_ = true;
  if (::mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    why_not_ = failed("read-only remount");
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_) {
    ::umount2(folder_.c_str(), MNT_DETACH);
  } else if (::geteuid() != 0) {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
  }
}

}  // namespace orvale::test
