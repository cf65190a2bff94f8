#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvale::platform {

enum class MemberWrite { written, cannot_create, write_failed };

// Writes unpacked files below one destination folder, which is created when missing. Each
// `relative` path has plain components only (no "." or ".."). No link inside the destination is
// ever followed: a folder on the way that is a link, or anything but a folder, makes the file
// impossible to create, and whatever sits at the file's own name (file or link) is replaced rather
// than written through. `executable` asks for an executable file where the platform has that notion.
//
// The folders of the last file stay open (or known to be plain folders), so the many files of one
// folder cost one creation each rather than a walk from the destination. One writer is used from
// one thread at a time.
class MemberWriter {
 public:
  explicit MemberWriter(const std::filesystem::path& destination);
  ~MemberWriter();
  MemberWriter(const MemberWriter&) = delete;
  MemberWriter& operator=(const MemberWriter&) = delete;

  // The whole file at once.
  MemberWrite write(const std::filesystem::path& relative, const uint8_t* data, size_t size, bool executable);

  // The file piece by piece: `open`, any number of `append`, then `finish` (which closes it) or
  // `abandon` (which closes and removes it). Only one file is open at a time.
  MemberWrite open(const std::filesystem::path& relative, bool executable);
  bool append(const uint8_t* data, size_t size);
  MemberWrite finish();
  void abandon();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orvale::platform
