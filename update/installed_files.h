#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/native_string.h"

#include "archive/written_list.h"
#include "update/file_list.h"
#include "update/run_context.h"
#include "update/types.h"

namespace orvale {

// The list of the game build installed last (updates/installed-files.json), and its next content
// beside it for the install to move in. An install without a list puts an empty file in its place,
// in the same all-or-nothing step as the files, so the list of an earlier build never outlives it.
std::filesystem::path installed_files_path(const std::filesystem::path& launcher_folder);
std::filesystem::path staged_installed_files_path(const std::filesystem::path& launcher_folder);

// A release's file list as fetched, checked and read.
struct ReleaseFileList {
  std::string bytes;  // the document as the release published it
  FileList list;
};

// The file list `entry` names, when it names one: fetched, its SHA-256 the manifest's, a list
// this launcher reads whole, and one that describes the archive installed (its version, its size
// and the files unpacked from it). Nothing, with a log line, when any of that fails: the install
// goes on without a list.
std::optional<ReleaseFileList> fetch_release_file_list(const UpdateRunContext& run, const ManifestEntry& entry,
                                                       uint64_t archive_bytes, const WrittenList& written);

// The files `list` marks as written by the game itself that exist in the launcher folder, as
// relative native paths.
std::unordered_set<NativeString> game_written_files_present(const std::filesystem::path& launcher_folder,
                                                            const FileList& list);

// The installed build's list; false with the reason (none kept, unreadable, not a list).
// `each`, when given, has each entry as it is read (see read_file_list).
bool read_installed_file_list(const std::filesystem::path& launcher_folder, FileList& list, std::string& problem,
                              const FileListVisitor& each = nullptr);

}  // namespace orvale
