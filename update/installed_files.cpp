/*
 * Fetches a game release's file list over HTTP, admits it only once its checksum, version, archive
 * size and names match the manifest and the unpacked archive, and reads back the list kept from
 * the last install. Listed names go through clean_name before they are compared or looked up, so
 * both sides are relative native paths. A rejected release list is logged and yields nothing,
 * while a failed read of the kept list hands its reason back in `problem`. No state is held
 * between calls.
 */
#include "update/installed_files.h"

#include <chrono>
#include <fstream>
#include <unordered_set>

#include "archive/member_names.h"
#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "log/log.h"
#include "net/http_fetch.h"
#include "platform/sha256.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

// A list names a few hundred bytes per file; a release of 65,535 files fits many times over.
constexpr uint64_t largest_file_list = 64ull << 20;

std::string sha256_of(std::string_view bytes) {
  platform::Sha256 hash;
  hash.add(bytes.data(), bytes.size());
  return hash.finish();
}

bool fetch_list_document(const UpdateRunContext& run, const FileListReference& reference, std::string& body) {
  FetchRequest request;
  request.url = reference.url;
  request.body = &body;
  // A reference with 0 bytes falls back to the general ceiling of 64 MiB. A body shorter than the
  // limit is not refused here; the checksum comparison in the caller catches it.
  request.size_limit = reference.bytes != 0 ? reference.bytes : largest_file_list;
  request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  request.cancel = &run.cancel;
  FetchReport report;
  std::string error;
  if (HttpFetch(request, report, error)) return true;
  run.log("file list not fetched: " + error);
  return false;
}

// The same files as the archive unpacked, each once: a list of another build would make every
// later verify report files that are fine.
bool lists_the_unpacked_files(const FileList& list, const WrittenList& written, std::string& problem) {
  // Sets, so entries that clean to the same name count once.
  std::unordered_set<NativeString> listed;
  for (const FileListEntry& entry : list.files) {
    fs::path relative;
    clean_name(entry.path, relative);
    listed.insert(relative.native());
  }
  std::unordered_set<NativeString> unpacked;
  for (size_t i = 0; i < written.size(); ++i) {
    const NativeString name(written.name(i));
    if (!listed.contains(name)) {
      problem = "the archive holds " + path_to_utf8(fs::path(name)) + ", which the list does not name";
      return false;
    }
    unpacked.insert(name);
  }
  // Every unpacked name was found in `listed` above, so equal sizes mean equal sets and the
  // subtraction cannot wrap: 5 listed and 3 unpacked names report 2.
  if (unpacked.size() != listed.size()) {
    problem = "the list names " + std::to_string(listed.size() - unpacked.size()) + " files the archive does not hold";
    return false;
  }
  return true;
}

}  // namespace

fs::path installed_files_path(const fs::path& launcher_folder) {
  return launcher_folder / in_updates_folder(installed_files_name);
}

fs::path staged_installed_files_path(const fs::path& launcher_folder) {
  return staged_file_path(installed_files_path(launcher_folder));
}

std::optional<ReleaseFileList> fetch_release_file_list(const UpdateRunContext& run, const ManifestEntry& entry,
                                                       uint64_t archive_bytes, const WrittenList& written) {
  if (!entry.file_list) {
    run.log("the game release has no file list");
    return std::nullopt;
  }
  ReleaseFileList fetched;
  if (!fetch_list_document(run, *entry.file_list, fetched.bytes)) return std::nullopt;
  std::string problem;
  // The order matters: the raw bytes are hashed before they are parsed, and the version and size
  // are compared only after read_file_list has filled the list. An empty `problem` at the end
  // means accepted, so a failing branch has to leave a reason there; the empty branch relies on
  // read_file_list for it.
  if (sha256_of(fetched.bytes) != entry.file_list->sha256) {
    problem = "its SHA-256 is not the one the manifest names";
  } else if (!read_file_list(fetched.bytes, fetched.list, problem)) {
  } else if (fetched.list.version != entry.version) {
    problem = "it is the list of game " + fetched.list.version + ", not " + entry.version;
  } else if (fetched.list.archive_bytes != archive_bytes) {
    problem = "it describes an archive of " + std::to_string(fetched.list.archive_bytes) + " bytes, not " +
              std::to_string(archive_bytes);
  } else {
    // The result can be dropped because both failing returns set `problem`.
    lists_the_unpacked_files(fetched.list, written, problem);
  }
  if (problem.empty()) {
    run.log("file list of game " + entry.version + ": " + std::to_string(fetched.list.files.size()) + " files");
    return fetched;
  }
  run.log("file list not used: " + problem);
  return std::nullopt;
}

std::unordered_set<NativeString> game_written_files_present(const fs::path& launcher_folder, const FileList& list) {
  std::unordered_set<NativeString> present;
  for (const FileListEntry& entry : list.files) {
    if (!entry.game_writes) continue;
    fs::path relative;
    clean_name(entry.path, relative);
    // With an error code the check does not throw; a file whose status cannot be determined counts
    // as absent.
    std::error_code ec;
    if (fs::exists(launcher_folder / relative, ec)) present.insert(relative.native());
  }
  return present;
}

bool read_installed_file_list(const fs::path& launcher_folder, FileList& list, std::string& problem,
                              const FileListVisitor& each) {
  const fs::path path = installed_files_path(launcher_folder);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    problem = "no list of the installed files is kept";
    return false;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text;
  // The stream was opened at its end, so the position is the size. A failed open gives -1, skips
  // the read and is caught by the stream test below, as is a read that comes up short. An empty
  // file passes that test and is reported separately.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
  }
  if (!in) {
    problem = "the list of the installed files cannot be read";
    return false;
  }
  if (text.empty()) {
    problem = "the game build installed last came without a list of its files";
    return false;
  }
  if (read_file_list(text, list, problem, each)) return true;
  problem = "the list of the installed files is damaged: " + problem;
  return false;
}

}  // namespace orvale
