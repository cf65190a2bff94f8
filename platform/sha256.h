#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvale::platform {

// SHA-256 fed piece by piece, so a download is hashed as it arrives.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void reset();
  void add(const void* data, size_t size);
  // 64 lower-case hex characters; empty when any step failed. Reset before the next use.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool failed_ = false;
};

// Feeds the first `count` bytes of the file; false when it cannot be read that far.
bool add_file_prefix(Sha256& hash, const std::filesystem::path& path, uint64_t count);

// SHA-256 of a file as 64 lower-case hex characters, read in 64 KiB pieces; empty on any failure.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace orvale::platform
