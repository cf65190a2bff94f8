// The no_proxy rule, entry by entry, as curl reads the list.
#include <gtest/gtest.h>

#include "platform/posix/proxy_environment.h"

namespace orvale::platform {
namespace {

TEST(NoProxy, NamesTheHostsUsersExpect) {
  struct Case {
    const char* list;
    const char* host;
    bool names;
  };
  const Case cases[] = {
      {"example.org", "example.org", true},
      {"example.org", "EXAMPLE.org", true},
      {"example.org", "updates.example.org", true},
      {".example.org", "updates.example.org", true},
      {".example.org", "example.org", true},
      {"example.org.", "example.org", true},
      {"example.org", "example.org.", true},
      {"example.org", "anexample.org", false},
      {"updates.example.org", "example.org", false},
      {"*", "anything.example", true},
      {"*.example.org", "a.example.org", false},  // no patterns beyond "*" alone
      {"other.org,  example.org", "example.org", true},
      {"other.org example.org", "example.org", true},
      {",,, ,", "example.org", false},
      {"", "example.org", false},
      {"localhost", "127.0.0.1", false},  // names never stand for addresses
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"127.0.0.1/32", "127.0.0.1", true},
      {"127.0.0.0/33", "127.0.0.1", false},
      {"127.0.0.0/x", "127.0.0.1", false},
      {"::1", "[::1]", true},
      {"fd00::/8", "[fd12::1]", true},
      {"fd00::/8", "[fe80::1]", false},
      {"127.0.0.1", "[::1]", false},
      {"example.org", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(no_proxy_names(c.list, c.host), c.names) << c.list << " / " << c.host;
}

TEST(NoProxy, TheLogNeverShowsAPassword) {
  EXPECT_EQ(proxy_for_log("http://player:secret@proxy.lan:3128"), "http://proxy.lan:3128");
  EXPECT_EQ(proxy_for_log("player:secret@proxy.lan:3128"), "proxy.lan:3128");
  EXPECT_EQ(proxy_for_log("http://proxy.lan:3128/a@b"), "http://proxy.lan:3128/a@b");
  EXPECT_EQ(proxy_for_log("socks5h://proxy.lan"), "socks5h://proxy.lan");
}

}  // namespace
}  // namespace orvale::platform
