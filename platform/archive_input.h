#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orvale::platform {

// A downloaded archive opened for reading at absolute offsets (other processes may keep reading
// and writing it meanwhile). Each read is one positioned read of the system, so a member's local
// header and its data come in together, and reads never move a shared file position.
class ArchiveInput {
 public:
  explicit ArchiveInput(const std::filesystem::path& path);
  ~ArchiveInput();
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;

  bool is_open() const;
  bool size(uint64_t& out) const;
  // Reads up to `count` bytes at `offset`; returns how many were read, fewer only at the end of
  // the file or when reading failed.
  size_t read_at(uint64_t offset, uint8_t* into, size_t count) const;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

}  // namespace orvale::platform
