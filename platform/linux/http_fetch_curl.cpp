// HttpFetch on libcurl's easy interface: one handle per call, redirects followed by hand so the
// https-to-http rule holds on every hop.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/log.h"
#include "core/version.h"
#include "platform/fetch_messages.h"
#include "platform/http_fetch.h"

namespace orvale {

namespace {

constexpr long chunk_size = 65536;
constexpr long connect_timeout_seconds = 10;
constexpr std::chrono::seconds stall_limit{30};  // each wait for data ends after this long
constexpr int max_redirects = 10;
constexpr size_t host_limit = 255;  // UTF-16 units
constexpr size_t path_limit = 2047;

using namespace fetch_messages;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// UTF-16 units of a UTF-8 text, or nothing when it is not strict UTF-8.
std::optional<size_t> utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

struct UrlPart {
  char* text = nullptr;
  ~UrlPart() { curl_free(text); }
};

// The parts the request needs, or false for a text that is no usable http(s) address.
// curl's parser forgives "http:/host" and "http:///path"; an update address must say "//host".
bool names_authority(std::string_view url) {
  size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  size_t start = separator + 3;
  return start < url.size() && url[start] != '/' && url[start] != '?' && url[start] != '#';
}

bool check_url(const std::string& url, bool& secure) {
  if (url.empty() || !utf16_length(url) || !names_authority(url)) return false;
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  UrlPart scheme, host, path, query;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_SCHEME, &scheme.text, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host.text, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PATH, &path.text, 0) == CURLUE_OK;
  if (ok && curl_url_get(parsed, CURLUPART_QUERY, &query.text, 0) != CURLUE_OK) query.text = nullptr;
  curl_url_cleanup(parsed);
  if (!ok) return false;
  std::string_view scheme_text = scheme.text;
  if (scheme_text != "http" && scheme_text != "https") return false;
  secure = scheme_text == "https";
  std::string full_path = std::string(path.text) + (query.text ? std::string("?") + query.text : "");
  auto host_units = utf16_length(host.text);
  auto path_units = utf16_length(full_path);
  return host_units && *host_units > 0 && *host_units <= host_limit && path_units && *path_units <= path_limit;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Everything one call shares with curl's callbacks.
struct Transfer {
  std::string* body = nullptr;
  const std::filesystem::path* file = nullptr;
  std::atomic<uint64_t>* bytes_done = nullptr;
  std::atomic<uint64_t>* bytes_total = nullptr;

  // The response being received (reset for every hop).
  long status = 0;
  std::optional<uint64_t> content_length;
  bool headers_done = false;
  bool redirect = false;  // a 3xx that may be followed: its body is dropped

  int fd = -1;
  uint64_t received = 0;
  const char* failure = nullptr;  // set by a callback that stopped the transfer
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  bool stalled = false;

