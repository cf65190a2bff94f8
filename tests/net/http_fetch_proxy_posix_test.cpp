// HttpFetch through a real proxy on 127.0.0.1, chosen by the variables a Linux user sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "net/fetch_messages.h"
#include "net/http_fetch.h"
#include "support/loopback_proxy.h"
#include "support/shared_server.h"

namespace orvale::test {
namespace {

const char* const proxy_variables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

// Sets the proxy variables of one case (every other one unset) and the test CA, and puts back what
// was there before.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : proxy_variables) {
      if (const char* value = std::getenv(name))
        saved_[name] = value;
      else
        saved_[name] = std::nullopt;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("SSL_CERT_FILE", shared_server().ca_file().c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::unsetenv("SSL_CERT_FILE");
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class HttpFetchProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    serve("proxied.txt", "through or past the proxy");
    ASSERT_TRUE(proxy.start());
  }
  TestServer& server = shared_server();
  LoopbackProxy proxy;
};

// The variables a user sets, read as curl reads them: the request goes through the proxy (a
// CONNECT for https, the whole address for http) or straight to the server.
TEST_F(HttpFetchProxy, TheEnvironmentsVariablesChooseTheProxyAsUsersExpect) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    bool secure;
    bool proxied;
  };
  const std::string p = proxy.url();
  const std::vector<Case> cases = {
      {"https_proxy", {{"https_proxy", p}}, true, true},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", p}}, true, true},
      {"http_proxy", {{"http_proxy", p}}, false, true},
      // Programs run for a web server get HTTP_PROXY from a request's header.
      {"HTTP_PROXY is not read", {{"HTTP_PROXY", p}}, false, false},
      {"http_proxy is not for https", {{"http_proxy", p}}, true, false},
      {"all_proxy", {{"all_proxy", p}}, true, true},
      {"ALL_PROXY for http", {{"ALL_PROXY", p}}, false, true},
      {"an empty https_proxy stands", {{"https_proxy", ""}, {"all_proxy", p}}, true, false},
      {"a proxy without a scheme", {{"https_proxy", p.substr(7)}}, true, true},
      {"no_proxy names the host", {{"https_proxy", p}, {"no_proxy", "example.org, localhost"}}, true, false},
      {"NO_PROXY names the host", {{"http_proxy", p}, {"NO_PROXY", "127.0.0.0/8"}}, false, false},
      {"no_proxy names another host", {{"https_proxy", p}, {"no_proxy", "127.0.0.1,otherhost"}}, true, true},
      {"no_proxy is every host", {{"http_proxy", p}, {"no_proxy", "*"}}, false, false},
  };
  for (const Case& c : cases) {
    ProxyEnvironment environment(c.environment);
    const std::string url = c.secure ? server.https_url("/proxied.txt") : server.http_url("/proxied.txt");
    const std::string asked_before = proxy.requests();
    std::string body, error;
    ASSERT_TRUE(HttpFetch(url, &body, nullptr, nullptr, nullptr, error)) << c.name << ": " << error;
    EXPECT_EQ(body, "through or past the proxy") << c.name;
    const std::string asked = proxy.requests().substr(asked_before.size());
    const std::string expected = c.secure ? "CONNECT localhost:" + url.substr(url.rfind(':') + 1, 5) + " HTTP/1.1\n"
                                          : "GET " + url + " HTTP/1.1\n";
    EXPECT_EQ(asked, c.proxied ? expected : "") << c.name;
  }
}

// Through the tunnel the server's certificate is checked as it is without a proxy.
TEST_F(HttpFetchProxy, TheServersCertificateIsCheckedThroughTheTunnel) {
  ProxyEnvironment environment({{"https_proxy", proxy.url()}});
  std::string body, error;
  EXPECT_FALSE(HttpFetch(server.other_ca_url("/proxied.txt"), &body, nullptr, nullptr, nullptr, error));
  EXPECT_EQ(error, fetch_messages::untrusted);
  EXPECT_NE(proxy.requests().find("CONNECT localhost:"), std::string::npos) << proxy.requests();
  EXPECT_EQ(body, "");
}

// A proxy that cannot be reached, or that cannot reach the server, is said to be the trouble; the
// log names the proxy without its password.
TEST_F(HttpFetchProxy, AFailingProxyIsNamedInTheSentenceAndTheLog) {
  struct Case {
    const char* name;
    std::string proxy;
    std::string url;
    std::string logged;  // the proxy as the log shows it
  };
  const std::string refused = server.refused_url("");
  const std::vector<Case> cases = {
      {"nothing listens at the proxy", refused, server.https_url("/proxied.txt"), refused},
      {"with a user name and password", "http://player:secret@" + refused.substr(7), server.https_url("/proxied.txt"),
       refused},
      {"the proxy cannot reach the server", proxy.url(), "https://localhost:" + refused.substr(refused.rfind(':') + 1),
       proxy.url()},
  };
  for (const Case& c : cases) {
    ProxyEnvironment environment({{"https_proxy", c.proxy}});
    LogCapture log;
    std::string body, error;
    EXPECT_FALSE(HttpFetch(c.url, &body, nullptr, nullptr, nullptr, error)) << c.name;
    EXPECT_EQ(error, fetch_messages::unreachable_through_proxy) << c.name;
    EXPECT_TRUE(log.has_line("the request went through the proxy " + c.logged)) << c.name << "\n" << log.text();
    EXPECT_EQ(log.text().find("secret"), std::string::npos) << c.name << "\n" << log.text();
  }
}

}  // namespace
}  // namespace orvale::test
