#include "update/download.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/launcher_paths.h"
#include "core/native_string.h"
#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "net/http_parse.h"
#include "platform/file_ops.h"
#include "platform/own_file.h"
#include "platform/sha256.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An archive of unknown size stops here: no game build comes near it, an endless answer would.
constexpr uint64_t size_ceiling = uint64_t{8} << 30;
// The pauses before the second, third and fourth attempt.
constexpr std::array<std::chrono::milliseconds, 3> retry_pauses = {1000ms, 4000ms, 15000ms};

std::chrono::milliseconds retry_pause(size_t index) {
#ifdef ORVALE_FAULT_INJECTION
  // Tests shorten the pauses: the value is the first pause in milliseconds, the others keep their ratio.
  if (const char* first = std::getenv("ORVALE_TEST_RETRY_PAUSE_MS"); first && *first)
    return retry_pauses[index] * std::atoll(first) / retry_pauses[0].count();
#endif
  return retry_pauses[index];
}

// The validator of the answer the partial file came from, for If-Range.
std::string read_note(const fs::path& archive) {
  std::ifstream in(resume_note_path(archive), std::ios::binary);
  return validator_in_note(std::string(std::istreambuf_iterator<char>(in), {}));
}

void write_note(const fs::path& archive, const std::string& validator) {
  if (validator.empty()) {
    platform::delete_file(resume_note_path(archive));
    return;
  }
  int error = 0;
  if (platform::OwnFile out = platform::open_own_file(resume_note_path(archive), 0, error))
    std::fprintf(out.get(), "%s\n", validator.c_str());
}

