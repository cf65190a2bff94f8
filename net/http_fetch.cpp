// HttpFetch: everything about a GET that is the same on every platform. The platform's client
// (platform/http_transport.h) makes one request without following redirects and reports what
// happened; the rules for addresses, redirects, statuses, sizes, files and messages are here.
#include "net/http_fetch.h"

#include <algorithm>
#include <fstream>

#include "log/log.h"
#include "net/fetch_messages.h"
#include "net/http_parse.h"
#include "platform/http_transport.h"
#include "platform/sha256.h"

namespace orvale {

namespace {

using namespace fetch_messages;
using Clock = std::chrono::steady_clock;

constexpr int max_redirects = 10;

bool followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
  uint64_t base = 0;      // bytes of the file before this answer's body
  uint64_t received = 0;  // this answer's body bytes
  std::ofstream out;

  bool stop_requested() const {
    return (request.cancel && request.cancel->fired()) || (request.deadline && Clock::now() >= *request.deadline);
  }

  bool fail(FetchFailure why) {
    failure = why;
    return false;
  }

  uint64_t limit() const {
    const uint64_t asked = request.size_limit ? request.size_limit : UINT64_MAX;
    return request.body ? std::min<uint64_t>(asked, memory_body_limit) : asked;
  }

  bool on_head(std::string_view block) {
    head = http::parse_response_head(block);
    have_head = true;
    if (followed_redirect(head.status)) {
      redirect = http::resolve_location(url, head.location);
      if (redirect && url.secure && !redirect->secure) redirect.reset();  // never down to plain http
      return false;
    }
    if (head.status < 200 || head.status > 299) return false;

    std::optional<uint64_t> total = head.content_length;
    if (head.status == 206) {
      // Only an answer that continues exactly where the file ends may be appended.
      if (request.resume_from == 0 || !request.file || !head.content_range ||
          head.content_range->first != request.resume_from)
        return fail(FetchFailure::BadRange);
      base = request.resume_from;
      report.resumed = true;
      total = head.content_range->complete;
      if (!total && head.content_length) total = base + *head.content_length;
    }
    if (total && *total > limit()) return fail(FetchFailure::TooLarge);
    if (total && request.accept_length && !request.accept_length(*total - std::min(*total, base)))
      return fail(FetchFailure::Refused);
    if (request.bytes_total && total) request.bytes_total->store(*total);
    if (request.on_validator) request.on_validator(!head.etag.empty() ? head.etag : head.last_modified);
    return open_file();
  }

  // Only an answer that passed its status check gets a file.
  bool open_file() {
    if (!request.file) return true;
    std::error_code ignored;
    std::filesystem::create_directories(request.file->parent_path(), ignored);
    if (report.resumed) {
      std::filesystem::resize_file(*request.file, base, ignored);
      out.open(*request.file, std::ios::binary | std::ios::app);
    } else {
      out.open(*request.file, std::ios::binary | std::ios::trunc);
      if (request.digest) request.digest->reset();
    }
    if (!out.is_open()) return fail(FetchFailure::CannotOpen);
    if (request.bytes_done) request.bytes_done->store(base);
    return true;
  }