  void start_response() {
    status = 0;
    content_length.reset();
    headers_done = false;
    redirect = false;
  }
  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }
};

// The final 2xx answer's headers are in: publish the length and create the file, so no file
// exists for an answer that fails its status check.
bool accept_response(Transfer& t) {
  if (t.bytes_total && t.content_length) t.bytes_total->store(*t.content_length);
  if (!t.file) return true;
  std::error_code ignored;
  std::filesystem::create_directories(t.file->parent_path(), ignored);
  t.fd = ::open(t.file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) {
    t.failure = cannot_open;
    return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  t.last_data = std::chrono::steady_clock::now();
  std::string_view line(data, length);
  if (t.headers_done) return length;  // trailers of a chunked body
  if (line.rfind("HTTP/", 0) == 0) {
    t.start_response();
    size_t space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    t.status = status;
    return length;
  }
  if (starts_with_no_case(line, "content-length:")) {
    std::string_view value = trim(line.substr(15));
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec == std::errc() && end == value.data() + value.size()) t.content_length = number;
    return length;
  }
  if (trim(line).empty()) {
    if (t.status >= 100 && t.status <= 199) return length;  // an interim answer; the real one follows
    t.headers_done = true;
    if (is_followed_redirect(t.status)) {
      t.redirect = true;
      return length;
    }
    if (t.status < 200 || t.status > 299) return 0;  // judged after the transfer; no body wanted
    if (!accept_response(t)) return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  t.last_data = std::chrono::steady_clock::now();
  if (t.redirect) return length;
  if (!t.headers_done) return 0;
  if (t.body) {
    if (t.body->size() + length > memory_body_limit) {
      t.failure = unexpected;
      return 0;
    }
    t.body->append(data, length);
  }
  if (t.fd >= 0) {
    for (size_t written = 0; written < length;) {
      ssize_t n = ::write(t.fd, data + written, length - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        t.failure = cannot_write;
        return 0;
      }
      written += static_cast<size_t>(n);
    }
  }
  t.received += length;
  if (t.bytes_done) t.bytes_done->store(t.received);
  return length;
}

// curl's own low-speed check averages over several seconds; this ends a wait that has seen no
// data for exactly the stall limit. curl calls it about once a second while idle.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - t.last_data < stall_limit) return 0;
  t.stalled = true;
  return 1;
}

// libcurl here ignores these variables by itself; the platform's other programs honour them.
const char* ca_file_from_environment() {
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

struct CurlHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    if (handle) curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

bool configure(CurlHandle& curl, Transfer& transfer) {
  for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache", "Accept:"}) {
    curl_slist* more = curl_slist_append(curl.headers, header);
    if (!more) return false;
    curl.headers = more;
  }
  static const std::string agent(user_agent);
  CURL* h = curl.handle;
  bool ok = curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_BUFFERSIZE, chunk_size) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (const char* ca_file = ca_file_from_environment(); ok && ca_file)
    ok = curl_easy_setopt(h, CURLOPT_CAINFO, ca_file) == CURLE_OK;
  return ok;
}

// Where a followed redirect leads (and whether that is https), or nothing when the answer stands as
// it is: no target, a target that is no usable http(s) address, or a step down from https to http.
std::optional<std::string> redirect_target(CURL* handle, bool& secure) {
  char* target = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return std::nullopt;
  std::string next(target);
  bool next_secure = false;
  if (!check_url(next, next_secure) || (secure && !next_secure)) return std::nullopt;
  secure = next_secure;
  return next;
}

// No answer came: the client's own error code goes to the log, where WinHTTP's would on Windows.
bool request_failed(const std::string& url, CURLcode code, std::string& error) {
  error = unreachable;
  log_line("request failed for " + url + " (curl error " + std::to_string(static_cast<int>(code)) + ")");
  return false;
}

}  // namespace

bool HttpFetch(const std::string& url, std::string* body, const std::filesystem::path* file,
               std::atomic<uint64_t>* bytes_done, std::atomic<uint64_t>* bytes_total, std::string& error) {
  bool secure = false;
  if (!check_url(url, secure)) {
    error = bad_address;
    log_line("bad url: " + url);
    return false;
  }
  init_curl_once();
  CurlHandle curl;
  if (!curl.handle) {
    error = cannot_start;
    return false;
  }
  Transfer transfer;
  transfer.body = body;
  transfer.file = file;
  transfer.bytes_done = bytes_done;
  transfer.bytes_total = bytes_total;
  if (!configure(curl, transfer)) {
    error = cannot_start;
    return false;
  }

  std::string current = url;
  for (int hop = 0;; ++hop) {
    transfer.start_response();
    transfer.last_data = std::chrono::steady_clock::now();
    if (curl_easy_setopt(curl.handle, CURLOPT_URL, current.c_str()) != CURLE_OK) {
      error = cannot_start;
      return false;
    }
    CURLcode result = curl_easy_perform(curl.handle);
    if (transfer.stalled) result = CURLE_OPERATION_TIMEDOUT;
    if (transfer.failure) {
      error = transfer.failure;
      return false;
    }
    if (!transfer.headers_done) return request_failed(url, result, error);
    bool status_ok = transfer.status >= 200 && transfer.status <= 299;
    if (transfer.redirect) {
      if (auto next = redirect_target(curl.handle, secure)) {
        if (hop == max_redirects) return request_failed(url, CURLE_TOO_MANY_REDIRECTS, error);
        current = std::move(*next);
        continue;
      }
    } else if (status_ok && result != CURLE_OK) {
      error = interrupted;
      return false;
    }
    if (!status_ok) {
      error = "The update server answered with an error (" + std::to_string(transfer.status) + ").";
      log_line("HTTP " + std::to_string(transfer.status) + " for " + url);
      return false;
    }
    return true;
  }
}

}  // namespace orvale
