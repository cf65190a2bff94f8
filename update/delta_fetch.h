#pragma once
#include <filesystem>
#include <string>

#include "archive/written_list.h"
#include "update/delta_plan.h"
#include "update/file_list.h"
#include "update/run_context.h"
#include "update/types.h"

namespace orvale {

enum class DeltaFetch {
  Staged,    // every planned member is in the staging folder, checked
  FallBack,  // the server does not answer ranges: `reason` says so for the log
  Failed,    // `message` says why; nothing is staged
};

// Fetches the members `plan` names from the entry's archive, a few requests at once, each an exact
// range (the first answer's validator guards the others with If-Range), unpacks each with the
// launcher's own reader, checks its size, CRC-32 and SHA-256 against `next`, and writes it below
// `staging` (made afresh), listing it in `written`. The run's byte counters show the bytes the
// requests ask for.
// `validator` is the archive's as an earlier answer gave it (empty when none came): it guards
// every request, else the first answer's guards the others.
DeltaFetch fetch_delta(const UpdateRunContext& run, const ManifestEntry& entry, const FileList& next,
                       const DeltaPlan& plan, const std::filesystem::path& staging, WrittenList& written,
                       std::string& reason, std::string& message, const std::string& validator = {});

// A list's '/'-separated path as a relative path of this system; false when it is not one.
bool list_path(const std::string& path, std::filesystem::path& relative);

}  // namespace orvale
