// The HTTP texts that come from outside, read once for every platform's client.
#include <gtest/gtest.h>

#include "net/http_parse.h"

namespace orvale::http {
namespace {

struct UrlCase {
  const char* text;
  bool usable;
  bool secure = false;
  const char* host = "";
  uint16_t port = 0;
  const char* target = "";
};

TEST(ParseUrl, Table) {
  const std::string long_host(255, 'h'), longer_host(256, 'h');
  const std::string long_path = "/" + std::string(2046, 'p'), longer_path = "/" + std::string(2047, 'p');
  const std::vector<UrlCase> cases = {
      {"http://127.0.0.1/latest.json", true, false, "127.0.0.1", 80, "/latest.json"},
      {"https://updates.example/orvale/latest.json", true, true, "updates.example", 443, "/orvale/latest.json"},
      {"HTTPS://Host:8443", true, true, "Host", 8443, "/"},
      {"http://host:/x", true, false, "host", 80, "/x"},
      {"http://host?a=1#frag", true, false, "host", 80, "/?a=1"},
      {"http://host/a#frag", true, false, "host", 80, "/a"},
      {"http://[::1]:8080/x", true, false, "[::1]", 8080, "/x"},
      {"http://host/caf\xc3\xa9 ok", false},
      {"http://host/caf\xc3\xa9", true, false, "host", 80, "/caf%C3%A9"},
      {"http://host/a\"b{c}", true, false, "host", 80, "/a%22b%7Bc%7D"},
      {"", false},
      {"latest.json", false},
      {"ftp://host/x", false},
      {"file:///etc/passwd", false},
      {"http://", false},
      {"https:///latest.json", false},
      {"http:/host/latest.json", false},
      {"http://user:secret@host/x", false},
      {"http://host:0/x", false},
      {"http://host:65536/x", false},
      {"http://host:8o/x", false},
      {"http://ho st/x", false},
      {"http://host/with space", false},
      {"http://host/tab\there", false},
      {"http://host/\xff\xfe", false},
      {"http://host/\xed\xa0\x80", false},  // a UTF-16 surrogate written as UTF-8
      {"http://[::1/x", false},
      {"http://[zz]/x", false},
  };
  for (const UrlCase& c : cases) {
    const std::optional<Url> url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.usable) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->secure, c.secure) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
  }
  EXPECT_TRUE(parse_url("http://" + long_host + "/x"));
  EXPECT_FALSE(parse_url("http://" + longer_host + "/x"));
  EXPECT_TRUE(parse_url("http://h" + long_path));
  EXPECT_FALSE(parse_url("http://h" + longer_path));
  std::string accented = "/";
  for (int i = 0; i < 341; ++i) accented += "\xc3\xa9";  // each sent as "%C3%A9"
  EXPECT_TRUE(parse_url("http://h" + accented)) << "2047 characters once encoded";
  EXPECT_FALSE(parse_url("http://h" + accented + "\xc3\xa9")) << "counted as sent, not as written";
  EXPECT_FALSE(parse_url("http://h/" + std::string(683, '{')));
}

TEST(ParseUrl, TextRoundTrips) {
  for (const char* text : {"http://h/x", "https://h/x?y", "http://h:8080/", "https://[::1]:9/a"})
    EXPECT_EQ(url_text(*parse_url(text)), text);
  EXPECT_EQ(url_text(*parse_url("http://h:80/x")), "http://h/x");
  EXPECT_EQ(url_text(*parse_url("https://h:443")), "https://h/");
  // Near the length limit, with every character sent escaped: what is accepted reads back from
  // its own text, which is what a redirect relative to it is resolved from.
  EXPECT_TRUE(parse_url("http://h/" + std::string(682, '{'))) << "2047 characters once encoded";
  for (size_t length : {682, 683, 700}) {
    const std::optional<Url> escaped = parse_url("http://h/" + std::string(length, '{'));
    if (!escaped) continue;
    const std::optional<Url> again = parse_url(url_text(*escaped));
    ASSERT_TRUE(again) << length;
    EXPECT_EQ(again->target, escaped->target) << length;
  }
}

