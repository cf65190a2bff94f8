// A delta update's fetch against the loopback nginx and the odd-answer server: exactly the changed
// members arrive, checked, in a fresh staging folder; a server that ignores ranges leaves it to the
// whole archive; every other lie fails with its sentence and leaves nothing staged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/fetch_cancel.h"
#include "support/shared_server.h"
#include "support/tree_snapshot.h"
#include "update/delta_fetch.h"
#include "update/delta_plan.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// A release archive of Python's zipfile (stored and deflated members, two folders) and its file
// list as the writer's own directory gives it.
FileList make_release(const fs::path& work, const fs::path& archive) {
  // The script mixes contents and methods: members whose index divides by 3 hold random bytes, the
  // others repeated text, and those whose index divides by 4 are stored while the rest are
  // deflated. Indexes 0 to 11 go to data/a and 12 to 23 to data/b. Member 5 alone has mode 0755,
  // which a test below looks for. The fixed seed keeps the random contents the same from run to
  // run.
  write_file(work / "make.py", R"(import hashlib, random, sys, zipfile
random.seed(5)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(24):
        data = (b"text %d " % i) * (200 + 50 * i) if i % 3 else random.randbytes(3000 + 100 * i)
        method = zipfile.ZIP_STORED if i % 4 == 0 else zipfile.ZIP_DEFLATED
        info = zipfile.ZipInfo("data/%s/f%02d.bin" % ("a" if i < 12 else "b", i))
        info.external_attr = (0o100755 if i == 5 else 0o100644) << 16
        z.writestr(info, data, compress_type=method)
z = zipfile.ZipFile(sys.argv[1])
for info in z.infolist():
    print(info.filename, info.compress_type, info.header_offset, info.compress_size, info.file_size, info.CRC,
          info.external_attr >> 16, hashlib.sha256(z.read(info)).hexdigest())
)");
  const fs::path listing = work / "list.txt";
  // An ASSERT cannot be used in a function that returns a value, so a failed script is only noted
  // here; the fixture's check of the member count then stops the test.
  EXPECT_EQ(std::system(
                ("python3 " + quoted(work / "make.py") + " " + quoted(archive) + " > " + quoted(listing)).c_str()),
            0);
  FileList list;
  list.version = "1.1.0";
  list.archive_bytes = fs::file_size(archive);
  std::istringstream in(read_file(listing));
  FileListEntry e;
  // The fields are read in the order in which the script prints them, separated by white space, so
  // a member name must not contain a space. The mode is printed in decimal: 0100644 arrives as
  // 33188. Changing the order on one side needs the same change on the other.
  while (in >> e.path >> e.method >> e.header_offset >> e.compressed_size >> e.size >> e.crc32 >> e.mode >> e.sha256)
    list.files.push_back(e);
  return list;
}

// The installed build: the same list with some members changed since.
FileList installed_before(const FileList& next, const std::vector<size_t>& changed) {
  // A member counts as changed when its digest differs between the lists, so a digest that is not
  // the real one is enough to make the plan fetch it. The offsets and sizes stay those of the new
  // release.
  FileList before = next;
  before.version = "1.0.0";
  for (size_t i : changed) before.files[i].sha256 = std::string(64, '0');
  // This file is missing from the new list, so it belongs to what the plan removes and must not
  // add to the members fetched.
  before.files.push_back(FileListEntry{.path = "data/gone.bin", .sha256 = std::string(64, '1')});
  return before;
}

// What one fetch gave back: the reason goes with a fall-back to the whole archive and the message
// with a failure. The two counters are the progress values as they stood when the fetch returned.
struct Fetched {
  DeltaFetch outcome;
  std::string reason, message;
  WrittenList written;
  uint64_t done = 0, total = 0;
};

class DeltaFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    next = make_release(dir.path(), dir / "game-1.1.0.zip");
    // The tests use member indexes up to 23, so a short list must stop them here and not lead to
    // reads past its end.
    ASSERT_EQ(next.files.size(), 24u);
    // The server gets the same bytes the list was made from. The returned path is joined to a
    // plain or a misbehaving URL by each test, so one archive serves honest and dishonest answers
    // alike.
    path = serve("delta-game-1.1.0.zip", read_file(dir / "game-1.1.0.zip"));
  }

  // The run context refers to the atomics and does not copy them, so they have to live until
  // fetch_delta has returned; their last values are then copied into the result.
  Fetched fetch(const std::string& url, const FileList& list, const DeltaPlan& plan) {
    std::atomic<UpdaterState> state{UpdaterState::Downloading};
    std::atomic<RunStage> stage{RunStage::Downloading};
    std::atomic<uint64_t> done{0}, total{0};
    const UpdateRunContext run{.launcher_folder = dir / "launcher",
                               .cancel = cancel,
                               .progress = {.state = state, .stage = stage, .bytes_done = done, .bytes_total = total}};
    ManifestEntry entry;
    entry.version = list.version;
    entry.url = url;
    Fetched f;
    f.outcome = fetch_delta(run, entry, list, plan, staging, f.written, f.reason, f.message);
    f.done = done;
    f.total = total;
    return f;
  }

  TempDir dir;
  FileList next;
  std::string path;
  FetchCancel cancel;
  // Members are initialised in the order they are declared, so dir has to stay above this line.
  // The folder is named here but not created.
  fs::path staging = dir / "launcher" / "updates" / "staging-game";
  TestServer& server = shared_server();
};

