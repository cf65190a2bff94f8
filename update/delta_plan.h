#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/file_list.h"

namespace orvale {

// One request of a delta update: a run of neighbouring members of the new archive, fetched as one
// range. Each member's bytes run from its local header to the next member's (or, for the archive's
// last member, as far as its local header and data can reach).
struct DeltaRequest {
  uint64_t first = 0;           // the first member's local header
  uint64_t last = 0;            // the last byte asked for, included
  std::vector<size_t> members;  // indices into the new list, in archive order
};

struct DeltaPlan {
  std::vector<DeltaRequest> requests;
  std::vector<std::string> removed;  // paths the installed build has and the new one does not
  uint64_t fetch_bytes = 0;          // what the requests ask for together
  uint64_t changed_members = 0;      // members fetched
};

// The most bytes of one merged request: neighbours are joined only up to here, so that a run of
// changed members never holds more than this in memory at once (a single larger member is one
// request of its own).
inline constexpr uint64_t delta_request_limit = uint64_t{2} << 20;

// Past this share of the archive (in per cent) a delta update saves too little for its many
// requests: the whole archive is fetched instead.
inline constexpr uint64_t delta_share_limit_percent = 70;

// The members of `next` that are new or whose bytes changed since `installed` (by path and
// SHA-256, or their mode), grouped into requests, and the files `installed` has that `next` no
// longer lists (those the game writes itself stay the player's). A pure function of the two lists.
DeltaPlan plan_delta(const FileList& installed, const FileList& next);
// The same, with the members at `also` (indices into `next`) fetched whether they changed or not:
// files the installed list has but the disk lacks.
DeltaPlan plan_delta(const FileList& installed, const FileList& next, const std::vector<size_t>& also);

// Requests for the members of `next` at `members` (indices, in any order), as plan_delta groups
// them; nothing to remove. A repair fetches the damaged files this way.
DeltaPlan plan_members(const FileList& next, std::vector<size_t> members);

// The reason a delta update is not worth it, as the log line's end ("74 % of the archive
// changed"), or nothing when it is.
std::optional<std::string> delta_too_large(const DeltaPlan& plan, uint64_t archive_bytes);

}  // namespace orvale
