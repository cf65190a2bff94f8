#include "update/download.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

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
// A note's two lines are far shorter; whatever else a file planted at its name holds is not read.
constexpr size_t note_read_limit = 16384;
constexpr size_t note_source_limit = 8192;
// The pauses before the second, third and fourth attempt.
constexpr std::array<std::chrono::milliseconds, retry_count> retry_pauses = {1000ms, 4000ms, 15000ms};

// What the note beside a partial file says about it: the validator of the answer its bytes came
// from, for If-Range, and that answer's address.
struct Note {
  std::string validator;
  std::string source;
};

Note read_note(const fs::path& archive) {
  std::ifstream in(resume_note_path(archive), std::ios::binary);
  std::string text(note_read_limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return {validator_in_note(text), source_in_note(text)};
}

void write_note(const fs::path& archive, const std::string& validator, const std::string& source) {
  int error = 0;
  if (platform::OwnFile out = platform::open_own_file(resume_note_path(archive), 0, error))
    std::fputs(resume_note_text(validator, source).c_str(), out.get());
}

uint64_t size_on_disk(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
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

// One address the archive may come from, and what this run has learnt of it.
struct Source {
  std::string url;
  bool dead = false;           // it failed in a way that asking again would not mend
  bool tried = false;          // it failed passingly in this round
  bool started_over = false;   // a partial file it could not continue was dropped (once)
  bool fetched_whole = false;  // a continued file that failed its check was fetched whole (once)
};

// The entry's url, then its mirrors; the address the partial file came from goes first, so that a
// resumed download keeps its mirror while it answers.
std::vector<Source> sources_of(const ManifestEntry& entry, const std::string& partial_from) {
  std::vector<Source> sources;
  sources.push_back({entry.url});
  for (const std::string& mirror : entry.mirrors) sources.push_back({mirror});
  auto first = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.url == partial_from; });
  if (first != sources.end()) std::rotate(sources.begin(), first, first + 1);
  return sources;
}

// One request for what the archive lacks after its first `have` bytes, fed to `digest` as they
// arrive. Another address than the one the bytes came from continues them only when the note's
// validator is its answer's too (If-Range); without a validator it sends the archive whole.
bool fetch_rest(const UpdateRunContext& run, const ManifestEntry& entry, const std::string& url,
                const fs::path& archive, uint64_t have, uint64_t limit, platform::Sha256& digest, FetchReport& report,
                std::string& message) {
  const Note note = have > 0 ? read_note(archive) : Note{};
  const bool continued = have > 0 &&
                         ((note.source.empty() ? entry.url : note.source) == url || !note.validator.empty());
  FetchRequest request;
  request.url = url;
  request.file = &archive;
  request.bytes_done = &run.progress.bytes_done;
  request.bytes_total = &run.progress.bytes_total;
  request.resume_from = continued ? have : 0;
  request.if_range = continued ? note.validator : std::string();
  request.size_limit = limit;
  request.cancel = &run.cancel;
  request.digest = &digest;
  request.on_validator = [&](const std::string& validator) { write_note(archive, validator, url); };
  std::string space_message;
  request.accept_length = [&](uint64_t coming) {
    return entry.bytes || fits_on_disk(run, archive.parent_path(), coming, space_message);
  };
  if (continued) {
    run.log("resuming download at " + std::to_string(have) + " bytes");
    run.progress.bytes_done = have;
  } else if (have > 0) {
    run.log("the partial download came from another mirror without a validator: fetching it whole");
    run.progress.bytes_done = 0;
  }
  if (HttpFetch(request, report, message)) return true;
  if (report.failure == FetchFailure::Refused) message = space_message;
  return false;
}

// Where the download goes after an attempt at one address.
enum class Verdict {
  Verified,   // the archive is complete and its digest matches
  Stop,       // no other address mends it: cancelled, the disk, the space
  SameAgain,  // the address answered and broke off: it is asked again after a pause
  Next,       // no answer or a 5xx: the next address now, this one again in a later round
  NextDead,   // an error, a wrong size or digest, an untrusted server: never this address again
};

Verdict after_failure(const UpdateRunContext& run, const FetchReport& report, const fs::path& archive) {
  switch (report.failure) {
    case FetchFailure::CannotStart:
    case FetchFailure::CannotOpen:
    case FetchFailure::Refused: return Verdict::Stop;
    case FetchFailure::CannotWrite:
      // It must not stay: it fills the disk a later run needs.
      remove_archive(archive);
      return Verdict::Stop;
    case FetchFailure::Cancelled:
      run.log("download stopped at " + std::to_string(size_on_disk(archive)) + " bytes");
      return Verdict::Stop;
    case FetchFailure::TooLarge:
      // Not the archive.
      remove_archive(archive);
      return Verdict::NextDead;
    case FetchFailure::Interrupted: return Verdict::SameAgain;
    case FetchFailure::Unreachable: return Verdict::Next;
    case FetchFailure::Status: return report.status >= 500 && report.status <= 599 ? Verdict::Next : Verdict::NextDead;
    default: return Verdict::NextDead;
  }
}

// After a file that failed its check, before the next request.
void back_to_downloading(const UpdateRunContext& run) {
  if (run.progress.state != UpdaterState::Installing) return;
  run.progress.stage = RunStage::Downloading;
  run.progress.state = UpdaterState::Downloading;
  run.progress.bytes_done = 0;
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
  run.progress.stage = RunStage::Checking;
  run.progress.state = UpdaterState::Installing;
  platform::delete_file(resume_note_path(archive));
  return true;
}

