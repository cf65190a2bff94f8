#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {
class FetchCancel;
}

// The platform's HTTP client, one request per call and no redirects: everything that is the same
// on every platform (addresses, statuses, limits, files, sentences, log lines) is HttpFetch's
// (net/http_fetch.h).
namespace orvale::platform {

// A wait for data longer than this ends the request.
inline constexpr std::chrono::seconds http_stall_limit{30};

// Where a request goes, as the caller read and checked it: a client connects to `host` at `port`
// and asks for `target`; `text` is the same address written out, for a client that takes it whole.
struct HttpAddress {
  bool secure = false;  // https
  std::string host;     // IPv6 literals keep their brackets
  uint16_t port = 0;
  std::string target;  // path and query, ASCII only
  std::string text;
};

struct HttpRequest {
  HttpAddress address;
  std::vector<std::string> headers;  // extra "Name: value" lines beside the fixed ones
  // Asked whenever the client waits or receives: true ends the request at once.
  std::function<bool()> should_stop;
  // When the request must be over; the client shortens its waits to it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const FetchCancel* cancel = nullptr;  // the client arms it to break out of a blocking wait
};

struct HttpEvents {
  // The final answer's header block, status line first. False: no body wanted.
  std::function<bool(std::string_view head)> on_head;
  // The next piece of the body. False: stop here.
  std::function<bool(const char* data, size_t size)> on_body;
};

enum class HttpEnd {
  Complete,     // the body ended where the answer said
  Stopped,      // a callback or should_stop asked to stop
  CannotStart,  // no client, connection or request could be made
  NoAnswer,     // sending or waiting for the answer failed
  Interrupted,  // waiting for or reading the body failed
};

struct HttpOutcome {
  HttpEnd end = HttpEnd::Complete;
  // Neither is tried again: they say the same again until the server, the proxy or the clock changes.
  bool untrusted = false;  // a certificate the platform does not trust
  bool insecure = false;   // no secure connection could be set up (Wine says so of a refused certificate too)
  long error_code = 0;     // the client's own code (curl error, Win32 error)
  std::string error_text;  // the client's own words for it, when it has any
  // The proxy the request went to, as the log may show it; empty when it went to the server itself
  // (or the client cannot tell).
  std::string proxy;
};

// How log lines name the client's codes ("curl error", "Win32 error").
extern const char* const http_error_label;
// The code those lines give when redirects go on and on.
extern const long http_too_many_redirects;

HttpOutcome http_get(const HttpRequest& request, const HttpEvents& events);

}  // namespace orvale::platform
