#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvale::platform {

// `not_created` only from `create_new`: something already sits at the name, or the file could not
// be created; nothing was changed.
enum class MemberWrite { written, cannot_create, write_failed, not_created };

// Whether writers on several threads may create distinct names at once with the outcome of one
// writer creating them in order: not on Windows, where names that differ only in case are the same.
#ifdef _WIN32
inline constexpr bool member_writers_may_run_in_parallel = false;
#else
inline constexpr bool member_writers_may_run_in_parallel = true;
#endif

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
  using Destination = std::filesystem::path;

  explicit MemberWriter(const std::filesystem::path& destination);
  ~MemberWriter();
  MemberWriter(const MemberWriter&) = delete;
  MemberWriter& operator=(const MemberWriter&) = delete;

  // The whole file at once.
  MemberWrite write(const std::filesystem::path& relative, const uint8_t* data, size_t size, bool executable);
  // The same, but only where nothing sits at the name yet (else `not_created`).
  MemberWrite create_new(const std::filesystem::path& relative, const uint8_t* data, size_t size, bool executable);
  // Removes a file this writer created with `create_new`.
  void remove(const std::filesystem::path& relative);

  // The file piece by piece: `open`, any number of `append`, then `finish` (which closes it) or
  // `abandon` (which closes and removes it). Only one file is open at a time.
  MemberWrite open(const std::filesystem::path& relative, bool executable);
  bool append(const uint8_t* data, size_t size);
  MemberWrite finish();
  void abandon();

  struct State;

 private:
  MemberWrite open_file(const std::filesystem::path& relative, bool executable, bool replace);

  std::unique_ptr<State> state_;
};

}  // namespace orvale::platform
