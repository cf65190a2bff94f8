// Any bytes as an address, a Location header or an answer's head: the readers must neither crash
// nor hand out an address the clients could not request.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_parse.h"

namespace {

void check_usable(const orvale::http::Url& url) {
  if (url.host.empty() || url.host.size() > 255 || url.port == 0 || url.target.empty() || url.target[0] != '/')
    std::abort();
  for (unsigned char c : url.target)
    if (c <= 0x20 || c >= 0x7f) std::abort();
  // What the address says as text must read back as the same address.
  const std::optional<orvale::http::Url> again = orvale::http::parse_url(orvale::http::url_text(url));
  if (!again || again->host != url.host || again->port != url.port || again->target != url.target ||
      again->secure != url.secure)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto url = orvale::http::parse_url(text)) check_usable(*url);
  static const orvale::http::Url base = *orvale::http::parse_url("https://updates.example:8443/a/b/latest.json?x");
  if (auto url = orvale::http::resolve_location(base, text)) check_usable(*url);

  const orvale::http::ResponseHead head = orvale::http::parse_response_head(text);
  if (head.status != 0 && (head.status < 100 || head.status > 999)) std::abort();
  if (head.content_range &&
      (head.content_range->last < head.content_range->first ||
       (head.content_range->complete && *head.content_range->complete <= head.content_range->last)))
    std::abort();
  if (!head.etag.empty() && (head.etag.size() < 2 || head.etag.front() != '"' || head.etag.back() != '"')) std::abort();

  // A Retry-After is a wait of zero or more seconds; only digits, or a date, give one.
  const std::optional<int64_t> wait = orvale::http::parse_retry_after(text, 1798761600);
  if (wait && *wait < 0) std::abort();
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && !wait) std::abort();
  if (wait && !digits && (text.size() != 29 || text.substr(25) != " GMT")) std::abort();
  return 0;
}
