/*
 * Downloads the planned byte ranges of an archive and turns the members in them into staged,
 * digest-checked files. fetch_delta clears the staging folder, sends the first request alone, then
 * lets up to four threads take the rest from a shared index. Each thread cuts its answer into
 * members and unpacks them under a lock. The first failure recorded in DeltaJob stops the others
 * and decides the outcome; anything but Staged removes the folder and empties the list again.
 */
#include "update/delta_fetch.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/archive_messages.h"
#include "archive/zip_member.h"
#include "core/beside.h"
#include "core/native_string.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "platform/archive_output.h"
#include "platform/sha256.h"
#include "update/download.h"
#include "update/install_journal.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

// Requests in flight at once: enough to hide each one's round trip, few enough for a small server.
constexpr size_t parallel_requests = 4;

// What the requests share: the validator that guards them, the staging folder's writer, the first
// failure, and the counters.
class DeltaJob {
 public:
  DeltaJob(const UpdateRunContext& run, const ManifestEntry& entry, const FileList& next, const fs::path& staging,
           WrittenList& written, const std::string& validator)
      : run_(run), entry_(entry), next_(next), validator_(validator), writer_(staging), written_(written) {}

  // The first request alone: its answer says whether the server answers ranges, and its validator
  // guards the rest.
  bool fetch_first(const DeltaRequest& request) { return fetch(request, true); }

  void fetch_rest(const std::vector<DeltaRequest>& requests) {
    // Starts at 1, since fetch_first has had request 0. fetch_add hands each index to one thread,
    // and a recorded failure keeps the threads from taking more.
    std::atomic<size_t> next_index{1};
    auto work = [&] {
      for (size_t i; !stopped() && (i = next_index.fetch_add(1)) < requests.size();) fetch(requests[i], false);
    };
    std::vector<std::thread> helpers;
    // The calling thread works too, so helpers are at most one fewer than the requests left: three
    // requests start one helper, two start none.
    for (size_t i = 1; i < parallel_requests && i + 1 < requests.size(); ++i) {
      std::thread helper;
      // A helper that cannot start is no failure: the work() call below takes whatever is left.
      if (!start_thread(helper, work)) break;
      helpers.push_back(std::move(helper));
    }
    work();
    // The helpers use this call's locals by reference, so they must end before it returns.
    for (std::thread& helper : helpers) helper.join();
  }

  DeltaFetch outcome(std::string& reason, std::string& message) const {
    std::lock_guard lock(mutex_);
    reason = reason_;
    message = message_;
    return outcome_;
  }

