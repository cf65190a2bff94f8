#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orvale::platform {

// Memory for a large buffer that the program fills itself, so it is never cleared first; in large
// pages where the system gives them on request, which spares most of the page faults.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  // At least one byte even for size 0; false when the memory cannot be had.
  bool allocate(size_t size);
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  void* mapping_ = nullptr;
  size_t mapped_size_ = 0;
};

// Reads the whole file into `into` with one read of its size (more only when the system hands
// out less); false when it cannot be opened or read, or holds more than `size_limit` bytes.
bool read_whole_file(const std::filesystem::path& path, uint64_t size_limit, LargeBuffer& into, size_t& size);

// Writes `size` bytes as the whole content of `path` (created or truncated), in one call of the
// system where it takes them all; 0 or the system's error number.
int write_whole_file(const std::filesystem::path& path, const uint8_t* data, size_t size);

}  // namespace orvale::platform