// The fetched file against the manifest: its size, when it gives one, then its digest. A mismatch
// deletes it.
bool matches_entry(const UpdateRunContext& run, const ManifestEntry& entry, const std::string& url,
                   const fs::path& archive, platform::Sha256& digest) {
  run.progress.stage = RunStage::Checking;
  run.progress.state = UpdaterState::Installing;
  const uint64_t size = size_on_disk(archive);
  if (entry.bytes && size != entry.bytes) {
    run.log("download from " + url + " has " + std::to_string(size) + " bytes, not " + std::to_string(entry.bytes));
  } else if (const std::string got = digest.finish(); got != entry.sha256) {
    run.log("sha256 mismatch: got " + got + ", want " + entry.sha256);
  } else {
    platform::delete_file(resume_note_path(archive));
    return true;
  }
  remove_archive(archive);
  return false;
}

// Requests from one address until the archive is verified or the address fails. A partial file it
// cannot continue (416, or a 206 elsewhere than asked) is dropped and fetched whole once; so is a
// continued file that fails its check, as it may hold the start of another upload.
Verdict fetch_from(const UpdateRunContext& run, const ManifestEntry& entry, const fs::path& archive, Source& source,
                   std::string& message) {
  const uint64_t limit = entry.bytes ? entry.bytes : size_ceiling;
  for (;;) {
    platform::Sha256 digest;
    const uint64_t have = usable_part(archive, limit, digest);
    if (entry.bytes && !fits_on_disk(run, archive.parent_path(), entry.bytes - have, message)) return Verdict::Stop;
    if (have > 0 && have == entry.bytes) {
      if (already_complete(run, entry, archive, digest)) return Verdict::Verified;
      continue;
    }

    FetchReport report;
    if (!fetch_rest(run, entry, source.url, archive, have, limit, digest, report, message)) {
      const bool range_refused = report.failure == FetchFailure::BadRange ||
                                 (report.failure == FetchFailure::Status && report.status == 416);
      if (range_refused && !source.started_over) {
        source.started_over = true;
        remove_archive(archive);
        continue;
      }
      return after_failure(run, report, archive);
    }
    if (matches_entry(run, entry, source.url, archive, digest)) return Verdict::Verified;
    message = update_messages::download_damaged;
    if (!report.resumed || source.fetched_whole) return Verdict::NextDead;
    source.fetched_whole = true;
    back_to_downloading(run);
  }
}

// The next address of this round after `current`, or none.
std::optional<size_t> next_source(const std::vector<Source>& sources, size_t current) {
  for (size_t i = current + 1; i < sources.size(); ++i)
    if (!sources[i].dead && !sources[i].tried) return i;
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds retry_pause(size_t index) {
#ifdef ORVALE_FAULT_INJECTION
  // Tests shorten the pauses: the value is the first pause in milliseconds, the others keep their ratio.
  if (const char* first = std::getenv("ORVALE_TEST_RETRY_PAUSE_MS"); first && *first)
    return retry_pauses[index] * std::atoll(first) / retry_pauses[0].count();
#endif
  return retry_pauses[index];
}

bool passing_failure(const FetchReport& report) {
  switch (report.failure) {
    case FetchFailure::Unreachable:
    case FetchFailure::Interrupted: return true;
    case FetchFailure::Status: return report.status >= 500 && report.status <= 599;
    default: return false;
  }
}

std::string validator_in_note(std::string_view note) {
  const std::string_view line = note.substr(0, note.find('\n'));
  return http::is_sendable_validator(line) ? std::string(line) : std::string();
}

std::string source_in_note(std::string_view note) {
  const size_t first_end = note.find('\n');
  if (first_end == std::string_view::npos) return {};
  const std::string_view rest = note.substr(first_end + 1);
  const std::string_view line = rest.substr(0, rest.find('\n'));
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7f) return {};
  return line.size() <= note_source_limit ? std::string(line) : std::string();
}

std::string resume_note_text(const std::string& validator, const std::string& source) {
  return validator + "\n" + source + "\n";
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
  std::vector<Source> sources = sources_of(entry, read_note(archive).source);
  size_t current = 0;
  size_t retries = 0;
  // The last address's failure; the message only when no address is left.
  std::string failure;
  const auto fail = [&](std::string sentence) {
    message = std::move(sentence);
    return false;
  };
  for (;;) {
    Source& source = sources[current];
    const Verdict verdict = fetch_from(run, entry, archive, source, failure);
    if (verdict == Verdict::Verified) return true;
    if (verdict == Verdict::Stop) return fail(failure);
    if (verdict == Verdict::NextDead) source.dead = true;
    if (verdict == Verdict::Next) source.tried = true;
    if (verdict != Verdict::SameAgain) {
      if (const std::optional<size_t> next = next_source(sources, current)) {
        current = *next;
        run.log("trying the next mirror: " + sources[current].url);
        back_to_downloading(run);
        continue;
      }
      // The round is over: what failed passingly is asked again, from the first address on.
      for (Source& s : sources) s.tried = false;
      const auto live = std::find_if(sources.begin(), sources.end(), [](const Source& s) { return !s.dead; });
      if (live == sources.end()) return fail(failure);
      current = static_cast<size_t>(live - sources.begin());
    }
    if (retries == retry_pauses.size()) return fail(failure);
    if (run.cancel.wait_for(retry_pause(retries))) return fail(fetch_messages::cancelled);
    ++retries;
    run.log("retrying download (attempt " + std::to_string(retries + 1) + ")");
    back_to_downloading(run);
  }
}

}  // namespace orvale
