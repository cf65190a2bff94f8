// The HTTP client on WinHTTP: one session, connection and request per call, closed in reverse
// order. Redirects are not followed here (HttpFetch does that, with its own rule).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fetch_cancel.h"
#include "core/version.h"
#include "platform/http_transport.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/winhttp_error_text.h"
#include "platform/win32/winhttp_session.h"

namespace orvale::platform {

const char* const http_error_label = "Win32 error";
const long http_too_many_redirects = ERROR_WINHTTP_REDIRECT_FAILED;

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD chunk_size = 65536;

struct Handle {
  HINTERNET handle = nullptr;
  explicit Handle(HINTERNET h) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle) WinHttpCloseHandle(handle);
  }
  explicit operator bool() const { return handle != nullptr; }
};

// ERROR_WINHTTP_SECURE_FAILURE is what WinHTTP reports for every certificate it refuses.
bool is_trust_failure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return true;
    default: return false;
  }
}

// The TLS handshake failed for another reason, as curl's connect and cipher errors say; Wine also
// gives the secure-channel error for a certificate it refuses.
bool is_tls_failure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return true;
    default: return false;
  }
}

std::string raw_headers(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  return narrow(std::wstring_view(text.data(), size / sizeof(wchar_t)));
}

// Each wait for data ends at the stall limit, or sooner when the deadline comes first.
void limit_next_wait(HINTERNET request, Clock::time_point deadline) {
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(http_stall_limit);
  if (deadline != Clock::time_point::max()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(1), wait);
  }
  DWORD milliseconds = static_cast<DWORD>(wait.count());
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &milliseconds, sizeof milliseconds);
}

// What the client thread hands to the caller's thread. The client thread may outlive the call
// (a blocking wait ends only at its time-out), so it owns a share of this and nothing else.
struct Exchange {
  struct Item {
    enum Kind { Head, Body, End } kind;
    std::string bytes;
    HttpEnd end = HttpEnd::Complete;
    DWORD code = 0;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Item> items;
  bool abandoned = false;

  HttpAddress address;
  std::vector<std::string> headers;
  Clock::time_point deadline;

  // False when the caller has gone: the client thread stops.
  bool put(Item item) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return abandoned || items.size() < 4; });  // at most a few chunks held
    if (abandoned) return false;
    items.push_back(std::move(item));
    changed.notify_all();
    return true;
  }
  bool gone() {
    std::lock_guard guard(lock);
    return abandoned;
  }
};

// Failures that are the proxy's as the system found it: its script or its detection.
bool is_proxy_failure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: return true;
    default: return false;
  }
}

void run_request(std::shared_ptr<Exchange> x) {
  auto end = [&](HttpEnd how, DWORD code) { x->put({Exchange::Item::End, {}, how, code}); };
  DWORD taken = 0;
  Handle session(open_winhttp_session(launcher_access_types, taken));
  if (!session) return end(HttpEnd::CannotStart, 0);
  WinHttpSetTimeouts(session.handle, 10000, 10000, 15000, 30000);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(session.handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  const std::wstring host = widen(x->address.host);
  const std::wstring target = widen(x->address.target);
  Handle connection(WinHttpConnect(session.handle, host.c_str(), x->address.port, 0));
  Handle request(connection
                     ? WinHttpOpenRequest(connection.handle, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, x->address.secure ? WINHTTP_FLAG_SECURE : 0)
                     : nullptr);
  if (!request) return end(HttpEnd::CannotStart, 0);

  std::wstring headers;
  for (const std::string& line : x->headers) headers += widen(line) + L"\r\n";
  limit_next_wait(request.handle, x->deadline);
  if (!WinHttpSendRequest(request.handle, headers.c_str(), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.handle, nullptr))
    return end(HttpEnd::NoAnswer, GetLastError());
  if (!x->put({Exchange::Item::Head, raw_headers(request.handle)})) return;

  std::vector<char> chunk(chunk_size);
  for (;;) {
    if (x->gone()) return;
    limit_next_wait(request.handle, x->deadline);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.handle, &available)) return end(HttpEnd::Interrupted, GetLastError());
    if (available == 0) return end(HttpEnd::Complete, 0);
    DWORD read = 0;
    if (!WinHttpReadData(request.handle, chunk.data(), std::min(available, chunk_size), &read))
      return end(HttpEnd::Interrupted, GetLastError());
    if (read == 0) return end(HttpEnd::Complete, 0);
    if (!x->put({Exchange::Item::Body, std::string(chunk.data(), read)})) return;
  }
}

}  // namespace

// WinHTTP's synchronous calls block until data or their time-out; a closed handle does not end
// them everywhere. So they run on a thread of their own, and this call waits for its results in
// short turns, free to leave at once on a cancel or a deadline.
HttpOutcome http_get(const HttpRequest& request, const HttpEvents& events) {
  HttpOutcome outcome;
  auto x = std::make_shared<Exchange>();
  x->address = request.address;
  x->headers = request.headers;
  x->deadline = request.deadline;
  auto abandon = [&] {
    std::lock_guard guard(x->lock);
    x->abandoned = true;
    x->changed.notify_all();
    outcome.end = HttpEnd::Stopped;
    return outcome;
  };
  try {
    std::thread(run_request, x).detach();
  } catch (const std::system_error&) {
    outcome.end = HttpEnd::CannotStart;
    return outcome;
  }
  for (;;) {
    std::optional<Exchange::Item> item;
    {
      std::unique_lock guard(x->lock);
      x->changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return !x->items.empty(); });
      if (!x->items.empty()) {
        item = std::move(x->items.front());
        x->items.pop_front();
        x->changed.notify_all();
      }
    }
    if ((request.cancel && request.cancel->fired()) || (request.should_stop && request.should_stop())) return abandon();
    if (!item) continue;
    switch (item->kind) {
      case Exchange::Item::Head:
        if (!events.on_head(item->bytes)) return abandon();
        break;
      case Exchange::Item::Body:
        if (!events.on_body(item->bytes.data(), item->bytes.size())) return abandon();
        break;
      case Exchange::Item::End:
        outcome.end = item->end;
        if (item->end == HttpEnd::NoAnswer || item->end == HttpEnd::Interrupted) {
          outcome.error_code = static_cast<long>(item->code);
          outcome.untrusted = is_trust_failure(item->code);
          outcome.insecure = is_tls_failure(item->code);
          outcome.error_text = winhttp_error_text(item->code);
          if (is_proxy_failure(item->code)) outcome.proxy = "the system's settings name";
        }
        return outcome;
    }
  }
}

}  // namespace orvale::platform
