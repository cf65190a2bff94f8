// HttpFetch on WinHTTP: one session, connection and request per call, closed in reverse order.
#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "core/log.h"
#include "core/version.h"
#include "platform/win32/wide_text.h"
#include "platform/fetch_messages.h"
#include "platform/http_fetch.h"

namespace orvale {

namespace {

using platform::widen;
using namespace fetch_messages;

constexpr DWORD chunk_size = 65536;
// Both sizes count wide characters, terminator included, not bytes. A host or path that does not
// fit makes WinHttpCrackUrl fail, so the fetch ends as a bad address instead of using a cut one.
constexpr DWORD host_buffer_units = 256;
constexpr DWORD path_buffer_units = 2048;

// Sole owner of one WinHTTP handle; copying is barred because two owners would close it twice. A
// null handle is allowed and tests false.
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

struct UrlParts {
  wchar_t host[host_buffer_units] = {};
  wchar_t path[path_buffer_units] = {};
  INTERNET_PORT port = 0;
  bool secure = false;
};

bool crack(const std::wstring& url, UrlParts& parts) {
  if (url.empty()) return false;
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof components;
  components.lpszHostName = parts.host;
  components.dwHostNameLength = host_buffer_units;
  components.lpszUrlPath = parts.path;
  components.dwUrlPathLength = path_buffer_units;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &components)) return false;
  if (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (parts.host[0] == L'\0') return false;
  parts.port = components.nPort;
  parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

// Returns 0 when the status cannot be read, which the caller's 200 to 299 check then rejects.
DWORD status_code(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return status;
}

// The Content-Length header as a number; false without one, or when it is not a plain decimal.
bool content_length(HINTERNET request, uint64_t& length) {
  wchar_t text[64] = {};  // 128 bytes
  // The query takes its size in bytes and fails on a header too long for the buffer, which then
  // counts as no length.
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return false;
  uint64_t value = 0;
  size_t digits = 0;
  for (const wchar_t* c = text; *c; ++c, ++digits) {
    // Tested before multiplying, so value * 10 + 9 cannot wrap. The highest value let through is
    // 1844674407370955160, which gives at most 18446744073709551609.
    if (*c < L'0' || *c > L'9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(*c - L'0');
  }
  if (digits == 0) return false;
  length = value;
  return true;
}

// The body in chunks into memory and/or the file.
bool read_body(HINTERNET request, std::string* body, std::ofstream* out, std::atomic<uint64_t>* bytes_done,
               std::string& error) {
  std::vector<char> chunk(chunk_size);
  uint64_t received = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      error = interrupted;
      return false;
    }
    if (available == 0) return true;
    DWORD read = 0;
    // Whatever exceeds the buffer waits for the next turn: with 100000 bytes available, this reads
    // at most 65536.
    if (!WinHttpReadData(request, chunk.data(), available < chunk_size ? available : chunk_size, &read)) {
      error = interrupted;
      return false;
    }
    if (read == 0) return true;
    if (body) {
      // Checked before appending, so the text never grows past the limit. Only the memory copy is
      // limited; a download to a file alone can be larger.
      if (body->size() + read > memory_body_limit) {
        error = unexpected;
        return false;
      }
      body->append(chunk.data(), read);
    }
    if (out && !out->write(chunk.data(), read)) {
      error = cannot_write;
      return false;
    }
    received += read;
    // A running total, not an increment, stored once the chunk has been handed on.
    if (bytes_done) bytes_done->store(received);
  }
}

}  // namespace

// Body, file and both counters are optional. On false, error holds the message, and body or file
// may keep the part that arrived, so use them only on true.
bool HttpFetch(const std::string& url, std::string* body, const std::filesystem::path* file,
               std::atomic<uint64_t>* bytes_done, std::atomic<uint64_t>* bytes_total, std::string& error) {
  UrlParts parts;
  if (!crack(widen(url), parts)) {
    error = bad_address;
    log_line("bad url: " + url);
    return false;
  }

  static const std::wstring agent = widen(user_agent);
  Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = cannot_start;
    return false;
  }
  // Milliseconds for resolving, connecting, sending and receiving. They limit single waits, so a
  // slow but steady download may take longer than 30 seconds.
  WinHttpSetTimeouts(session.handle, 10000, 10000, 15000, 30000);
  // Redirects are followed except from https down to http. Set on the session before the request
  // is created, so the request inherits it.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(session.handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  Handle connection(WinHttpConnect(session.handle, parts.host, parts.port, 0));
  if (!connection) {
    error = cannot_start;
    return false;
  }
  Handle request(WinHttpOpenRequest(connection.handle, L"GET", parts.path, nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    error = cannot_start;
    return false;
  }

  static const wchar_t extra_headers[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
  // A length of -1 lets WinHTTP measure the terminated header text itself.
  if (!WinHttpSendRequest(request.handle, extra_headers, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.handle, nullptr)) {
    // Read first, since later calls, logging included, may overwrite the thread's last error.
    const DWORD code = GetLastError();
    error = unreachable;
    log_line("request failed for " + url + " (Win32 error " + std::to_string(code) + ")");
    return false;
  }

  const DWORD status = status_code(request.handle);
  // Checked before the file is opened, so an error answer does not truncate an existing file.
  if (status < 200 || status > 299) {
    error = "The update server answered with an error (" + std::to_string(status) + ").";
    log_line("HTTP " + std::to_string(status) + " for " + url);
    return false;
  }
  if (uint64_t length = 0; bytes_total && content_length(request.handle, length)) bytes_total->store(length);

  // Declared after the request: closed before it, as the handles' order requires.
  std::ofstream out;
  if (file) {
    // A failure here is left to the open below, which reports it; a bare file name has no parent
    // to create.
    std::error_code ignored;
    std::filesystem::create_directories(file->parent_path(), ignored);
    out.open(*file, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      error = cannot_open;
      return false;
    }
  }
  const bool complete = read_body(request.handle, body, file ? &out : nullptr, bytes_done, error);
  // A failed open has already returned, so a closed stream here means no file was asked for.
  if (!out.is_open()) return complete;
  // The stream's last buffered bytes reach the disk only now: a failure here is a failed save too.
  out.close();
  // Only a complete body can turn into a write error here; otherwise the message from read_body
  // stands.
  if (complete && out.fail()) {
    error = cannot_write;
    return false;
  }
  return complete;
}

}  // namespace orvale
