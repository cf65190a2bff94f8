/*
 * Fetches one document over HTTP into memory, under a time limit for the whole request. The
 * shorter overload calls the longer one without a kept copy and hands on only the body. The longer
 * one sends a kept copy's validators when the address matches, then returns either that copy or
 * the new body with the validators to send next time.
 */
#include "update/document_fetch.h"

#include <chrono>
#include <cstdlib>

#include "net/http_fetch.h"
#include "net/http_parse.h"

namespace orvale {

namespace {

std::chrono::milliseconds document_time_limit() {
#ifdef ORVALE_FAULT_INJECTION
  if (const char* limit = std::getenv("ORVALE_TEST_CHECK_LIMIT_MS"); limit && *limit)
    return std::chrono::milliseconds(std::atoll(limit));
#endif
  return std::chrono::seconds(60);
}

}  // namespace

bool fetch_document(const std::string& url, const FetchCancel& cancel, std::string& body, std::string& error) {
  FetchedDocument got;
  if (!fetch_document(url, cancel, nullptr, got, error)) return false;
  body = std::move(got.document.body);
  return true;
}

bool fetch_document(const std::string& url, const FetchCancel& cancel, const KeptDocument* kept, FetchedDocument& got,
                    std::string& error) {
  // Emptied before the request, which writes straight into got.document.body; nothing of an
  // earlier fetch remains when this one fails.
  got = FetchedDocument{};
  FetchRequest request;
  request.url = url;
  request.body = &got.document.body;
  request.deadline = std::chrono::steady_clock::now() + document_time_limit();
  request.cancel = &cancel;
  // Validators only mean something for the address that issued them, so a copy of another address
  // is ignored.
  if (kept && kept->url == url) {
    request.if_none_match = kept->etag;
    request.if_modified_since = kept->last_modified;
  }
  FetchReport report;
  const bool fetched = HttpFetch(request, report, error);
  // Copied before the failure return, so that the caller can read them when the result is false.
  got.status = report.status;
  got.retry_after = report.retry_after;
  if (!fetched) return false;
  if (report.not_modified) {
    got.document = *kept;
    got.reused = true;
    return true;
  }
  got.document.url = url;
  // Only validators that can go out again as they came are kept (net/http_parse.h).
  if (http::is_sendable_validator(report.etag)) got.document.etag = report.etag;
  if (http::is_sendable_validator(report.last_modified)) got.document.last_modified = report.last_modified;
  return true;
}

}  // namespace orvale
