#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/archive_output.h"

namespace orvale::platform {

// What a `MemoryMemberWriter` wrote below one destination: every folder and file by its relative
// path (components joined by the platform's separator). The writers of one extraction share it.
struct MemoryFolder {
  struct Entry {
    bool folder = false;
    bool executable = false;
    std::string bytes;
  };
  std::mutex mutex;
  std::map<std::filesystem::path::string_type, Entry> entries;
};

// `MemberWriter`'s operations on a `MemoryFolder`, with the outcomes the disk writer has on Linux in
// a destination that holds only what its writers made: a component the file system cannot hold
// (longer than 255 bytes, or with a NUL) or a file where a folder is needed cannot be created, a
// folder at the file's own name is never replaced, and a file written over an earlier one takes its
// place only once complete. Tests and fuzzers drive the real reader with it, without the disk.
class MemoryMemberWriter {
 public:
  using Destination = MemoryFolder*;

  explicit MemoryMemberWriter(MemoryFolder* destination) : folder_(*destination) {}
  MemoryMemberWriter(const MemoryMemberWriter&) = delete;
  MemoryMemberWriter& operator=(const MemoryMemberWriter&) = delete;

  MemberWrite write(const std::filesystem::path& relative, const uint8_t* data, size_t size, bool executable);
  MemberWrite create_new(const std::filesystem::path& relative, const uint8_t* data, size_t size, bool executable);
  void remove(const std::filesystem::path& relative);

  MemberWrite open(const std::filesystem::path& relative, bool executable);
  bool append(const uint8_t* data, size_t size);
  MemberWrite finish();
  void abandon();

 private:
  MemberWrite open_file(const std::filesystem::path& relative, bool executable, bool replace);

  MemoryFolder& folder_;
  std::filesystem::path::string_type name_;  // of the open file
  bool executable_ = false;
  bool replacing_ = false;  // an earlier file sits at the name until `finish`
  std::string pending_;
};

}  // namespace orvale::platform