  bool on_body(const char* data, size_t size) {
    if (failure != FetchFailure::None || redirect) return false;
    if (base + received + size > limit() || (head.content_length && received + size > *head.content_length))
      return fail(FetchFailure::TooLarge);
    if (request.body) request.body->append(data, size);
    if (out.is_open()) {
      if (!out.write(data, static_cast<std::streamsize>(size)) || !out.flush()) return fail(FetchFailure::CannotWrite);
      if (request.digest) request.digest->add(data, size);
    }
    received += size;
    if (request.bytes_done) request.bytes_done->store(base + received);
    return !stop_requested();
  }
};

void log_request_failure(const std::string& url, const platform::HttpOutcome& outcome) {
  const std::string code = std::string(platform::http_error_label) + " " + std::to_string(outcome.error_code);
  log_line("request failed for " + url + " (" + code + ")");
  // The client's own words say which certificate or which name was the trouble.
  if (!outcome.error_text.empty()) log_line(code + ": " + outcome.error_text);
}

platform::HttpAddress address_of(const http::Url& url) {
  return {url.secure, url.host, url.port, url.target, http::url_text(url)};
}

bool failed(FetchReport& report, FetchFailure why, const char* sentence, std::string& error) {
  report.failure = why;
  error = sentence;
  return false;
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
    if (request.cancel && request.cancel->fired()) return failed(report, FetchFailure::Cancelled, cancelled, error);
    Hop hop(request, report, *url);
    platform::HttpRequest call;
    call.address = address_of(*url);
    call.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
    if (request.resume_from > 0 && request.file) {
      call.headers.push_back("Range: bytes=" + std::to_string(request.resume_from) + "-");
      if (!request.if_range.empty()) call.headers.push_back("If-Range: " + request.if_range);
    }
    call.should_stop = [&hop] { return hop.stop_requested(); };
    if (request.deadline) call.deadline = *request.deadline;
    call.cancel = request.cancel;
    platform::HttpEvents events;
    events.on_head = [&hop](std::string_view block) { return hop.on_head(block); };
    events.on_body = [&hop](const char* data, size_t size) { return hop.on_body(data, size); };

    const platform::HttpOutcome outcome = platform::http_get(call, events);
    if (hop.out.is_open()) {
      hop.out.close();
      if (hop.out.fail() && hop.failure == FetchFailure::None) hop.failure = FetchFailure::CannotWrite;
    }
    report.status = hop.have_head ? hop.head.status : 0;

    switch (hop.failure) {
      case FetchFailure::None: break;
      case FetchFailure::CannotOpen: return failed(report, hop.failure, cannot_open, error);
      case FetchFailure::CannotWrite: return failed(report, hop.failure, cannot_write, error);
      case FetchFailure::TooLarge:
        log_line((request.body ? "answer too large for memory: " : "download larger than expected: ") + request.url +
                 " (over " + std::to_string(hop.limit()) + " bytes)");
        return failed(report, hop.failure, unexpected, error);
      case FetchFailure::BadRange:
        log_line("partial answer does not continue the download: " + request.url);
        return failed(report, hop.failure, unexpected, error);
      case FetchFailure::Refused: report.failure = hop.failure; return false;
      default: break;
    }
    if (request.cancel && request.cancel->fired()) return failed(report, FetchFailure::Cancelled, cancelled, error);
    const bool overdue = request.deadline && Clock::now() >= *request.deadline;

    if (outcome.end == platform::HttpEnd::CannotStart)
      return failed(report, FetchFailure::CannotStart, cannot_start, error);
    if (!hop.have_head) {
      if (overdue) {
        log_line("request failed for " + request.url + " (no answer in time)");
        return failed(report, FetchFailure::Unreachable, unreachable, error);
      }
      log_request_failure(request.url, outcome);
      return failed(report, outcome.untrusted ? FetchFailure::Untrusted : FetchFailure::Unreachable, unreachable,
                    error);
    }
    if (hop.redirect) {
      if (hop_count == max_redirects) {
        platform::HttpOutcome too_many;
        too_many.error_code = platform::http_too_many_redirects;
        log_request_failure(request.url, too_many);
        return failed(report, FetchFailure::Unreachable, unreachable, error);
      }
      url = std::move(hop.redirect);
      continue;
    }
    const int status = hop.head.status;
    if (status < 200 || status > 299) {
      error = "The update server answered with an error (" + std::to_string(status) + ").";
      log_line("HTTP " + std::to_string(status) + " for " + request.url);
      report.failure = FetchFailure::Status;
      return false;
    }
    const bool short_body = hop.head.content_length && hop.received < *hop.head.content_length;
    if (outcome.end != platform::HttpEnd::Complete || short_body) {
      if (overdue) log_line("gave up on " + request.url + ": it took too long");
      return failed(report, FetchFailure::Interrupted, interrupted, error);
    }
    return true;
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
