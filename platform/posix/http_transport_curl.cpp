// The HTTP client on libcurl: one easy handle per request, driven through a multi handle so that a
// cancel, a deadline or a stall ends the request within a fraction of a second.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "core/fetch_cancel.h"
#include "core/version.h"
#include "platform/http_head_lines.h"
#include "platform/http_transport.h"
#include "platform/posix/proxy_environment.h"
#include "platform/posix/unix_specific.h"

namespace orvale::platform {

const char* const http_error_label = "curl error";
const long http_too_many_redirects = CURLE_TOO_MANY_REDIRECTS;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long chunk_size = 65536;
constexpr long connect_timeout_seconds = 10;
constexpr int poll_milliseconds = 200;

// libcurl is opened at the first request rather than linked: with what it pulls in (TLS, Kerberos,
// LDAP, SSH, IDN, ...) it was most of the dynamic loader's work before main, which the window's
// first frame and --smoke-test waited for.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  // Empty when every entry point was found and the library initialised.
  std::string problem;
};

template <typename Function>
void find(void* library, const char* name, Function& function, std::string& problem) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (!function && problem.empty()) problem = std::string("libcurl lacks ") + name;
}

Curl open_curl() {
  Curl c;
  // Never closed: its global state lives as long as the process.
  void* library = dlopen(curl_library_name, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    c.problem = why ? why : std::string(curl_library_name) + " could not be loaded";
    return c;
  }
  find(library, "curl_global_init", c.global_init, c.problem);
  find(library, "curl_easy_init", c.easy_init, c.problem);
  find(library, "curl_easy_setopt", c.easy_setopt, c.problem);
  find(library, "curl_easy_cleanup", c.easy_cleanup, c.problem);
  find(library, "curl_easy_strerror", c.easy_strerror, c.problem);
  find(library, "curl_easy_getinfo", c.easy_getinfo, c.problem);
  find(library, "curl_multi_init", c.multi_init, c.problem);
  find(library, "curl_multi_add_handle", c.multi_add_handle, c.problem);
  find(library, "curl_multi_remove_handle", c.multi_remove_handle, c.problem);
  find(library, "curl_multi_perform", c.multi_perform, c.problem);
  find(library, "curl_multi_poll", c.multi_poll, c.problem);
  find(library, "curl_multi_wakeup", c.multi_wakeup, c.problem);
  find(library, "curl_multi_info_read", c.multi_info_read, c.problem);
  find(library, "curl_multi_cleanup", c.multi_cleanup, c.problem);
  find(library, "curl_slist_append", c.slist_append, c.problem);
  find(library, "curl_slist_free_all", c.slist_free_all, c.problem);
  if (c.problem.empty() && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.problem = "libcurl did not initialise";
  return c;
}

// Opened and initialised once, by whichever thread asks first.
const Curl& curl() {
  static const Curl loaded = open_curl();
  return loaded;
}

// libcurl here ignores these variables by itself; the platform's other programs honour them.
const char* ca_file_from_environment() {
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

bool is_trust_failure(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return true;
    default: return false;
  }
}

// The TLS handshake failed for another reason (no common protocol or cipher, a server that does not
// speak TLS, a client certificate asked for): WinHTTP's secure-channel error.
bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT: return true;
    default: return false;
  }
}

