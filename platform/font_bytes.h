#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace orvale::platform {

// A font file in memory. The bytes come from std::malloc and are never zero-filled first: fonts
// run to megabytes, and the GUI's atlas takes them over as they are (it frees them with free())
// where it would otherwise copy them.
class FontBytes {
 public:
  FontBytes() = default;
  // Room for `size` bytes, not yet written; empty when there is no memory for them.
  static FontBytes allocate(size_t size) {
    FontBytes bytes;
    bytes.bytes_.reset(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    if (bytes.bytes_) bytes.size_ = size;
    return bytes;
  }

  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Keeps the first `size` bytes: what was read of a file cut short while it was read.
  void shrink_to(size_t size) {
    if (size < size_) size_ = size;
  }
  // The caller frees them with std::free.
  uint8_t* release() {
    size_ = 0;
    return bytes_.release();
  }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
};

}  // namespace orvale::platform
