// The HTTP client on WinHTTP: one session, connection and request per call, closed in reverse
// order. Redirects are not followed here (HttpFetch does that, with its own rule).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/version.h"
#include "platform/http_fetch.h"
#include "platform/http_transport.h"
#include "platform/win32/wide_text.h"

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

bool is_trust_failure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return true;
    default:
      return false;
  }
}

// WinHTTP's own words for its codes live in winhttp.dll's message table.
std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                 : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length ? narrow(std::wstring_view(text, length)) : std::string();
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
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

}  // namespace

HttpOutcome http_get(const HttpRequest& request, const HttpEvents& events) {
  HttpOutcome outcome;
  const http::Url& url = *request.url;
  static const std::wstring agent = widen(user_agent);
  Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    outcome.end = HttpEnd::CannotStart;
    return outcome;
  }
  WinHttpSetTimeouts(session.handle, 10000, 10000, 15000, 30000);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(session.handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  const std::wstring host = widen(url.host);
  const std::wstring target = widen(url.target);
  Handle connection(WinHttpConnect(session.handle, host.c_str(), url.port, 0));
  Handle request_handle(connection ? WinHttpOpenRequest(connection.handle, L"GET", target.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        url.secure ? WINHTTP_FLAG_SECURE : 0)
                                   : nullptr);
  if (!request_handle) {
    outcome.end = HttpEnd::CannotStart;
    return outcome;
  }
  const HINTERNET handle = request_handle.handle;

  // A blocking wait ends when another thread closes the request: that is how a cancel gets in.
  std::atomic<bool> closed_by_cancel{false};
  const bool armed = request.cancel && request.cancel->arm([&] {
    closed_by_cancel = true;
    WinHttpCloseHandle(handle);
  });
  auto finish = [&](HttpEnd end, DWORD code) {
    if (armed) request.cancel->disarm();
    if (closed_by_cancel) request_handle.handle = nullptr;  // already closed
    const bool stopped = closed_by_cancel || (request.should_stop && request.should_stop());
    outcome.end = stopped && end != HttpEnd::Complete ? HttpEnd::Stopped : end;
    if (outcome.end == HttpEnd::NoAnswer || outcome.end == HttpEnd::Interrupted) {
      outcome.error_code = static_cast<long>(code);
      outcome.untrusted = is_trust_failure(code);
      outcome.error_text = error_text(code);
    }
    return outcome;
  };
  if (request.cancel && request.cancel->fired()) return finish(HttpEnd::Stopped, 0);

  std::wstring headers;
  for (const std::string& line : request.headers) headers += widen(line) + L"\r\n";
  limit_next_wait(handle, request.deadline);
  if (!WinHttpSendRequest(handle, headers.c_str(), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(handle, nullptr))
    return finish(HttpEnd::NoAnswer, GetLastError());
  if (!events.on_head(raw_headers(handle))) return finish(HttpEnd::Stopped, 0);

  std::vector<char> chunk(chunk_size);
  for (;;) {
    if (request.should_stop && request.should_stop()) return finish(HttpEnd::Stopped, 0);
    limit_next_wait(handle, request.deadline);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle, &available)) return finish(HttpEnd::Interrupted, GetLastError());
    if (available == 0) return finish(HttpEnd::Complete, 0);
    DWORD read = 0;
    if (!WinHttpReadData(handle, chunk.data(), std::min(available, chunk_size), &read))
      return finish(HttpEnd::Interrupted, GetLastError());
    if (read == 0) return finish(HttpEnd::Complete, 0);
    if (!events.on_body(chunk.data(), read)) return finish(HttpEnd::Stopped, 0);
  }
}

}  // namespace orvale::platform
