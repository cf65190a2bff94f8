#include "update/delta_update.h"

#include <iterator>
#include <unordered_map>

#include "core/beside.h"
#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "platform/memory.h"
#include "platform/sha256.h"
#include "update/delta_fetch.h"
#include "update/delta_plan.h"
#include "update/file_swap.h"
#include "update/installed_files.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

DeltaRun not_possible(const UpdateRunContext& run, const std::string& why) {
  run.log("delta update not possible: " + why);
  return DeltaRun::NotPossible;
}

// The new list must describe the very archive the manifest names.
bool describes_entry(const FileList& list, const ManifestEntry& entry) {
  return list.version == entry.version && (entry.bytes == 0 || list.archive_bytes == entry.bytes);
}

// Files of the installed list the folder does not hold as listed (deleted, or cut to another
// size): an update brings them back as it does changed ones. Files the game writes are its own.
std::vector<std::string> missing_on_disk(const fs::path& launcher_folder, const FileList& installed) {
  // A look at each of thousands of files: a few threads share them, each keeping its own finds.
  constexpr size_t threads = 4;
  std::vector<std::vector<std::string>> found(threads);
  auto scan = [&](size_t part) {
    for (size_t i = part; i < installed.files.size(); i += threads) {
      const FileListEntry& entry = installed.files[i];
      fs::path relative;
      if (entry.game_writes || !list_path(entry.path, relative) ||
          reason_not_installed(relative.native(), true) != nullptr)
        continue;
      std::error_code ec;
      const uintmax_t size = fs::file_size(launcher_folder / relative, ec);
      if (ec || size != entry.size) found[part].push_back(entry.path);
    }
  };
  {
    std::vector<Beside> helpers(threads - 1);
    for (size_t part = 1; part < threads; ++part) helpers[part - 1].start([&scan, part] { scan(part); });
    scan(0);
  }
  std::vector<std::string> missing;
  for (std::vector<std::string>& part : found) missing.insert(missing.end(), part.begin(), part.end());
  return missing;
}

// Where the missing files are in the new list.
std::vector<size_t> indices_in(const FileList& next, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < next.files.size(); ++i) index.emplace(next.files[i].path, i);
  std::vector<size_t> found;
  for (const std::string& path : paths)
    if (auto it = index.find(path); it != index.end()) found.push_back(it->second);
  return found;
}

std::vector<fs::path> removals(const UpdateRunContext& run, const std::vector<std::string>& paths) {
  std::vector<fs::path> result;
  for (const std::string& path : paths) {
    fs::path relative;
    if (list_path(path, relative))
      result.push_back(relative);
    else
      run.log("not removing " + path + ": not a path of this system");
  }
  return result;
}

}  // namespace

