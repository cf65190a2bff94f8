#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "archive/written_list.h"
#include "update/file_list.h"
#include "update/run_context.h"
#include "update/types.h"

namespace orvale {

// What a delta update staged for the install: the changed and new members, the files to remove,
// and the new list to keep as the installed one.
struct DeltaStaged {
  WrittenList written;
  std::vector<std::filesystem::path> remove;
  FileList next;
  std::string list_bytes;  // `next` as the release published it, kept as the installed list
};

enum class DeltaRun {
  Staged,       // install `staged`
  NotPossible,  // logged why: the whole archive instead
  Failed,       // `message` says why; nothing changed
};

// A game update that fetches only what changed, when the release has a file list and the folder
// keeps the list of what it installed: the new list fetched and checked against the manifest's
// digest, the plan made from the two, the members fetched into `staging`. Each way it can end
// short of a delta update is one log line ("delta update not possible: ..."); what a finished
// fetch saved is another.
// `refetch` names files (as the lists do) to fetch whether they changed or not.
DeltaRun stage_delta_update(const UpdateRunContext& run, const ManifestEntry& entry,
                            const std::filesystem::path& staging, const std::vector<std::string>& refetch,
                            DeltaStaged& staged, std::string& message);

// The release's file list as the manifest names it, its digest checked. NotPossible (logged) when it
// cannot be had or is not the list the manifest vouches for; Failed only when the run was stopped.
DeltaRun fetch_file_list(const UpdateRunContext& run, const ManifestEntry& entry, FileList& list, std::string& message);

}  // namespace orvale
