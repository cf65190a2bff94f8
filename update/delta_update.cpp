#include "update/delta_update.h"

#include <fstream>
#include <iterator>

#include "core/launcher_paths.h"
#include "gamefiles/installed_version.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "platform/sha256.h"
#include "update/delta_fetch.h"
#include "update/delta_plan.h"
#include "update/file_swap.h"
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

// Members the folder should already hold but does not (a file deleted, or cut to another size):
// an update brings them back as it does changed ones. Files the game writes are its own business.
std::vector<size_t> missing_on_disk(const fs::path& launcher_folder, const FileList& next) {
  std::vector<size_t> missing;
  for (size_t i = 0; i < next.files.size(); ++i) {
    const FileListEntry& entry = next.files[i];
    fs::path relative;
    if (entry.game_writes || !list_path(entry.path, relative) ||
        reason_not_installed(relative.native(), true) != nullptr)
      continue;
    std::error_code ec;
    const uintmax_t size = fs::file_size(launcher_folder / relative, ec);
    if (ec || size != entry.size) missing.push_back(i);
  }
  return missing;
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

bool read_installed_list(const fs::path& launcher_folder, const std::string& version, FileList& list) {
  std::ifstream in(launcher_folder / in_updates_folder(installed_files_name), std::ios::binary);
  if (!in) return false;
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  return read_file_list(body, list, problem) && !version.empty() && list.version == version;
}

DeltaRun fetch_file_list(const UpdateRunContext& run, const ManifestEntry& entry, FileList& list,
                         std::string& message) {
  const FileListReference& reference = *entry.file_list;
  std::string body;
  FetchRequest request;
  request.url = reference.url;
  request.body = &body;
  request.size_limit = reference.bytes;
  request.cancel = &run.cancel;
  FetchReport report;
  std::string error;
  if (!HttpFetch(request, report, error)) {
    // A list that is not there, or a server out of reach, leaves the whole archive; one that is not
    // what the manifest says (longer, say) is refused like a wrong digest.
    const bool not_there = report.failure == FetchFailure::Status || report.failure == FetchFailure::Unreachable ||
                           report.failure == FetchFailure::Interrupted;
    if (!not_there) {
      message = error;
      return DeltaRun::Failed;
    }
    return not_possible(run, "the file list could not be fetched (" + error + ")");
  }
  platform::Sha256 digest;
  digest.add(body.data(), body.size());
  if (const std::string got = digest.finish(); got != reference.sha256) {
    run.log("file list sha256 mismatch: got " + got + ", want " + reference.sha256);
    message = update_messages::download_damaged;
    return DeltaRun::Failed;
  }
  std::string problem;
  if (!read_file_list(body, list, problem) || !describes_entry(list, entry)) {
    run.log("refusing game update: its file list is not usable (" +
            (problem.empty() ? std::string("another version or archive") : problem) + ")");
    message = update_messages::not_usable;
    return DeltaRun::Failed;
  }
  return DeltaRun::Staged;
}

DeltaRun stage_delta_update(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& staging,
                            DeltaStaged& staged, std::string& message) {
  if (!entry.file_list) return not_possible(run, "the release has no file list");
  // Fetched first: a whole-archive install keeps it too, for the next update.
  if (const DeltaRun got = fetch_file_list(run, entry, staged.next, message); got != DeltaRun::Staged) return got;
  staged.have_list = true;
  FileList installed;
  if (!read_installed_list(run.launcher_folder, read_installed_game_version(run.launcher_folder), installed))
    return not_possible(run, "no file list for the installed version");

  const DeltaPlan plan = plan_delta(installed, staged.next, missing_on_disk(run.launcher_folder, staged.next));
  const uint64_t archive_bytes = entry.bytes ? entry.bytes : staged.next.archive_bytes;
  if (const std::optional<std::string> why = delta_too_large(plan, archive_bytes)) return not_possible(run, *why);

  std::string reason;
  switch (fetch_delta(run, entry, staged.next, plan, staging, staged.written, reason, message)) {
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