TEST_F(DeltaFetchTest, OnlyTheChangedMembersArriveCheckedInAFreshStagingFolder) {
  // Two runs of neighbours, one member alone, and the archive's last member.
  const std::vector<size_t> changed = {2, 3, 4, 5, 9, 13, 14, 23};
  const DeltaPlan plan = plan_delta(installed_before(next, changed), next);
  // The file that exists only in the installed list must not be counted here; a wrong plan would
  // make the checks below meaningless.
  ASSERT_EQ(plan.changed_members, changed.size());
  // A file planted in the staging folder before the fetch shows that the folder is emptied first;
  // left in place, it would sit among the new release's files.
  write_file(staging / "left-over.bin", "from an earlier run");
  const Fetched f = fetch(server.http_url(path), next, plan);
  ASSERT_EQ(f.outcome, DeltaFetch::Staged) << f.message << f.reason;
  EXPECT_EQ(f.written.size(), changed.size());
  EXPECT_FALSE(fs::exists(staging / "left-over.bin"));
  const std::string archive = read_file(dir / "game-1.1.0.zip");
  for (size_t i : changed) {
    fs::path relative;
    // The path in the list is text; list_path turns it into a relative path and reports whether it
    // could, so the result is used only after that check.
    ASSERT_TRUE(list_path(next.files[i].path, relative));
    EXPECT_TRUE(fs::exists(staging / relative)) << relative;
  }
  // Members 4 and 5 lie side by side in one request yet get different permissions, so the mode is
  // taken per member from the list.
  EXPECT_EQ(test::file_mode(staging / "data" / "a" / "f05.bin"), 0755u) << "the listed mode";
  EXPECT_EQ(test::file_mode(staging / "data" / "a" / "f04.bin"), 0644u);
  EXPECT_EQ(f.total, plan.fetch_bytes);
  EXPECT_EQ(f.done, plan.fetch_bytes) << "the progress counts the bytes fetched";
  // This keeps the test honest about its purpose: the eight members must cost less than half of
  // the archive.
  EXPECT_LT(plan.fetch_bytes, archive.size() / 2);

  // One request per run of neighbours; all but the first guarded by the first answer's ETag.
  access_log_with(path + "|");
  // A log line starts with the path and the status and ends with the guard. An ETag ends in a
  // quote, so a quote as the last character marks a guarded request. Members 2 to 5, 9, 13 to 14
  // and 23 make four requests, of which three are guarded.
  std::istringstream log(read_file(server.ranges_log()));
  int ranged = 0, guarded = 0;
  for (std::string line; std::getline(log, line);) {
    // The match is tied to the start of the line, which leaves out other paths and answers other
    // than 206.
    if (line.rfind(path + "|206|", 0) != 0) continue;
    ++ranged;
    guarded += line.back() == '"';
  }
  EXPECT_EQ(ranged, static_cast<int>(plan.requests.size()));
  EXPECT_EQ(guarded, ranged - 1);
}

TEST_F(DeltaFetchTest, AServerThatLiesFailsWithItsSentenceAndStagesNothing) {
  const DeltaPlan plan = plan_delta(installed_before(next, {1, 2, 7, 20}), next);
  // Both lists describe the real archive except for one member: number 7 gets a digest its bytes
  // do not have, and number 20 an offset beyond the end. The remaining chosen members are sound,
  // so the checks below also show that nothing of them stays behind.
  FileList wrong_digest = next, past_the_end = next;
  wrong_digest.files[7].sha256 = std::string(64, 'e');
  past_the_end.files[20].header_offset = next.archive_bytes + 100;
  struct Case {
    const char* name;
    std::string url;
    // The list is held by reference, so next and the two altered copies have to outlive the table.
    const FileList& list;
    DeltaFetch outcome;
    std::string said;  // the reason of a fall-back, else the message
  };
  // Ignoring ranges is the one case that falls back, since the whole archive can still be had from
  // such a server. The others end the fetch as failed, each with the sentence that fits its cause.
  const std::vector<Case> cases = {
      {"a server that ignores ranges", server.http_url("/no-ranges" + path), next, DeltaFetch::FallBack,
       "the server does not answer ranges"},
      {"another range than asked", server.odd_url("/wrong-range" + path), next, DeltaFetch::Failed,
       "The update server sent something unexpected."},
      {"the connection dropped in every answer", server.odd_url("/cut-range/40" + path), next, DeltaFetch::Failed,
       "The download was interrupted."},
      {"the archive replaced after the first answer", server.odd_url("/replaced-after-first" + path), next,
       DeltaFetch::Failed, "The update on the server changed while it was being downloaded. Try again."},
      {"a member that is not what the list says", server.http_url(path), wrong_digest, DeltaFetch::Failed,
       "The download was damaged. Try again."},
      {"a member past the end of the archive", server.http_url(path), past_the_end, DeltaFetch::Failed,
       "The update server answered with an error (416)."},
  };
  for (const Case& c : cases) {
    // Offsets and digests come from the case's own list, so the plan is worked out again for each.
    // The count below must stay the same, three requests for members 1 to 2, 7 and 20, so that the
    // cases differ in the lie and not in the shape of the fetch.
    const DeltaPlan case_plan = plan_delta(installed_before(c.list, {1, 2, 7, 20}), c.list);
    ASSERT_EQ(case_plan.requests.size(), plan.requests.size()) << c.name;
    const Fetched f = fetch(c.url, c.list, case_plan);
    EXPECT_EQ(f.outcome, c.outcome) << c.name;
    EXPECT_EQ(c.outcome == DeltaFetch::FallBack ? f.reason : f.message, c.said) << c.name;
    EXPECT_TRUE(f.written.empty()) << c.name;
    // The folder itself has to be gone, not just empty; that also gives the next case a clean
    // start.
    EXPECT_FALSE(fs::exists(staging)) << c.name;
  }
}

}  // namespace
}  // namespace orvale::test