 private:
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return outcome_ != DeltaFetch::Staged;
  }

  // Keeps the first failure only, so what the other threads meet while stopping cannot replace its
  // cause. Returning false lets callers end with `return stop(...)`.
  bool stop(DeltaFetch outcome, const std::string& why) {
    std::lock_guard lock(mutex_);
    if (outcome_ == DeltaFetch::Staged) {
      outcome_ = outcome;
      (outcome == DeltaFetch::FallBack ? reason_ : message_) = why;
    }
    return false;
  }

  // One request, tried again after a passing failure; its members staged.
  bool fetch(const DeltaRequest& request, bool first) {
    for (size_t attempt = 0;; ++attempt) {
      std::string body, error;
      FetchReport report;
      if (ask(request, body, report, error)) {
        if (first && validator_.empty()) validator_ = report.validator;
        return stage_members(request, body);
      }
      // Tested ahead of the retry rules: a whole answer is settled at once, never asked for again.
      if (report.failure == FetchFailure::NotRanged) return answered_whole(report);
      // `attempt` counts from 0, so a request is sent at most retry_count + 1 times. If another
      // thread has already stopped the job, stop() changes nothing and this only ends the loop.
      if (!passing_failure(report) || attempt == retry_count || stopped()) return stop(DeltaFetch::Failed, error);
      if (run_.cancel.wait_for(retry_pause(attempt))) return stop(DeltaFetch::Failed, fetch_messages::cancelled);
      run_.log("retrying bytes " + std::to_string(request.first) + "-" + std::to_string(request.last) +
               " of the archive (attempt " + std::to_string(attempt + 2) + ")");
    }
  }

  bool ask(const DeltaRequest& request, std::string& body, FetchReport& report, std::string& error) {
    // Counts this attempt's bytes alone: the run's counter is shared with the other threads, so a
    // failure must take back exactly what it added.
    std::atomic<uint64_t> counted{0};
    FetchRequest fetch;
    fetch.url = entry_.url;
    fetch.body = &body;
    fetch.exact_range = ByteRange{request.first, request.last};
    fetch.if_range = validator_;
    fetch.cancel = &run_.cancel;
    fetch.on_bytes = [&](size_t size) {
      counted += size;
      run_.progress.bytes_done += size;
    };
    if (HttpFetch(fetch, report, error)) return true;
    run_.progress.bytes_done -= counted;  // a later attempt brings them again
    return false;
  }

  // A 200 whose validator is not the one the requests are guarded by: the archive changed since
  // that answer. Otherwise (the first answer, or the same validator) the server ignores ranges.
  bool answered_whole(const FetchReport& report) {
    if (!validator_.empty() && report.validator != validator_) {
      run_.log("the archive changed between two requests: " + validator_ + " then " + report.validator);
      return stop(DeltaFetch::Failed, update_messages::archive_changed);
    }
    return stop(DeltaFetch::FallBack, "the server does not answer ranges");
  }

  bool stage_members(const DeltaRequest& request, const std::string& body) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    for (size_t k = 0; k < request.members.size(); ++k) {
      const FileListEntry& member = next_.files[request.members[k]];
      // Offsets in the list count from the archive's start, those in `body` from the request's.
      // With first = 1000 and members at 1000 and 1500, a body of 900 bytes is cut at 500. This
      // needs the request's members in archive order with no gap between them.
      const uint64_t from = member.header_offset - request.first;
      const uint64_t to = k + 1 < request.members.size()
                              ? next_.files[request.members[k + 1]].header_offset - request.first
                              : body.size();
      if (!stage_member(member, std::span(bytes + from, static_cast<size_t>(to - from)))) return false;
    }
    return true;
  }

  // The member unpacked straight into its staged file, hashed on the way: only a window of it is
  // ever in memory beside the fetched bytes.
  bool stage_member(const FileListEntry& member, std::span<const uint8_t> raw) {
    fs::path relative;
    if (!list_path(member.path, relative)) return stop(DeltaFetch::Failed, archive_messages::unsafe_name);
    struct Staged {
      platform::MemberWriter& writer;
      const fs::path& relative;
      bool executable;
      platform::MemberWrite opened = platform::MemberWrite::cannot_create;
      platform::Sha256 digest;
      void open() { opened = writer.open(relative, executable); }
    };
    // The threads share one writer and `written_`, so the lock covers the whole member: fetches
    // overlap, unpacking does not.
    std::lock_guard lock(write_mutex_);
    Staged staged{writer_, relative, (member.mode & 0111) != 0, platform::MemberWrite::cannot_create, {}};
    staged.open();
    MemberSink sink;
    sink.context = &staged;
    // Nothing is returned from here, so a failed write is kept in `opened`. Hashing goes on
    // regardless, so a disk error is not mistaken for a damaged download.
    sink.take = [](void* c, const uint8_t* data, size_t size) {
      Staged& s = *static_cast<Staged*>(c);
      s.digest.add(data, size);
      if (s.opened == platform::MemberWrite::written && !s.writer.append(data, size))
        s.opened = platform::MemberWrite::write_failed;
    };
    // Unpacking starts over from the member's first byte: the partial file and digest must go, or
    // the old bytes would precede the new.
    sink.restart = [](void* c) {
      Staged& s = *static_cast<Staged*>(c);
      if (s.opened == platform::MemberWrite::written) s.writer.abandon();
      s.digest.reset();
      s.open();
    };
    std::string message, detail;
    const ZipMemberFacts facts{member.path, member.method, member.compressed_size, member.size, member.crc32};
    const bool unpacked = unpack_member_streamed(raw, facts, sink, message, detail);
    const std::string got = staged.digest.finish();
    // The file is finished only if it unpacked whole with the right digest. finish() can fail too,
    // so its result goes into `opened` for the last test below.
    if (unpacked && got == member.sha256 && staged.opened == platform::MemberWrite::written)
      staged.opened = writer_.finish();
    else if (staged.opened == platform::MemberWrite::written)
      writer_.abandon();
    if (!unpacked) {
      run_.log("delta member " + member.path + ": " + detail);
      return stop(DeltaFetch::Failed, update_messages::download_damaged);
    }
    if (got != member.sha256) {
      run_.log("delta member " + member.path + ": sha256 mismatch: got " + got + ", want " + member.sha256);
      return stop(DeltaFetch::Failed, update_messages::download_damaged);
    }
    if (staged.opened != platform::MemberWrite::written) {
      run_.log("delta member " + member.path + ": could not be staged");
      return stop(DeltaFetch::Failed, staged.opened == platform::MemberWrite::write_failed
                                          ? archive_messages::cannot_write
                                          : archive_messages::cannot_create);
    }
    // Reached only after finish() succeeded, so the list names complete files only.
    written_.push_back(relative);
    return true;
  }

  const UpdateRunContext& run_;
  const ManifestEntry& entry_;
  const FileList& next_;
  std::string validator_;  // set by the first answer, read-only once the others start

  std::mutex write_mutex_;
  platform::MemberWriter writer_;
  WrittenList& written_;

  mutable std::mutex mutex_;
  DeltaFetch outcome_ = DeltaFetch::Staged;
  std::string reason_, message_;
};

}  // namespace

bool list_path(const std::string& path, fs::path& relative) {
  relative.clear();
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    fs::path part;
    // An empty part is refused, so "", "/a", "a/" and "a//b" all fail. On failure `relative` may
    // hold the parts read so far.
    if (!utf8_to_path(path.substr(start, slash - start), part) || part.empty()) return false;
    relative /= part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return stays_inside(relative);
}

DeltaFetch fetch_delta(const UpdateRunContext& run, const ManifestEntry& entry, const FileList& next,
                       const DeltaPlan& plan, const fs::path& staging, WrittenList& written, std::string& reason,
                       std::string& message, const std::string& validator) {
  std::error_code ec;
  fs::remove_all(staging, ec);
  written.clear();
  run.progress.bytes_total = plan.fetch_bytes;
  run.progress.bytes_done = 0;
  DeltaFetch outcome = DeltaFetch::Staged;
  {
    // The inner block destroys the job, and its writer with it, before the folder may be removed
    // below.
    DeltaJob job(run, entry, next, staging, written, validator);
    // A plan without requests sends nothing and counts as Staged, with an empty `written`.
    if (!plan.requests.empty() && job.fetch_first(plan.requests.front())) job.fetch_rest(plan.requests);
    outcome = job.outcome(reason, message);
  }
  if (outcome != DeltaFetch::Staged) {
    fs::remove_all(staging, ec);
    written.clear();
  }
  return outcome;
}

}  // namespace orvale
