/*
 * Turns addresses and answer heads from text into checked values, with no I/O and no state kept
 * between calls. An address becomes a Url only through parse_url: resolve_location builds a full
 * address from a redirect's Location and hands it back there, so a redirect meets the same limits
 * as a first address. An answer's head goes through parse_response_head, which splits the lines
 * and passes the values to the smaller parsers. Text that breaks a rule gives nullopt, or a zero
 * or empty field in the head, so callers must treat those as "not known".
 */
#include "net/http_parse.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "core/hex_text.h"
#include "core/text.h"

namespace orvale::http {

namespace {

constexpr size_t host_limit = 255;  // UTF-16 units, as the Windows client's buffer holds
constexpr size_t target_limit = 2047;  // characters of the request target as sent, escapes included

using orvale::ascii_lower;
using orvale::equals_ignoring_ascii_case;

std::string_view trim(std::string_view text) { return orvale::trim(text, " \t\r\n"); }

// ASCII only and independent of the locale. A '%' or a non-ASCII letter is refused, so an
// international name has to arrive in its "xn--" form.
bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > host_limit) return false;
  // A bracketed IPv6 literal, the shortest being "[::]". Its characters are checked but not its
  // structure; a zone id fails on its '%'.
  if (host.front() == '[') {
    if (host.size() < 4 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      const bool hex = (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f');
      if (!hex && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (char c : host)
    if (!host_character(c)) return false;
  return true;
}

// Bytes a request line may carry as they are; everything else is percent-encoded.
bool plain_in_target(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  // '%' is not in this list, so escapes already present stay as they are: "%20" does not become
  // "%2520". Encoding a target twice therefore changes nothing, which resolve_location needs when
  // it parses a base's encoded path again.
  return std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

// Each encoded byte grows to three characters: "/a|b" becomes "/a%7Cb", and a two-byte UTF-8
// letter takes six characters of target_limit.
std::string encode_target(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (plain_in_target(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      append_hex_byte(out, c, upper_hex_digits);
    }
  }
  return out;
}

// Removes "." and ".." segments of an absolute path (RFC 3986, 5.2.4).
std::string remove_dot_segments(std::string_view path) {
  std::string out;
  size_t i = 0;
  // The path must start with '/', and each segment carries its leading slash. "/a/b/../c" builds
  // "/a", "/a/b", is cut back to "/a", then ends as "/a/c".
  while (i < path.size()) {
    size_t end = path.find('/', i + 1);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);  // starts with '/'
    if (segment == "/.") {
      if (end == path.size()) out.push_back('/');
    } else if (segment == "/..") {
      // A ".." at the root finds no slash to cut at and leaves `out` empty, so it cannot climb
      // above "/".
      const size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
      // A final dot segment names a folder, so its slash is kept: "/a/b/.." gives "/a/".
      if (end == path.size()) out.push_back('/');
    } else {
      out.append(segment);
    }
    i = end;
  }
  return out.empty() ? "/" : out;
}

std::string default_port_text(const Url& url) {
  const uint16_t standard = url.secure ? 443 : 80;
  return url.port == standard ? std::string() : ":" + std::to_string(url.port);
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  if (text.empty() || !orvale::is_valid_utf8(text)) return std::nullopt;
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  Url url;
  const std::string_view scheme = text.substr(0, separator);
  if (equals_ignoring_ascii_case(scheme, "https")) {
    url.secure = true;
  } else if (!equals_ignoring_ascii_case(scheme, "http")) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(separator + 3);
  if (const size_t fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  url.port = url.secure ? 443 : 80;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  // Only a colon after the closing bracket starts a port: "[::1]" has none, "[::1]:8080" has 8080.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    // "host:" with nothing after the colon keeps the scheme's default port.
    if (!port.empty()) {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      // from_chars stops at the first character that is no digit, so the `end` check is what
      // refuses "80x".
      if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
      url.port = static_cast<uint16_t>(value);
    }
  }
  if (!valid_host(authority)) return std::nullopt;
  url.host = std::string(authority);

  std::string raw_target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
  // Spaces and control characters are refused here, before encode_target would turn them into
  // escapes. Bytes from 0x80 up go on to be encoded.
  for (unsigned char c : raw_target)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  // Measured once encoded, as it goes on the request line: a limit on the text as written would let
  // an address through whose own text (url_text) is then refused, as when a redirect is resolved.
  url.target = encode_target(raw_target);
  if (url.target.size() > target_limit) return std::nullopt;
  return url;
}

// For a Url made by parse_url this text parses back to the same Url.
std::string url_text(const Url& url) {
  return std::string(url.secure ? "https://" : "http://") + url.host + default_port_text(url) + url.target;
}

std::optional<Url> resolve_location(const Url& base, std::string_view location) {
  location = trim(location);
  if (location.empty()) return std::nullopt;
  const size_t scheme_end = location.find("://");
  if (scheme_end != std::string_view::npos && location.find_first_of("/?#") > scheme_end) return parse_url(location);
  const std::string origin = std::string(base.secure ? "https://" : "http://") + base.host + default_port_text(base);
  // "//host/path" keeps only the base's scheme. This test must precede the one for a single '/',
  // which would take the host as a path.
  if (location.rfind("//", 0) == 0)
    return parse_url(std::string(base.secure ? "https:" : "http:") + std::string(location));
  const std::string path = base.target.substr(0, base.target.find('?'));
  // Query and fragment are split off first so that dots in them, as in "?f=../x", are not treated
  // as path segments.
  const size_t suffix_at = std::min(location.find_first_of("?#"), location.size());
  const std::string suffix(location.substr(suffix_at));
  const std::string reference_path(location.substr(0, suffix_at));
  if (location.front() == '/') return parse_url(origin + remove_dot_segments(reference_path) + suffix);
  if (location.front() == '?') return parse_url(origin + path + suffix);
  // Relative to the base's folder: from "/dl/v2/list.json?x=1", "../app.zip" makes
  // "/dl/v2/../app.zip" and then "/dl/app.zip".
  return parse_url(origin + remove_dot_segments(path.substr(0, path.rfind('/') + 1) + reference_path) + suffix);
}

std::optional<int> parse_status_line(std::string_view line) {
  line = trim(line);
  if (line.substr(0, 5) != "HTTP/") return std::nullopt;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 5) return std::nullopt;
  for (char c : line.substr(5, space - 5))
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  // The reason phrase may be missing, as in "HTTP/2 200", but a fourth digit, as in "HTTP/1.1
  // 2000", is refused.
  if (code.size() != 3 || (line.size() > space + 4 && line[space + 4] != ' ')) return std::nullopt;
  int status = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    status = status * 10 + (c - '0');
  }
  if (status < 100) return std::nullopt;
  return status;
}

// Digits only, and the whole value: a sign, a list such as "5, 5" or a number beyond 64 bits gives
// nullopt, which plan_body takes as an unannounced length.
std::optional<uint64_t> parse_content_length(std::string_view value) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  value = trim(value);
  if (value.size() < 6 || !equals_ignoring_ascii_case(value.substr(0, 6), "bytes ")) return std::nullopt;
  value = trim(value.substr(6));
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = parse_content_length(value.substr(0, dash));
  const auto last = parse_content_length(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = trim(value.substr(slash + 1));
  if (complete != "*") {
    range.complete = parse_content_length(complete);
    // `last` counts from zero and is included, so "bytes 0-99/100" is the tightest fit and "bytes
    // 0-100/100" is refused. With "*" the whole length stays unknown.
    if (!range.complete || *range.complete <= *last) return std::nullopt;
  }
  return range;
}

ResponseHead parse_response_head(std::string_view block) {
  ResponseHead head;
  bool first = true;
  while (!block.empty()) {
    const size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // An unreadable status line gives 0, which is neither a success nor a redirect to the fetch.
      head.status = parse_status_line(line).value_or(0);
      first = false;
      continue;
    }
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    // When a header is repeated the last one wins, even if its value cannot be read and so clears
    // the earlier one.
    if (equals_ignoring_ascii_case(name, "content-length")) {
      head.content_length = parse_content_length(value);
    } else if (equals_ignoring_ascii_case(name, "content-range")) {
      head.content_range = parse_content_range(value);
    } else if (equals_ignoring_ascii_case(name, "location")) {
      head.location = std::string(value);
    } else if (equals_ignoring_ascii_case(name, "etag")) {
      // Only a strong tag goes into `etag`, since If-Range must not carry a weak one. W/"abc"
      // leaves it empty, so Last-Modified serves as the validator, while `entity_tag` keeps the
      // tag as sent.
      head.etag = value.size() >= 2 && value.front() == '"' && value.back() == '"' ? std::string(value) : std::string();
      head.entity_tag = std::string(value);
    } else if (equals_ignoring_ascii_case(name, "retry-after")) {
      head.retry_after = std::string(value);
    } else if (equals_ignoring_ascii_case(name, "last-modified")) {
      head.last_modified = std::string(value);
    }
  }
  return head;
}

// A line break in the value would end the header line it is sent in, so control characters, tab
// included, are refused. Bytes from 0x80 up pass.
bool is_sendable_validator(std::string_view value) {
  if (value.empty() || value.size() > 200) return false;
  return std::all_of(value.begin(), value.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
}

namespace {

// Has no overflow check: callers pass slices of at most four characters.
std::optional<int> fixed_digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" in seconds since 1970; the day's name is not checked against the
// date, as a server that gets it wrong still means the date.
std::optional<int64_t> imf_fixdate(std::string_view text) {
  constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The length is tested first because the fixed positions after it rely on it.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  const size_t month_at = months.find(text.substr(8, 3));
  const std::optional<int> day_number = fixed_digits(text.substr(5, 2)), year_number = fixed_digits(text.substr(12, 4)),
                           hour = fixed_digits(text.substr(17, 2)), minute = fixed_digits(text.substr(20, 2)),
                           second = fixed_digits(text.substr(23, 2));
  // A match must start on a multiple of three: "Nov" is found at 30, giving month 11, while "anF"
  // is found at 1 and refused. Second 60 allows for a leap second.
  if (month_at == std::string_view::npos || month_at % 3 != 0 || !day_number || !year_number || !hour || !minute ||
      !second || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{*year_number}, month{static_cast<unsigned>(month_at / 3 + 1)},
                            day{static_cast<unsigned>(*day_number)}};
  if (!date.ok()) return std::nullopt;
  // The example date is day 9075, so 9075 * 86400 + 31777 = 784111777.
  return sys_days(date).time_since_epoch().count() * int64_t{86400} + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

// Gives seconds to wait from `now`, for either form of the header: a count or a date. Blanks are
// not trimmed here; parse_response_head has already done so.
std::optional<int64_t> parse_retry_after(std::string_view value, int64_t now) {
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t seconds = 0;
    for (char c : value) {
      // Stops before `seconds * 10 + 9` could overflow. A huge count becomes INT64_MAX, so a
      // caller must not add it to a time unchecked.
      if (seconds > (INT64_MAX - 9) / 10) return INT64_MAX;
      seconds = seconds * 10 + (c - '0');
    }
    return seconds;
  }
  const std::optional<int64_t> at = imf_fixdate(value);
  if (!at) return std::nullopt;
  // A date already past means no wait, unlike nullopt, which means no readable value.
  return *at > now ? *at - now : 0;
}

}  // namespace orvale::http