struct Call {
  Call(const HttpRequest& r, const HttpEvents& e, const Curl& library, CURL* handle)
      : request(r), events(e), c(library), easy(handle) {}
  const HttpRequest& request;
  const HttpEvents& events;
  const Curl& c;
  CURL* easy;
  HeadLines head;
  // Chosen here, so that a failure can say it was the proxy's: curl is told it and no other.
  std::string proxy = proxy_from_environment(request.address.secure, request.address.host);
  bool stopped = false;
  Clock::time_point last_data = Clock::now();
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  Call& call = *static_cast<Call*>(user);
  const size_t length = size * count;
  call.last_data = Clock::now();
  // The status curl read off this answer's status line tells an interim answer; trailers of a
  // chunked body come after the head and are ignored.
  const auto interim = [&call] {
    long status = 0;
    return call.c.easy_getinfo(call.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0 && status < 200;
  };
  if (!take_head_line(call.head, std::string_view(data, length), interim)) return length;
  if (!call.events.on_head(call.head.block)) {
    call.stopped = true;
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  Call& call = *static_cast<Call*>(user);
  const size_t length = size * count;
  call.last_data = Clock::now();
  if (!call.head.complete || !call.events.on_body(data, length)) {
    call.stopped = true;
    return 0;
  }
  return length;
}

struct Handles {
  explicit Handles(const Curl& library) : c(library) {}
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  const Curl& c;
  CURL* easy = c.easy_init();
  CURLM* multi = c.multi_init();
  curl_slist* headers = nullptr;
  bool added = false;
  ~Handles() {
    if (added) c.multi_remove_handle(multi, easy);
    if (easy) c.easy_cleanup(easy);
    if (multi) c.multi_cleanup(multi);
    c.slist_free_all(headers);
  }
};

bool configure(Handles& h, Call& call, char* error_buffer) {
  std::vector<std::string> lines = call.request.headers;
  lines.push_back("Accept:");  // curl's own "Accept: */*" is not part of the request
  for (const std::string& line : lines) {
    curl_slist* more = h.c.slist_append(h.headers, line.c_str());
    if (!more) return false;
    h.headers = more;
  }
  static const std::string agent(user_agent);
  const std::string& url = call.request.address.text;
  CURL* e = h.easy;
  const auto curl_easy_setopt = h.c.easy_setopt;
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROXY, call.proxy.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROXY, "") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_BUFFERSIZE, chunk_size) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERDATA, &call) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &call) == CURLE_OK;
  if (const char* ca_file = ca_file_from_environment(); ok && ca_file)
    ok = curl_easy_setopt(e, CURLOPT_CAINFO, ca_file) == CURLE_OK;
  return ok;
}

}  // namespace

HttpOutcome http_get(const HttpRequest& request, const HttpEvents& events) {
  HttpOutcome outcome;
  const Curl& c = curl();
  if (!c.problem.empty()) {
    outcome.end = HttpEnd::CannotStart;
    outcome.error_text = c.problem;
    return outcome;
  }
  Handles h(c);
  Call call(request, events, c, h.easy);
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (!h.easy || !h.multi || !configure(h, call, error_buffer) || c.multi_add_handle(h.multi, h.easy) != CURLM_OK) {
    outcome.end = HttpEnd::CannotStart;
    return outcome;
  }
  h.added = true;

  // Another thread's cancel ends the poll below at once instead of at its next turn.
  const bool armed = request.cancel &&
                     request.cancel->arm([multi = h.multi, wakeup = c.multi_wakeup] { wakeup(multi); });
  bool stalled = false;
  for (int running = 1;;) {
    if (c.multi_perform(h.multi, &running) != CURLM_OK || !running || call.stopped) break;
    if (request.should_stop && request.should_stop()) {
      call.stopped = true;
      break;
    }
    if (Clock::now() - call.last_data >= http_stall_limit) {
      stalled = true;
      break;
    }
    c.multi_poll(h.multi, nullptr, 0, poll_milliseconds, nullptr);
  }
  if (armed) request.cancel->disarm();

  outcome.proxy = proxy_for_log(call.proxy);
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = c.multi_info_read(h.multi, &left))
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  if (call.stopped) {
    outcome.end = HttpEnd::Stopped;
  } else if (stalled || result != CURLE_OK || !call.head.complete) {
    const CURLcode code = stalled ? CURLE_OPERATION_TIMEDOUT : result;
    outcome.end = call.head.complete ? HttpEnd::Interrupted : HttpEnd::NoAnswer;
    outcome.error_code = static_cast<long>(code);
    outcome.untrusted = is_trust_failure(code);
    outcome.insecure = is_tls_failure(code);
    outcome.error_text = stalled           ? "no data for " + std::to_string(http_stall_limit.count()) + " s"
                         : error_buffer[0] ? error_buffer
                                           : c.easy_strerror(code);
  }
  return outcome;
}

}  // namespace orvale::platform
