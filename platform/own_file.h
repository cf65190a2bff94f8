#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace orvale::platform {

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using OwnFile = std::unique_ptr<std::FILE, CloseStream>;

// For open_own_file: keep all of a file that is there.
inline constexpr uint64_t keep_whole_file = UINT64_MAX;

// Opens one of the files the launcher keeps in its updates folder (the log, downloads, their
// resume notes, the next installed-version file, the install journal) for writing at its end, as a
// stdio stream: binary, or with the platform's line ends when `text`. Whatever was planted at the
// name cannot redirect the write: a symbolic link or a second name of another file (a hard link) is
// removed and a new file made in its place, so a link's target is never written, cut short nor
// replaced; a FIFO, a socket or a folder there fails the open. Of a file that is there, the first
// `keep` bytes stay and the rest is cut off. Null on failure, with the system's error number (errno
// / GetLastError) in `error`.
OwnFile open_own_file(const std::filesystem::path& path, uint64_t keep, int& error, bool text = false);

}  // namespace orvale::platform
