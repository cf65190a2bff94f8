#pragma once
#include <string>
#include <string_view>

// Which proxy a request takes, read from the environment as curl and the system's other programs
// read it. The HTTP client decides here rather than leaving it to libcurl, so that it knows, and
// can say, when a failed request went through a proxy.
namespace orvale::platform {

// The proxy for a request to `host` (IPv6 literals in brackets): for https `https_proxy`, else
// `HTTPS_PROXY`; for http `http_proxy` only (programs run for a web server get `HTTP_PROXY` from a
// request's header); then `all_proxy`, `ALL_PROXY`. The first of them that is set decides, even
// when empty. None when that is empty or `no_proxy` (else `NO_PROXY`) names the host. Empty: none.
std::string proxy_from_environment(bool secure, std::string_view host);

// Whether a no_proxy list names `host`: "*" names every host; otherwise each entry (separated by
// commas or blanks) names that host and every host below it (`example.org` and `.example.org`
// both name `a.example.org`, not `anexample.org`), letter case aside; an IP address is named by
// the same address or by a network that holds it (`10.0.0.0/8`, `fd00::/8`), never by a name.
bool no_proxy_names(std::string_view no_proxy, std::string_view host);

// The proxy as the log may show it: without a user name and password.
std::string proxy_for_log(std::string_view proxy);

}  // namespace orvale::platform
