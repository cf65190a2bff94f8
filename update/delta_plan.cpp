/*
 * Compares two file lists and groups the members to fetch into byte ranges of the new archive.
 * plan_delta picks the indices by path and hands them to plan_members, which puts them in archive
 * order, takes each member's end from its neighbour, and joins those that touch. delta_too_large
 * then weighs the plan's byte total against the archive.
 */
#include "update/delta_plan.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace orvale {

namespace {

// Where a member's bytes end in the archive (one past): the next member's local header, or for
// the last member its header, name, the largest extra field and a data descriptor, within the
// archive.
constexpr uint64_t local_header_size = 30;
// A ZIP local header states this length in 16 bits, so no extra field is longer; the last member's
// estimate allows for the most.
constexpr uint64_t largest_extra_field = 65535;
constexpr uint64_t data_descriptor_size = 16;

std::vector<uint64_t> member_ends(const FileList& list, const std::vector<size_t>& by_offset) {
  std::vector<uint64_t> ends(list.files.size());
  for (size_t k = 0; k < by_offset.size(); ++k) {
    const FileListEntry& entry = list.files[by_offset[k]];
    const uint64_t own_end = entry.header_offset + local_header_size + entry.path.size() + largest_extra_field +
                             entry.compressed_size + data_descriptor_size;
    uint64_t end = k + 1 < by_offset.size() ? list.files[by_offset[k + 1]].header_offset : own_end;
    if (k + 1 == by_offset.size() && list.archive_bytes > 0) end = std::min(end, list.archive_bytes);
    // At least one byte: entries sharing an offset, or an archive size at or below it, would
    // otherwise put a request's `last` before its `first`.
    ends[by_offset[k]] = std::max(end, entry.header_offset + 1);
  }
  return ends;
}

bool changed(const FileListEntry* before, const FileListEntry& now) {
  return !before || before->sha256 != now.sha256 || before->size != now.size || before->mode != now.mode;
}

}  // namespace

DeltaPlan plan_members(const FileList& next, std::vector<size_t> members) {
  std::vector<size_t> by_offset(next.files.size());
  std::iota(by_offset.begin(), by_offset.end(), size_t{0});
  auto earlier = [&](size_t a, size_t b) { return next.files[a].header_offset < next.files[b].header_offset; };
  std::sort(by_offset.begin(), by_offset.end(), earlier);
  const std::vector<uint64_t> ends = member_ends(next, by_offset);
  std::sort(members.begin(), members.end(), earlier);
  // A file that changed and is named in `also` comes in twice; the second copy would be fetched
  // and counted again.
  members.erase(std::unique(members.begin(), members.end()), members.end());

  DeltaPlan plan;
  for (size_t index : members) {
    const uint64_t first = next.files[index].header_offset;
    const uint64_t last = ends[index] - 1;
    DeltaRequest* open = plan.requests.empty() ? nullptr : &plan.requests.back();
    // Joined only if it starts right after the open request and the sum stays within the limit.
    // After 0-999, a member at 1000-1499 makes 0-1499; an unchanged member between two changed
    // ones leaves a gap and starts a new request.
    if (open && open->last + 1 == first && last - open->first < delta_request_limit) {
      open->last = last;
      open->members.push_back(index);
    } else {
      plan.requests.push_back({first, last, {index}});
    }
    plan.fetch_bytes += last - first + 1;
    ++plan.changed_members;
  }
  return plan;
}

DeltaPlan plan_delta(const FileList& installed, const FileList& next) { return plan_delta(installed, next, {}); }

DeltaPlan plan_delta(const FileList& installed, const FileList& next, const std::vector<size_t>& also) {
  std::unordered_map<std::string_view, const FileListEntry*> before;
  before.reserve(installed.files.size());
  for (const FileListEntry& entry : installed.files) before.emplace(entry.path, &entry);
  std::vector<size_t> wanted = also;
  for (size_t i = 0; i < next.files.size(); ++i) {
    const auto found = before.find(next.files[i].path);
    if (changed(found == before.end() ? nullptr : found->second, next.files[i])) wanted.push_back(i);
  }
  DeltaPlan plan = plan_members(next, std::move(wanted));

  std::unordered_set<std::string_view> kept;
  kept.reserve(next.files.size());
  for (const FileListEntry& entry : next.files) kept.insert(entry.path);
  for (const FileListEntry& entry : installed.files)
    if (!entry.game_writes && !kept.contains(entry.path)) plan.removed.push_back(entry.path);
  return plan;
}

std::optional<std::string> delta_too_large(const DeltaPlan& plan, uint64_t archive_bytes) {
  if (archive_bytes == 0) return "the size of the archive is not known";
  // Multiplying first keeps the test exact: 700 of 1000 bytes passes at 70 %, while 705 does not
  // and is reported as (70500 + 500) / 1000 = 71 %.
  if (plan.fetch_bytes * 100 <= archive_bytes * delta_share_limit_percent) return std::nullopt;
  const uint64_t percent = (plan.fetch_bytes * 100 + archive_bytes / 2) / archive_bytes;
  return std::to_string(percent) + " % of the archive changed";
}

}  // namespace orvale
