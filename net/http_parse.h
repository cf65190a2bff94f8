#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The pieces of HTTP that come from outside (addresses from the manifest and from Location
// headers, status lines, header values), read the same way on every platform.
namespace orvale::http {

struct Url {
  bool secure = false;  // https
  std::string host;     // as written; IPv6 literals keep their brackets
  uint16_t port = 0;    // the scheme's default when the address names none
  std::string target;   // path and query, ASCII only (other bytes percent-encoded); never empty
};

// An absolute http(s) address the launcher is willing to request, or nothing. Refused: other
// schemes, no "//host", user names, a host longer than 255 characters, a path and query longer than
// 2047 characters once percent-encoded, text that is not strict UTF-8, spaces and control
// characters. A fragment is dropped.
std::optional<Url> parse_url(std::string_view text);

// The address again as text (scheme, host, the port when it is not the default, target).
std::string url_text(const Url& url);

// Where a Location header leads from `base`: absolute, scheme-relative, host-relative or
// path-relative references are all resolved; nothing when the result is no usable address.
std::optional<Url> resolve_location(const Url& base, std::string_view location);

// "HTTP/1.1 200 OK" gives 200; nothing for a line that is not a status line.
std::optional<int> parse_status_line(std::string_view line);

// A Content-Length value: plain decimal digits (surrounding blanks allowed) that fit 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

// "bytes FIRST-LAST/COMPLETE" of a 206 answer; COMPLETE may be "*".
struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  std::optional<uint64_t> complete;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// The final answer's header block as the client received it: status line first, one header per
// line (CRLF or LF), an empty line or the end of the text last.
struct ResponseHead {
  int status = 0;  // 0 when the status line cannot be read
  std::optional<uint64_t> content_length;
  std::optional<ContentRange> content_range;
  std::string location;
  std::string etag;  // only a strong one: a weak ETag cannot guard a range
  std::string last_modified;
  std::string entity_tag;   // the ETag as sent, weak too: enough to ask whether a document changed
  std::string retry_after;  // as sent; read with parse_retry_after
};
ResponseHead parse_response_head(std::string_view block);

// A validator worth sending back (If-Range, If-None-Match, If-Modified-Since): at most 200 bytes
// without control characters, so that a server's header can never become two of ours.
bool is_sendable_validator(std::string_view value);

// Seconds to wait from a Retry-After value, `now` in seconds since 1970: delay-seconds (digits
// only) or an HTTP-date in its preferred form ("Sun, 06 Nov 1994 08:49:37 GMT"); a date in the past
// is 0. Nothing for any other text. Huge values saturate rather than wrap.
std::optional<int64_t> parse_retry_after(std::string_view value, int64_t now);

}  // namespace orvale::http
