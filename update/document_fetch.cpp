#include "update/document_fetch.h"

#include <chrono>
#include <cstdlib>

#include "net/http_fetch.h"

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
  FetchRequest request;
  request.url = url;
  request.body = &body;
  request.deadline = std::chrono::steady_clock::now() + document_time_limit();
  request.cancel = &cancel;
  FetchReport report;
  return HttpFetch(request, report, error);
}

}  // namespace orvale
