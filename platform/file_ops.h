#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

// Each returns 0 on success, else the operating system's error number (errno / GetLastError).

// How log lines name the error numbers below.
#ifdef _WIN32
inline constexpr std::string_view error_number_label = "Win32 error";
inline constexpr int folder_in_the_way = 267;  // ERROR_DIRECTORY
#else
inline constexpr int folder_in_the_way = 21;  // EISDIR
inline constexpr std::string_view error_number_label = "errno";
#endif

// Renames within the volume and fails when `to` exists (moving a live file aside). A folder is
// never moved (EISDIR / ERROR_DIRECTORY).
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces whatever is at `to`; copies then deletes across volumes.
int move_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes one file (never a folder).
int delete_file(const std::filesystem::path& path);

// Makes `to` a second name of the file `from` (a hard link), so a backup costs no copy and the
// live name stays in place; fails when `to` exists.
int link_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True for the errors of link_file that only say this volume or file cannot have a second name
// (FAT, some network shares, a link limit): the caller then moves the file aside instead.
bool links_unsupported(int error);

// True when a replacing move failed because the target is the image of a running program, which
// Windows can rename but never replace. Never on Linux.
bool replace_refused_for_running_image(int error);

// True when `path` is this process's own executable on Windows, which can be renamed but never
// replaced or deleted while it runs, nor can a second name of it. Never on Linux.
bool is_own_running_image(const std::filesystem::path& path);

// True when both names lead to the same file (not following links).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Creates one folder; its parent must exist. 0 also when it already is a folder.
int create_folder(const std::filesystem::path& path);

// The launcher's and the game's executables must start whatever the archive said about them:
// read and execute for everyone, written by the owner. Nothing to do on Windows.
int make_executable(const std::filesystem::path& path);

// Writes `bytes` as the whole content of `path` (created or truncated) and waits until they and
// the file's name are on the disk.
int write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` to an existing file and waits until they are on the disk.
int append_durably(const std::filesystem::path& path, std::string_view bytes);

// True for the errors that say the volume is full.
bool is_disk_full(int error);

// True for the errors that say this process may not change the file or its folder (permissions,
// a read-only volume or file).
bool is_permission_denied(int error);

// Waits until the `count` files `file(0)` .. `file(count - 1)`, written before now, are on the
// disk: on Linux, for more than a few, the whole volume of the first file in one call; on
// Windows each file. The paths are asked for one at a time, never all held at once. 0, or the
// error of the first flush that failed (a link has no bytes of its own to flush).
int flush_files(size_t count, const std::function<std::filesystem::path(size_t)>& file);

// Writes what waits to be written on the volume of `path` to the disk, and waits for it, so that
// a flush there later has less left to do. False where the platform only flushes file by file
// (Windows): then it does nothing, and calling again is of no use.
bool write_back_volume(const std::filesystem::path& path);

// Waits until the names in `folder` (files moved in, renamed or made) are on the disk. On
// Windows a file system that cannot flush a folder leaves it to its own write-back: 0 then.
int flush_folder(const std::filesystem::path& folder);

// The same for the `count` folders `folder(0)` .. `folder(count - 1)`: on Linux, for more than a
// few, one call for each volume they are on. 0, or the error of the first that failed.
int flush_folders(size_t count, const std::function<std::filesystem::path(size_t)>& folder);

enum class PathKind { Absent, File, Folder, Unknown };

// What is at `path`, not following a link (a link is a File). Absent only for the answers that
// really mean "not there".
PathKind query_kind(const std::filesystem::path& path);

enum class Existence { Absent, Present, Unknown };

// Absent only for the answers that really mean "not there"; any other failed query is Unknown.
Existence query_existence(const std::filesystem::path& path);

enum class FileRead { Read, Missing, Failed };

// The whole file into `content`, sharing it with processes that have it open for reading and
// writing. Missing only when the file or its folder does not exist; any other failure, at the open
// or part-way through, is Failed with the error number in `error`, and `content` is then empty.
FileRead read_whole_file(const std::filesystem::path& path, std::string& content, int& error);

// Replaces `target` with `content` in one step: the bytes go to a new file of a fresh name beside
// it, created exclusively and never through a link, given `target`'s permissions (and, on Linux,
// its owner where the process may set it), flushed to the disk and moved over `target`. On failure
// `target` is untouched, the new file is gone, and `failed_step` names the step for the log.
int replace_file_contents(const std::filesystem::path& target, std::string_view content, std::string_view& failed_step);

#ifdef ORVALE_FAULT_INJECTION
// Test builds: read_whole_file fails with EIO once it has read `after_bytes` bytes of the next
// file it reads; a negative count switches it off.
void inject_read_failure(long long after_bytes);

// Test builds: the n-th call (1-based, counted from now) of move_no_replace / move_replace fails
// with `error` (EIO unless told). 0 switches it off.
void inject_move_failure(int move_no_replace_call, int move_replace_call, int error = 0);
#endif

}  // namespace orvale::platform