struct LocationCase {
  const char* base;
  const char* location;
  const char* resolved;  // empty: not usable
};

TEST(ResolveLocation, Table) {
  const LocationCase cases[] = {
      {"http://h:81/a/b/c?q", "https://other/x", "https://other/x"},
      {"http://h:81/a/b/c?q", "//other:82/x", "http://other:82/x"},
      {"https://h/a/b/c", "//other/x", "https://other/x"},
      {"http://h:81/a/b/c?q", "/x/y?z", "http://h:81/x/y?z"},
      {"http://h:81/a/b/c?q", "/x/../y", "http://h:81/y"},
      {"http://h:81/a/b/c?q", "d", "http://h:81/a/b/d"},
      {"http://h:81/a/b/c?q", "../d", "http://h:81/a/d"},
      {"http://h:81/a/b/c?q", "../../../../d", "http://h:81/d"},
      {"http://h:81/a/b/c?q", "./", "http://h:81/a/b/"},
      {"http://h:81/a/b/c?q", "?r", "http://h:81/a/b/c?r"},
      {"http://h/a", "  /padded  ", "http://h/padded"},
      {"http://h/a", "", ""},
      {"http://h/a", "ftp://h/x", ""},
      {"http://h/a", "http://", ""},
      {"http://h/a", "/bad\xff", ""},
  };
  for (const LocationCase& c : cases) {
    const std::optional<Url> url = resolve_location(*parse_url(c.base), c.location);
    EXPECT_EQ(url ? url_text(*url) : std::string(), c.resolved) << c.base << " + " << c.location;
  }
}

TEST(ParseStatusLine, Table) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 404 Not Found\r\n", 404},
      {"HTTP/2 206 ", 206},
      {"HTTP/1.1 302", 302},
      {"HTTP/1.1 100 Continue", 100},
      {"HTTP/1.1 099 Low", std::nullopt},
      {"HTTP/1.1 20 OK", std::nullopt},
      {"HTTP/1.1 2000 OK", std::nullopt},
      {"HTTP/1.1 2x0 OK", std::nullopt},
      {"HTTP/x 200 OK", std::nullopt},
      {"HTTP/ 200 OK", std::nullopt},
      {"ICY 200 OK", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, status] : cases) EXPECT_EQ(parse_status_line(line), status) << line;
}

TEST(ParseContentLength, Table) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {" 1048576\r\n", 1048576},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {"12 34", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, length] : cases) EXPECT_EQ(parse_content_length(value), length) << value;
}

TEST(ParseContentRange, Table) {
  struct Case {
    const char* value;
    bool usable;
    uint64_t first = 0, last = 0;
    std::optional<uint64_t> complete = std::nullopt;
  };
  const Case cases[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"bytes 0-0/1", true, 0, 0, 1},
      {"Bytes 5-9/*", true, 5, 9, std::nullopt},
      {"bytes 100-199/199", false},
      {"bytes 200-100/300", false},
      {"bytes */200", false},
      {"bytes 1-2", false},
      {"items 1-2/3", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::optional<ContentRange> range = parse_content_range(c.value);
    ASSERT_EQ(range.has_value(), c.usable) << c.value;
    if (!range) continue;
    EXPECT_EQ(range->first, c.first) << c.value;
    EXPECT_EQ(range->last, c.last) << c.value;
    EXPECT_EQ(range->complete, c.complete) << c.value;
  }
}