namespace {

// The list of what the folder has installed, when it holds one for `version`.
bool read_installed_list(const fs::path& launcher_folder, const std::string& version, FileList& list) {
  std::string problem;
  return read_installed_file_list(launcher_folder, list, problem) && !version.empty() && list.version == version;
}

// The archive's end record, fetched alone: its count of members and where its directory lies must
// be the list's, or the list does not describe this archive (a member left out, or another
// upload). Its answer also says whether the server answers ranges, and gives the validator that
// guards the members' requests.
DeltaRun check_archive_end(const UpdateRunContext& run, const ManifestEntry& entry, const FileList& next,
                           std::string& validator, std::string& message) {
  constexpr uint64_t end_record_size = 22;
  if (next.archive_bytes < end_record_size) return not_possible(run, "the file list describes no archive");
  std::string body, error;
  FetchRequest request;
  request.url = entry.url;
  request.body = &body;
  request.exact_range = ByteRange{next.archive_bytes - end_record_size, next.archive_bytes - 1};
  request.cancel = &run.cancel;
  FetchReport report;
  if (!HttpFetch(request, report, error)) {
    if (report.failure == FetchFailure::Cancelled) {
      message = error;
      return DeltaRun::Failed;
    }
    if (report.failure == FetchFailure::NotRanged) return not_possible(run, "the server does not answer ranges");
    return not_possible(run, "the archive's end could not be fetched (" + error + ")");
  }
  const auto u16 = [&](size_t at) { return uint32_t(uint8_t(body[at])) | uint32_t(uint8_t(body[at + 1])) << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const bool is_end_record = u32(0) == 0x06054b50;
  const uint64_t entries = is_end_record ? u16(10) : 0, directory_size = u32(12), directory_at = u32(16);
  bool inside = is_end_record && directory_at + directory_size + end_record_size == next.archive_bytes;
  for (const FileListEntry& file : next.files) inside = inside && file.header_offset < directory_at;
  if (!inside || entries != next.files.size())
    return not_possible(run, "the file list does not describe the archive (" + std::to_string(next.files.size()) +
                                 " files listed, " + std::to_string(entries) + " in its directory)");
  validator = report.validator;
  return DeltaRun::Staged;
}

}  // namespace

DeltaRun fetch_file_list(const UpdateRunContext& run, const ManifestEntry& entry, FileList& list, std::string& body,
                         std::string& message) {
  const FileListReference& reference = *entry.file_list;
  FetchRequest request;
  request.url = reference.url;
  request.body = &body;
  request.size_limit = reference.bytes;
  request.cancel = &run.cancel;
  FetchReport report;
  std::string error;
  if (!HttpFetch(request, report, error)) {
    if (report.failure == FetchFailure::Cancelled) {
      message = error;
      return DeltaRun::Failed;
    }
    return not_possible(run, "the file list could not be fetched (" + error + ")");
  }
  // A list that is not the one the manifest vouches for is never used; the whole archive, which
  // its own digest guards, is.
  platform::Sha256 digest;
  digest.add(body.data(), body.size());
  if (const std::string got = digest.finish(); got != reference.sha256)
    return not_possible(run, "the file list is not the one the manifest names (sha256 " + got + ")");
  std::string problem;
  if (!read_file_list(body, list, problem)) return not_possible(run, "the file list is not usable (" + problem + ")");
  if (!describes_entry(list, entry)) return not_possible(run, "the file list describes another version or archive");
  return DeltaRun::Staged;
}

DeltaRun stage_delta_update(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& staging,
                            const std::vector<std::string>& refetch, DeltaStaged& staged, std::string& message) {
  if (!entry.file_list) return not_possible(run, "the release has no file list");
  DeltaPlan plan;
  {
    // The installed list first, then the new one while the folder is held against the installed:
    // one list's document in memory at a time. Only the plan outlives the installed list, so the
    // members have the memory.
    FileList installed;
    const bool have_installed = read_installed_list(run.launcher_folder,
                                                    read_installed_game_version(run.launcher_folder), installed);
    platform::return_free_memory();
    std::vector<std::string> missing;
    DeltaRun got;
    {
      Beside scanning([&] {
        if (have_installed) missing = missing_on_disk(run.launcher_folder, installed);
      });
      got = fetch_file_list(run, entry, staged.next, staged.list_bytes, message);
    }
    if (got != DeltaRun::Staged) return got;
    if (!have_installed) return not_possible(run, "no file list for the installed version");
    missing.insert(missing.end(), refetch.begin(), refetch.end());
    plan = plan_delta(installed, staged.next, indices_in(staged.next, missing));
  }
  // Reading the lists took many small blocks, the members take a few large ones.
  platform::return_free_memory();
  const uint64_t archive_bytes = entry.bytes ? entry.bytes : staged.next.archive_bytes;
  if (const std::optional<std::string> why = delta_too_large(plan, archive_bytes)) return not_possible(run, *why);

  std::string validator;
  if (const DeltaRun got = check_archive_end(run, entry, staged.next, validator, message); got != DeltaRun::Staged)
    return got;
  std::string reason;
  switch (fetch_delta(run, entry, staged.next, plan, staging, staged.written, reason, message, validator)) {
    case DeltaFetch::Staged: break;
    case DeltaFetch::FallBack: return not_possible(run, reason);
    case DeltaFetch::Failed: return DeltaRun::Failed;
  }
  staged.remove = removals(run, plan.removed);
  run.log("delta update: " + std::to_string(plan.changed_members) + " of " + std::to_string(staged.next.files.size()) +
          " files in " + std::to_string(plan.requests.size()) + " requests, " + std::to_string(plan.fetch_bytes) +
          " of " + std::to_string(archive_bytes) + " bytes (saved " + std::to_string(archive_bytes - plan.fetch_bytes) +
          "), " + std::to_string(staged.remove.size()) + " to remove");
  return DeltaRun::Staged;
}

}  // namespace orvale
