// What a delta update fetches and removes, worked out from the installed list and the new one.
#include <gtest/gtest.h>

#include "update/delta_plan.h"

namespace orvale {
namespace {

// A member whose local header and data take `span` bytes from `offset`; its digest stands for
// its bytes.
FileListEntry member(std::string path, uint64_t offset, uint64_t span, std::string digest, uint32_t mode = 0100644) {
  FileListEntry entry;
  entry.path = std::move(path);
  entry.header_offset = offset;
  // A local header takes 30 bytes plus the name, and the data fills the rest: a span of 100 with
  // the name "b" leaves 69. The span must be at least 30 plus the name's length, or the unsigned
  // subtraction wraps. The length is read from entry.path because path has been moved from.
  entry.compressed_size = span - 30 - entry.path.size();
  entry.size = entry.compressed_size;
  // One character stands for the whole digest, so "b" against "B" is how a case says that a member
  // changed. An empty digest would throw here.
  entry.sha256 = std::string(64, digest.at(0));
  entry.mode = mode;
  return entry;
}

// Members of 100 bytes each, side by side; the archive ends 100 bytes after the last one unless a
// case says otherwise.
FileList release(std::vector<FileListEntry> files, uint64_t archive_bytes = 500) {
  FileList list;
  list.version = "1.1.0";
  list.archive_bytes = archive_bytes;
  // The files keep the order the case gives them, which need not be the order of their offsets.
  list.files = std::move(files);
  return list;
}

// A planned request with names in place of indexes, so that a case can be read and compared
// directly. As in an HTTP range, last is the final byte itself and not the one after it.
struct Request {
  uint64_t first, last;
  std::vector<std::string> members;
  bool operator==(const Request&) const = default;
};

// The indexes in a plan point into the new list's files, so next has to be the same list the plan
// was made from.
std::vector<Request> requests_of(const DeltaPlan& plan, const FileList& next) {
  std::vector<Request> result;
  for (const DeltaRequest& r : plan.requests) {
    Request request{r.first, r.last, {}};
    for (size_t index : r.members) request.members.push_back(next.files[index].path);
    result.push_back(request);
  }
  return result;
}

TEST(DeltaPlan, FetchesWhatChangedInRangesOfNeighboursAndRemovesWhatWentAway) {
  // Lower-case digests are the installed state; in the cases below an upper-case one marks changed
  // contents.
  const FileList installed = release({member("a", 0, 100, "a"), member("b", 100, 100, "b"), member("c", 200, 100, "c"),
                                      member("gone", 300, 100, "g")});
  struct Case {
    const char* name;
    FileList next;
    std::vector<Request> requests;
    std::vector<std::string> removed;
  };
  // A member's range ends just before the next member in the archive: b at 100 with c at 200 is
  // fetched as 100 to 199. When b and c both change they become one range, 100 to 299, although
  // the list names c first. In the fourth case b is unchanged between a and new, so their ranges
  // stay separate.
  const std::vector<Case> cases = {
      {"nothing changed",
       release({member("a", 0, 100, "a"), member("b", 100, 100, "b"), member("c", 200, 100, "c"),
                member("gone", 300, 100, "g")}),
       {},
       {}},
      {"one changed in the middle",
       release({member("a", 0, 100, "a"), member("b", 100, 100, "B"), member("c", 200, 100, "c"),
                member("gone", 300, 100, "g")}),
       {{100, 199, {"b"}}},
       {}},
      {"neighbours merged, listed in another order than the archive's",
       release({member("c", 200, 100, "C"), member("a", 0, 100, "a"), member("b", 100, 100, "B"),
                member("gone", 300, 100, "g")}),
       {{100, 299, {"b", "c"}}},
       {}},
      {"apart stay apart, a new one, one removed",
       release({member("a", 0, 100, "A"), member("b", 100, 100, "b"), member("new", 200, 100, "n")}, 300),
       {{0, 99, {"a"}}, {200, 299, {"new"}}},
       {"c", "gone"}},
      {"a mode change is a change",
       release({member("a", 0, 100, "a", 0100755), member("b", 100, 100, "b"), member("c", 200, 100, "c"),
                member("gone", 300, 100, "g")}),
       {{0, 99, {"a"}}},
       {}},
  };
  for (const Case& c : cases) {
    const DeltaPlan plan = plan_delta(installed, c.next);
    EXPECT_EQ(requests_of(plan, c.next), c.requests) << c.name;
    EXPECT_EQ(plan.removed, c.removed) << c.name;
    // The expected totals come from the expected ranges. Both ends are included, hence the + 1:
    // 100 to 299 is 200 bytes.
    uint64_t bytes = 0, members = 0;
    for (const Request& r : c.requests) {
      bytes += r.last - r.first + 1;
      members += r.members.size();
    }
    EXPECT_EQ(plan.fetch_bytes, bytes) << c.name;
    EXPECT_EQ(plan.changed_members, members) << c.name;
  }
}

// The list does not give the length of a local header's extra field. For other members the next
// offset sets the end, but the last one has no neighbour, so its range must allow for the largest
// possible header and then be cut to the archive's size.
TEST(DeltaPlan, TheLastMemberReachesAsFarAsItsHeaderCanButNotPastTheArchive) {
  const FileList installed = release({member("a", 0, 100, "a"), member("z", 100, 100, "z")});
  // Its extra field may be up to 65,535 bytes and a data descriptor may follow its data.
  const FileList large = release({member("a", 0, 100, "a"), member("z", 100, 100, "Z")}, 1 << 20);
  ASSERT_EQ(plan_delta(installed, large).requests.size(), 1u);
  // Offset 100, then 100 bytes of header, name and data, 65535 of extra field and 16 of data
  // descriptor, less one because the end is included: 65750.
  EXPECT_EQ(plan_delta(installed, large).requests[0].last, 100 + 100 + 65535 + 16 - 1);
  // With an archive of 300 bytes the same allowance would run far past its end, so the range stops
  // at byte 299.
  const FileList small = release({member("a", 0, 100, "a"), member("z", 100, 100, "Z")}, 300);
  EXPECT_EQ(plan_delta(installed, small).requests[0].last, 299u);
}

TEST(DeltaPlan, FilesTheGameWritesAreNeverRemoved) {
  FileList installed = release({member("a", 0, 100, "a"), member("save.dat", 100, 100, "s")});
  // The mark is set in the installed list, because the new list does not mention the file. Without
  // it, save.dat would be removed as a file that went away.
  installed.files[1].game_writes = true;
  EXPECT_TRUE(plan_delta(installed, release({member("a", 0, 100, "a")})).removed.empty());
}

TEST(DeltaPlan, MergedRequestsStopAtTheirLimitButOneLargeMemberIsOneRequest) {
  const uint64_t mib = 1 << 20, part = 768 << 10;  // three parts pass the limit, two do not
  // With nothing installed, all four members are new and lie next to each other, so the size limit
  // is the one thing that can part them.
  const FileList installed = release({});
  const FileList next = release({member("a", 0, part, "a"), member("b", part, part, "b"),
                                 member("c", 2 * part, part, "c"), member("big", 3 * part, 20 * mib, "d")},
                                3 * part + 20 * mib);
  // Parts a and b make 1.5 MiB together, and c would bring that to 2.25 MiB, so it starts a new
  // request. The 20 MiB member cannot join c, but it is not split either: a request holds whole
  // members, even one far over the limit.
  const std::vector<Request> expected = {{0, 2 * part - 1, {"a", "b"}},
                                         {2 * part, 3 * part - 1, {"c"}},
                                         {3 * part, 3 * part + 20 * mib - 1, {"big"}}};
  EXPECT_EQ(requests_of(plan_delta(installed, next), next), expected);
}

TEST(DeltaPlan, ChosenMembersAreGroupedAsChangedOnesAre) {
  const FileList list = release(
      {member("c", 200, 100, "c"), member("a", 0, 100, "a"), member("b", 100, 100, "b"), member("d", 300, 100, "d")});
  // Named twice and out of order, as a repair may find them.
  const DeltaPlan plan = plan_members(list, {3, 1, 0, 3});
  // The indexes 3, 1, 0 and 3 are d, a, c and d again. Sorted by offset, a stands alone because b
  // was not chosen, while c and d join. As the last member, d reaches to the end of the 500-byte
  // archive, which gives 100 + 300 = 400 bytes for three members, d being counted once.
  const std::vector<Request> expected = {{0, 99, {"a"}}, {200, 499, {"c", "d"}}};
  EXPECT_EQ(requests_of(plan, list), expected);
  EXPECT_EQ(plan.fetch_bytes, 400u);
  EXPECT_EQ(plan.changed_members, 3u);
  EXPECT_TRUE(plan.removed.empty());
}

// Exactly 70 per cent still counts as a delta; 701 of 1000 is already too much, though its text
// says 70 because the percentage is rounded down. An archive size of 0 means the size is unknown
// and has a reason of its own, which also avoids a division by zero.
TEST(DeltaPlan, PastSeventyPerCentOfTheArchiveTheWholeArchiveIsCheaper) {
  DeltaPlan plan;
  struct Case {
    uint64_t fetch, archive;
    std::optional<std::string> reason;
  };
  for (const Case& c : std::vector<Case>{{700, 1000, std::nullopt},
                                         {701, 1000, "70 % of the archive changed"},
                                         {740, 1000, "74 % of the archive changed"},
                                         {1000, 1000, "100 % of the archive changed"},
                                         {0, 1000, std::nullopt},
                                         {1, 0, "the size of the archive is not known"}}) {
    plan.fetch_bytes = c.fetch;
    EXPECT_EQ(delta_too_large(plan, c.archive), c.reason) << c.fetch << " of " << c.archive;
  }
}

}  // namespace
}  // namespace orvale
