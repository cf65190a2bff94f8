// HttpFetch: everything about a GET that is the same on every platform. The platform's client
// (platform/http_transport.h) makes one request without following redirects and reports what
// happened; the rules for addresses, redirects, statuses, sizes, files and messages are here.
#include "net/http_fetch.h"

#include <algorithm>
#include <cstdio>

#include "log/log.h"
#include "net/fetch_messages.h"
#include "net/http_parse.h"
#include "platform/http_transport.h"
#include "platform/own_file.h"
#include "platform/sha256.h"

namespace orvale {

namespace {

using namespace fetch_messages;
using Clock = std::chrono::steady_clock;

constexpr int max_redirects = 10;

// --- addresses and redirects --------------------------------------------------------------------

platform::HttpAddress address_of(const http::Url& url) {
  return {url.secure, url.host, url.port, url.target, http::url_text(url)};
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect answer leads; nothing when its Location is no usable address, or when it
// would go down from https to plain http.
std::optional<http::Url> redirect_target(const http::Url& from, const http::ResponseHead& head) {
  std::optional<http::Url> to = http::resolve_location(from, head.location);
  if (to && from.secure && !to->secure) return std::nullopt;
  return to;
}

// --- the answer's head --------------------------------------------------------------------------

bool is_success(int status) { return status >= 200 && status <= 299; }

bool is_conditional(const FetchRequest& request) {
  return !request.if_none_match.empty() || !request.if_modified_since.empty();
}

bool is_not_modified(const FetchRequest& request, int status) { return status == 304 && is_conditional(request); }

// Most bytes the whole file or body may reach.
uint64_t body_limit(const FetchRequest& request) {
  if (request.exact_range) return request.exact_range->size();
  const uint64_t asked = request.size_limit ? request.size_limit : UINT64_MAX;
  return request.body ? std::min<uint64_t>(asked, memory_body_limit) : asked;
}

// What a successful head says about the body to come.
struct BodyPlan {
  bool resumed = false;  // a 206 answer that continues the file
  uint64_t base = 0;     // bytes of the file before this answer's body
  std::optional<uint64_t> total;
};

// The head's checks before any body byte is taken: a 206 answer must continue exactly where the
// file ends, and the whole length must fit the limit and the caller. `plan` says what was read,
// even of an answer that fails.
// An exact range takes only a 206 that names it; anything else would put other bytes where the
// caller expects these.
FetchFailure plan_exact_range(const ByteRange& asked, const http::ResponseHead& head) {
  if (head.status != 206) return FetchFailure::NotRanged;
  const std::optional<http::ContentRange>& got = head.content_range;
  if (!got || got->first != asked.first || got->last != asked.last) return FetchFailure::BadRange;
  if (head.content_length && *head.content_length != asked.size()) return FetchFailure::BadRange;
  return FetchFailure::None;
}

FetchFailure plan_body(const FetchRequest& request, const http::ResponseHead& head, BodyPlan& plan) {
  plan.total = head.content_length;
  if (request.exact_range) {
    plan.total = request.exact_range->size();
    return plan_exact_range(*request.exact_range, head);
  }
  if (head.status == 206) {
    if (request.resume_from == 0 || !request.file || !head.content_range ||
        head.content_range->first != request.resume_from)
      return FetchFailure::BadRange;
    plan.resumed = true;
    plan.base = request.resume_from;
    plan.total = head.content_range->complete;
    if (!plan.total && head.content_length) plan.total = plan.base + *head.content_length;
  }
  if (plan.total && *plan.total > body_limit(request)) return FetchFailure::TooLarge;
  if (plan.total && request.accept_length && !request.accept_length(*plan.total - std::min(*plan.total, plan.base)))
    return FetchFailure::Refused;
  return FetchFailure::None;
}

// The caller learns the whole length and the validator before the body.
void publish_head(const FetchRequest& request, const http::ResponseHead& head, const BodyPlan& plan) {
  if (request.bytes_total && plan.total) request.bytes_total->store(*plan.total);
  if (request.on_validator) request.on_validator(!head.etag.empty() ? head.etag : head.last_modified);
}

// --- the file -----------------------------------------------------------------------------------

// The file a download writes, started afresh or continued where it ends; every byte written also
// feeds the request's digest.
class DownloadFile {
 public:
  DownloadFile(const std::filesystem::path& path, platform::Sha256* digest) : path_(path), digest_(digest) {}

  // Creates the folders on the way. Continuing keeps the first `base` bytes (and cuts off whatever
  // follows them); starting afresh empties the file and the digest. Never through a link planted
  // at the name (platform/own_file.h).
  bool open(bool resume, uint64_t base) {
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    int error = 0;
    out_ = platform::open_own_file(path_, resume ? base : 0, error);
    if (!resume && digest_) digest_->reset();
    return out_ != nullptr;
  }

  bool is_open() const { return out_ != nullptr; }

  bool write(const char* data, size_t size) {
    if (std::fwrite(data, 1, size, out_.get()) != size || std::fflush(out_.get()) != 0) return false;
    if (digest_) digest_->add(data, size);
    return true;
  }

  // False when bytes written before did not reach the file.
  bool close() {
    if (!out_) return true;
    return std::fclose(out_.release()) == 0;
  }

 private:
  const std::filesystem::path& path_;
  platform::Sha256* digest_;
  platform::OwnFile out_;
};

// --- one request --------------------------------------------------------------------------------

// One hop: what the answer said and what became of its body.
struct Hop {
  Hop(const FetchRequest& r, FetchReport& rep, const http::Url& u) : request(r), report(rep), url(u) {}
  const FetchRequest& request;
  FetchReport& report;
  const http::Url& url;

  http::ResponseHead head;
  bool have_head = false;
  std::optional<http::Url> redirect;
  FetchFailure failure = FetchFailure::None;
  BodyPlan plan;
  uint64_t received = 0;  // this answer's body bytes
  std::optional<DownloadFile> file;

  bool stop_requested() const {
    return (request.cancel && request.cancel->fired()) || (request.deadline && Clock::now() >= *request.deadline);
  }

  bool fail(FetchFailure why) {
    failure = why;
    return false;
  }

  bool on_head(std::string_view block) {
    head = http::parse_response_head(block);
    have_head = true;
    if (is_followed_redirect(head.status)) {
      redirect = redirect_target(url, head);
      return false;
    }
    report.validator = !head.etag.empty() ? head.etag : head.last_modified;
    if (!is_success(head.status)) return false;
    const FetchFailure problem = plan_body(request, head, plan);
    report.resumed = plan.resumed;
    if (problem != FetchFailure::None) return fail(problem);
    publish_head(request, head, plan);
    // An exact range's size is known: one allocation, never a doubling that holds the old copy too.
    if (request.body && request.exact_range) request.body->reserve(request.body->size() + request.exact_range->size());
    return open_file();
  }

  // Only an answer that passed its head's checks gets a file.
  bool open_file() {
    if (!request.file) return true;
    file.emplace(*request.file, request.digest);
    if (!file->open(plan.resumed, plan.base)) return fail(FetchFailure::CannotOpen);
    if (request.bytes_done) request.bytes_done->store(plan.base);
    return true;
  }

  bool on_body(const char* data, size_t size) {
    if (failure != FetchFailure::None || redirect) return false;
    if (plan.base + received + size > body_limit(request) ||
        (head.content_length && received + size > *head.content_length))
      return fail(FetchFailure::TooLarge);
    if (request.body) request.body->append(data, size);
    if (file && file->is_open() && !file->write(data, size)) return fail(FetchFailure::CannotWrite);
    received += size;
    if (request.on_bytes) request.on_bytes(size);
    if (request.bytes_done) request.bytes_done->store(plan.base + received);
    return !stop_requested();
  }

  // After the request: a file whose last bytes did not reach the disk failed to be written.
  void close_file() {
    if (file && !file->close() && failure == FetchFailure::None) failure = FetchFailure::CannotWrite;
  }
};

platform::HttpRequest request_for(const FetchRequest& request, const http::Url& url, const Hop& hop) {
  platform::HttpRequest call;
  call.address = address_of(url);
  call.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  if (request.exact_range) {
    call.headers.push_back("Range: bytes=" + std::to_string(request.exact_range->first) + "-" +
                           std::to_string(request.exact_range->last));
    if (!request.if_range.empty()) call.headers.push_back("If-Range: " + request.if_range);
  } else if (request.resume_from > 0 && request.file) {
    call.headers.push_back("Range: bytes=" + std::to_string(request.resume_from) + "-");
    if (!request.if_range.empty()) call.headers.push_back("If-Range: " + request.if_range);
  }
  if (!request.if_none_match.empty()) call.headers.push_back("If-None-Match: " + request.if_none_match);
  if (!request.if_modified_since.empty()) call.headers.push_back("If-Modified-Since: " + request.if_modified_since);
  call.should_stop = [&hop] { return hop.stop_requested(); };
  if (request.deadline) call.deadline = *request.deadline;
  call.cancel = request.cancel;
  return call;
}

platform::HttpEvents events_for(Hop& hop) {
  platform::HttpEvents events;
  events.on_head = [&hop](std::string_view block) { return hop.on_head(block); };
  events.on_body = [&hop](const char* data, size_t size) { return hop.on_body(data, size); };
  return events;
}

// --- what became of it --------------------------------------------------------------------------

// Each check below is true when the fetch may go on; false when it failed, with `report` and
// `error` set.

bool failed(FetchReport& report, FetchFailure why, const char* sentence, std::string& error) {
  report.failure = why;
  error = sentence;
  return false;
}

void log_request_failure(const std::string& url, const platform::HttpOutcome& outcome) {
  const std::string code = std::string(platform::http_error_label) + " " + std::to_string(outcome.error_code);
  log_line("request failed for " + url + " (" + code + ")");
  // The client's own words say which certificate or which name was the trouble.
  if (!outcome.error_text.empty()) log_line(code + ": " + outcome.error_text);
}

bool not_cancelled(const FetchRequest& request, FetchReport& report, std::string& error) {
  return !(request.cancel && request.cancel->fired()) || failed(report, FetchFailure::Cancelled, cancelled, error);
}

// What the head's checks and the body's writing found.
bool answer_taken(const FetchRequest& request, const Hop& hop, FetchReport& report, std::string& error) {
  switch (hop.failure) {
    case FetchFailure::None: return true;
    case FetchFailure::CannotOpen: return failed(report, hop.failure, cannot_open, error);
    case FetchFailure::CannotWrite: return failed(report, hop.failure, cannot_write, error);
    case FetchFailure::TooLarge:
      log_line((request.body ? "answer too large for memory: " : "download larger than expected: ") + request.url +
               " (over " + std::to_string(body_limit(request)) + " bytes)");
      return failed(report, hop.failure, unexpected, error);
    case FetchFailure::BadRange:
      if (request.exact_range)
        log_line("range answer is not the range asked (bytes " + std::to_string(request.exact_range->first) + "-" +
                 std::to_string(request.exact_range->last) + "): " + request.url);
      else
        log_line("partial answer does not continue the download: " + request.url);
      return failed(report, hop.failure, unexpected, error);
    // The caller knows what a whole answer means here (no ranges, or a replaced file) and says so.
    case FetchFailure::NotRanged: return failed(report, hop.failure, unexpected, error);
    case FetchFailure::Refused: report.failure = hop.failure; return false;
    default: return true;
  }
}

bool answer_came(const FetchRequest& request, const Hop& hop, const platform::HttpOutcome& outcome, bool overdue,
                 FetchReport& report, std::string& error) {
  if (outcome.end == platform::HttpEnd::CannotStart)
    return failed(report, FetchFailure::CannotStart, cannot_start, error);
  if (hop.have_head) return true;
  if (overdue) {
    log_line("request failed for " + request.url + " (no answer in time)");
    return failed(report, FetchFailure::Unreachable, unreachable, error);
  }
  log_request_failure(request.url, outcome);
  if (!outcome.proxy.empty()) log_line("the request went through the proxy " + outcome.proxy);
  if (outcome.untrusted) return failed(report, FetchFailure::Untrusted, untrusted, error);
  if (outcome.insecure) return failed(report, FetchFailure::Insecure, insecure, error);
  return failed(report, FetchFailure::Unreachable, outcome.proxy.empty() ? unreachable : unreachable_through_proxy,
                error);
}

bool may_redirect_again(const FetchRequest& request, int hop_count, FetchReport& report, std::string& error) {
  if (hop_count < max_redirects) return true;
  platform::HttpOutcome too_many;
  too_many.error_code = platform::http_too_many_redirects;
  log_request_failure(request.url, too_many);
  return failed(report, FetchFailure::Unreachable, unreachable, error);
}

bool status_accepted(const FetchRequest& request, const Hop& hop, FetchReport& report, std::string& error) {
  const int status = hop.head.status;
  if (is_success(status)) return true;
  // A redirect that is not followed says why before its status is the failure.
  if (is_followed_redirect(status)) {
    const std::optional<http::Url> to = http::resolve_location(hop.url, hop.head.location);
    log_line(to ? "not following a redirect from https to plain http: " + http::url_text(*to)
                : "not following a redirect to no usable address");
  }
  error = "The update server answered with an error (" + std::to_string(status) + ").";
  log_line("HTTP " + std::to_string(status) + " for " + request.url);
  report.failure = FetchFailure::Status;
  return false;
}

bool body_whole(const FetchRequest& request, const Hop& hop, const platform::HttpOutcome& outcome, bool overdue,
                FetchReport& report, std::string& error) {
  const bool short_body = (hop.head.content_length && hop.received < *hop.head.content_length) ||
                          (request.exact_range && hop.received < request.exact_range->size());
  if (outcome.end == platform::HttpEnd::Complete && !short_body) return true;
  if (overdue) log_line("gave up on " + request.url + ": it took too long");
  return failed(report, FetchFailure::Interrupted, interrupted, error);
}

}  // namespace

bool HttpFetch(const FetchRequest& request, FetchReport& report, std::string& error) {
  report = FetchReport{};
  std::optional<http::Url> url = http::parse_url(request.url);
  if (!url) {
    log_line("bad url: " + request.url);
    return failed(report, FetchFailure::BadAddress, bad_address, error);
  }
  for (int hop_count = 0;; ++hop_count) {
    if (!not_cancelled(request, report, error)) return false;
    Hop hop(request, report, *url);
    const platform::HttpOutcome outcome = platform::http_get(request_for(request, *url, hop), events_for(hop));
    hop.close_file();
    report.status = hop.have_head ? hop.head.status : 0;
    report.etag = hop.head.entity_tag;
    report.last_modified = hop.head.last_modified;
    report.retry_after = hop.head.retry_after;
    if (!answer_taken(request, hop, report, error) || !not_cancelled(request, report, error)) return false;
    const bool overdue = request.deadline && Clock::now() >= *request.deadline;
    if (!answer_came(request, hop, outcome, overdue, report, error)) return false;
    if (!hop.redirect && is_not_modified(request, hop.head.status)) {
      report.not_modified = true;
      return true;
    }
    if (!hop.redirect)
      return status_accepted(request, hop, report, error) && body_whole(request, hop, outcome, overdue, report, error);
    if (!may_redirect_again(request, hop_count, report, error)) return false;
    url = std::move(hop.redirect);
  }
}

bool HttpFetch(const std::string& url, std::string* body, const std::filesystem::path* file,
               std::atomic<uint64_t>* bytes_done, std::atomic<uint64_t>* bytes_total, std::string& error) {
  FetchRequest request;
  request.url = url;
  request.body = body;
  request.file = file;
  request.bytes_done = bytes_done;
  request.bytes_total = bytes_total;
  FetchReport report;
  return HttpFetch(request, report, error);
}

}  // namespace orvale