uint64_t size_on_disk(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

bool passing_failure(const FetchReport& report) {
  switch (report.failure) {
    case FetchFailure::Unreachable:
    case FetchFailure::Interrupted: return true;
    case FetchFailure::Status: return report.status >= 500 && report.status <= 599;
    default: return false;
  }
}

uint64_t megabytes_rounded_up(uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

// The download's remaining bytes must fit on the launcher's volume. False with the sentence.
bool fits_on_disk(const UpdateRunContext& run, const fs::path& updates, uint64_t needed, std::string& message) {
  std::error_code ec;
  const fs::space_info space = fs::space(updates, ec);
  if (ec || space.available >= needed) return true;  // an unknown answer does not block the update
  run.log("not enough disk space: the download needs " + std::to_string(needed) + " bytes, " +
          std::to_string(space.available) + " are free");
  message = update_messages::not_enough_space(megabytes_rounded_up(needed - space.available));
  return false;
}

struct Attempt {
  bool ok = false;
  bool resumed = false;  // some of the bytes came from an earlier answer
  std::string digest;
};

// What an earlier attempt or run left of the archive that can be continued: its length, its bytes
// fed to `digest`. A file longer than the limit or one that cannot be read is dropped.
uint64_t usable_part(const fs::path& archive, uint64_t limit, platform::Sha256& digest) {
  uint64_t have = size_on_disk(archive);
  if (have > limit) {
    remove_archive(archive);
    have = 0;
  }
  if (have > 0 && !platform::add_file_prefix(digest, archive, have)) {
    remove_archive(archive);
    digest.reset();
    have = 0;
  }
  if (have == 0) platform::delete_file(resume_note_path(archive));
  return have;
}

// One request for what the archive lacks after its first `have` bytes, fed to `digest` as they
// arrive.
bool fetch_rest(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& archive, uint64_t have,
                uint64_t limit, platform::Sha256& digest, FetchReport& report, std::string& message) {
  FetchRequest request;
  request.url = entry.url;
  request.file = &archive;
  request.bytes_done = &run.progress.bytes_done;
  request.bytes_total = &run.progress.bytes_total;
  request.resume_from = have;
  request.if_range = have > 0 ? read_note(archive) : std::string();
  request.size_limit = limit;
  request.cancel = &run.cancel;
  request.digest = &digest;
  request.on_validator = [&archive](const std::string& validator) { write_note(archive, validator); };
  std::string space_message;
  request.accept_length = [&](uint64_t coming) {
    return entry.bytes || fits_on_disk(run, archive.parent_path(), coming, space_message);
  };
  if (have > 0) {
    run.log("resuming download at " + std::to_string(have) + " bytes");
    run.progress.bytes_done = have;
  }
  if (HttpFetch(request, report, message)) return true;
  if (report.failure == FetchFailure::Refused) message = space_message;
  return false;
}

enum class AfterFailure { GiveUp, StartOver, TryAgain };

// What a failed request leaves to do: nothing, the whole archive once more without the partial
// file (once per download), or another request after a pause.
AfterFailure after_failure(const UpdateRunContext& run, const FetchReport& report, const fs::path& archive,
                           bool& started_over) {
  switch (report.failure) {
    case FetchFailure::Refused: return AfterFailure::GiveUp;
    case FetchFailure::TooLarge:
    case FetchFailure::CannotWrite:
      // Neither may stay: the first is not the archive, the second fills the disk a later run needs.
      remove_archive(archive);
      return AfterFailure::GiveUp;
    case FetchFailure::Cancelled:
      run.log("download stopped at " + std::to_string(size_on_disk(archive)) + " bytes");
      return AfterFailure::GiveUp;
    default: break;
  }
  const bool range_refused = report.failure == FetchFailure::BadRange ||
                             (report.failure == FetchFailure::Status && report.status == 416);
  if (range_refused && !started_over) {
    started_over = true;
    remove_archive(archive);
    return AfterFailure::StartOver;
  }
  return passing_failure(report) ? AfterFailure::TryAgain : AfterFailure::GiveUp;
}

// A complete file left by an earlier run (stopped before its install) needs no request; one whose
// digest does not match is dropped.
bool already_complete(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& archive,
                      platform::Sha256& digest) {
  if (digest.finish() != entry.sha256) {
    remove_archive(archive);
    return false;
  }
  run.log("the download is already complete");
  run.progress.bytes_total = entry.bytes;
  run.progress.bytes_done = entry.bytes;
  return true;
}

// Fetches until the archive is complete, a failure that is not passing, or the retries are used up.
Attempt fetch_archive(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& archive,
                      std::string& message) {
  const uint64_t limit = entry.bytes ? entry.bytes : size_ceiling;
  bool started_over = false;  // a partial file that could not be continued is dropped once
  size_t retries = 0;
  for (;;) {
    platform::Sha256 digest;
    const uint64_t have = usable_part(archive, limit, digest);
    if (entry.bytes && !fits_on_disk(run, archive.parent_path(), entry.bytes - have, message)) return {};

    if (have > 0 && have == entry.bytes) {
      if (already_complete(run, entry, archive, digest)) return {true, true, entry.sha256};
      continue;
    }

    FetchReport report;
    if (fetch_rest(run, entry, archive, have, limit, digest, report, message))
      return {true, report.resumed, digest.finish()};
    switch (after_failure(run, report, archive, started_over)) {
      case AfterFailure::GiveUp: return {};
      case AfterFailure::StartOver: continue;
      case AfterFailure::TryAgain: break;
    }
    if (retries == retry_pauses.size()) return {};
    if (run.cancel.wait_for(retry_pause(retries))) {
      message = fetch_messages::cancelled;
      return {};
    }
    ++retries;
    run.log("retrying download (attempt " + std::to_string(retries + 1) + ")");
  }
}

}  // namespace

std::string validator_in_note(std::string_view note) {
  const std::string_view line = note.substr(0, note.find('\n'));
  return http::is_sendable_validator(line) ? std::string(line) : std::string();
}

void remove_archive(const fs::path& archive) {
  platform::delete_file(archive);
  platform::delete_file(resume_note_path(archive));
}

void remove_other_archives(const fs::path& updates, const std::string& kind, const fs::path& keep) {
  std::error_code ec;
  const std::string prefix = kind + "-";
  const std::string keep_name = path_to_utf8(keep.filename());
  const std::string note_ending = std::string(archive_extension) + std::string(resume_note_suffix);
  for (fs::directory_iterator it(updates, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    const bool archive = name.size() > archive_extension.size() && name.ends_with(archive_extension);
    const bool note = name.size() > note_ending.size() && name.ends_with(note_ending);
    if (name.rfind(prefix, 0) != 0 || !(archive || note) || name.rfind(keep_name, 0) == 0) continue;
    if (it->is_regular_file(ec)) platform::delete_file(it->path());
  }
}

bool download_verified_archive(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& archive,
                               std::string& message) {
  for (bool second_try = false;; second_try = true) {
    const Attempt attempt = fetch_archive(run, entry, archive, message);
    if (!attempt.ok) return false;
    run.progress.stage = RunStage::Checking;
    run.progress.state = UpdaterState::Installing;
    if (attempt.digest == entry.sha256) {
      platform::delete_file(resume_note_path(archive));
      return true;
    }
    run.log("sha256 mismatch: got " + attempt.digest + ", want " + entry.sha256);
    remove_archive(archive);
    // A continued file may hold the start of another upload: once, the whole archive again.
    if (!attempt.resumed || second_try) {
      message = update_messages::download_damaged;
      return false;
    }
    run.progress.stage = RunStage::Downloading;
    run.progress.state = UpdaterState::Downloading;
    run.progress.bytes_done = 0;
  }
}

}  // namespace orvale
