#pragma once
#include <cstddef>
#include <cstdint>

namespace orvale {

// Little-endian reads over a byte range that never step outside it: a read past the end returns 0
// and marks the cursor failed, so a caller checks once after a group of reads.
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  bool ok() const { return ok_; }
  const uint8_t* here() const { return data_ + position_; }

  uint16_t u16() { return static_cast<uint16_t>(little_endian(2)); }
  uint32_t u32() { return static_cast<uint32_t>(little_endian(4)); }

  // Moves on by `count` bytes, or fails when fewer remain.
  void skip(uint64_t count) {
    if (count > remaining()) {
      ok_ = false;
      position_ = size_;
      return;
    }
    position_ += static_cast<size_t>(count);
  }

 private:
  uint64_t little_endian(int width) {
    if (remaining() < static_cast<size_t>(width)) {
      ok_ = false;
      position_ = size_;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
    position_ += static_cast<size_t>(width);
    return value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace orvale
