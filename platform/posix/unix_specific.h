#pragma once
#include <spawn.h>

#include <cstddef>
#include <filesystem>
#include <memory>

// The few calls in which the Unix systems differ, for the POSIX files of posix/ to build on. Each
// Unix back end (linux/) defines them, together with the services that are its own entirely
// (executable_path, running_processes, is_same_executable).
namespace orvale::platform {

// Renames within the volume and fails when `to` exists: 0, else errno.
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same by a second name and the removal of the first, for file systems without a renaming
// call that refuses to replace: a hard link fails when the name exists.
int rename_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes what waits to be written on the volume of the open file `fd` and waits for it: 0, else
// errno (also where the system cannot flush one volume alone).
int sync_volume(int fd);

// Advice that the kernel back the `size` bytes at `data` (aligned to 2 MiB) with large pages.
void advise_large_pages(void* data, size_t size);

// The process's umask without changing it (umask() can only be read by setting it, which would
// race with other threads creating files); -1 when the system does not say.
int current_umask();

// A spawned process starts in `working_folder` and gets only the standard streams: not the log
// file, sockets or anything else open here.
void start_in_folder_with_standard_streams(posix_spawn_file_actions_t& actions,
                                           const std::filesystem::path& working_folder);

// The shared library of libcurl, opened at the first request.
extern const char* const curl_library_name;

// How the window's GL context is made: the system's choice of GL interface for a first try, and
// whatever may be loaded ahead of SDL, from before SDL's video starts until the window has its
// context. A failed first try may be tried once more the default way.
class GlContextStart {
 public:
  GlContextStart();
  ~GlContextStart();
  GlContextStart(const GlContextStart&) = delete;
  GlContextStart& operator=(const GlContextStart&) = delete;

  // True when a failed first try was made a way of this system's own, so the default way remains.
  bool has_default_way_left() const;
  // After SDL's GL library is unloaded: the next try goes the default way.
  void take_default_way();
  // The window has its context.
  void finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orvale::platform