TEST(ParseResponseHead, ReadsTheHeadersTheFetchUses) {
  const ResponseHead head = parse_response_head(
      "HTTP/1.1 206 Partial Content\r\nServer: x\r\ncontent-length:  50 \r\nCONTENT-RANGE: bytes 50-99/100\r\n"
      "ETag: \"abc\"\r\nLast-Modified: Mon, 21 Dec 2026 02:00:00 GMT\r\nLocation: /next\r\n\r\nContent-Length: 7\r\n");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.content_length, 50u);
  ASSERT_TRUE(head.content_range);
  EXPECT_EQ(head.content_range->first, 50u);
  EXPECT_EQ(head.etag, "\"abc\"");
  EXPECT_EQ(head.last_modified, "Mon, 21 Dec 2026 02:00:00 GMT");
  EXPECT_EQ(head.location, "/next");

  const ResponseHead weak = parse_response_head("HTTP/1.1 200 OK\nETag: W/\"abc\"\nContent-Length: x\n");
  EXPECT_EQ(weak.status, 200);
  EXPECT_EQ(weak.etag, "") << "a weak validator cannot guard a range";
  EXPECT_FALSE(weak.content_length);
  EXPECT_EQ(parse_response_head("garbage\r\n\r\n").status, 0);
  EXPECT_EQ(parse_response_head("").status, 0);
}

TEST(ParseResponseHead, KeepsTheValidatorsAndRetryAfterAsSent) {
  const ResponseHead head = parse_response_head("HTTP/1.1 503 Busy\r\nETag: W/\"abc\"\r\nRetry-After:  120 \r\n\r\n");
  EXPECT_EQ(head.entity_tag, "W/\"abc\"") << "a weak one is enough to ask whether a document changed";
  EXPECT_EQ(head.retry_after, "120");
}

TEST(ParseRetryAfter, Table) {
  const int64_t now = 1798761600;  // Fri, 01 Jan 2027 00:00:00 GMT
  struct Case {
    const char* value;
    std::optional<int64_t> seconds;
  };
  const Case cases[] = {
      {"0", 0},
      {"120", 120},
      {"00042", 42},
      {"99999999999999999999999", INT64_MAX},  // saturates rather than wraps
      {"Fri, 01 Jan 2027 02:00:00 GMT", 7200},
      {"Thu, 31 Dec 2026 23:00:00 GMT", 0},  // already past
      {"Sat, 01 Jan 2028 00:00:00 GMT", 365 * 86400},
      {"Mon, 01 Jan 2027 00:00:10 GMT", 10},  // a wrong day's name still means the date
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799 - now},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1.5", std::nullopt},
      {"12 ", std::nullopt},
      {"soon", std::nullopt},
      {"Fri, 30 Feb 2027 00:00:00 GMT", std::nullopt},  // no such day
      {"Fri, 01 Foo 2027 00:00:00 GMT", std::nullopt},
      {"Fri, 01 Jan 2027 24:00:00 GMT", std::nullopt},
      {"Fri, 01 Jan 2027 00:00:00 UTC", std::nullopt},
      {"Friday, 01-Jan-27 00:00:00 GMT", std::nullopt},  // the obsolete forms are not read
      {"Fri Jan  1 00:00:00 2027", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_retry_after(c.value, now), c.seconds) << c.value;
}

TEST(IsSendableValidator, NoControlsAndBoundedLength) {
  EXPECT_TRUE(is_sendable_validator("\"6b3ad7a7-138\""));
  EXPECT_TRUE(is_sendable_validator("W/\"x\""));
  EXPECT_TRUE(is_sendable_validator("Sun, 03 Jan 2027 23:20:07 GMT"));
  EXPECT_TRUE(is_sendable_validator("\"caf\xc3\xa9\""));
  EXPECT_TRUE(is_sendable_validator(std::string(200, 'a')));
  EXPECT_FALSE(is_sendable_validator(std::string(201, 'a')));
  EXPECT_FALSE(is_sendable_validator(""));
  EXPECT_FALSE(is_sendable_validator("\"x\"\r\nX-Injected: 1"));
  EXPECT_FALSE(is_sendable_validator("\"x\"\rY"));
  EXPECT_FALSE(is_sendable_validator("a\x7f"));
  EXPECT_FALSE(is_sendable_validator(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace orvale::http
