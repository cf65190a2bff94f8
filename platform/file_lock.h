#pragma once
#include <cstdint>
#include <filesystem>

namespace orvale::platform {

// An exclusive lock on a file that the operating system drops when the process ends, however it
// ends (flock / LockFileEx): a launcher killed while holding it never blocks the next one. Two
// locks taken in one process exclude each other as well. The file is created for its owner alone
// (0600; on Windows an access list of this user), since anyone who can open it can hold a lock on
// it; it is never deleted, except when a link was planted at its name. It is not passed on to
// started programs.
class FileLock {
 public:
  enum class Result { Acquired, Held, Failed };

  FileLock() = default;
  ~FileLock() { unlock(); }
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      unlock();
      handle_ = other.handle_;
      other.handle_ = -1;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Never waits: Held when another holder has it, Failed when the file cannot be opened.
  Result try_lock(const std::filesystem::path& file);
  void unlock();
  bool locked() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;
};

}  // namespace orvale::platform
