/*
 * Picks the proxy for a request from environment variables, and takes the login out of a proxy
 * address for the log. proxy_from_environment finds the first proxy variable that is set, then
 * asks no_proxy_names, which walks the list entry by entry and tests each as an address or network
 * when the host is an IP address, as a host name otherwise. Nothing is kept between calls: the
 * environment is read afresh each time.
 */
#include "platform/posix/proxy_environment.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace orvale::platform {

namespace {

// The first of the variables that is set, empty or not.
std::optional<std::string> first_set(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view without_trailing_dot(std::string_view name) {
  return !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
}

// `entry` names the host `name` or a domain above it.
bool names_host(std::string_view entry, std::string_view name) {
  entry = without_trailing_dot(entry);
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (entry.size() == name.size()) return same_name(entry, name);
  // The size test comes first so that the subtraction cannot wrap. For `example.org` (11) against
  // `a.example.org` (13) the character at index 1 must be the dot; in `anexample.org` it is `n`.
  return entry.size() < name.size() && name[name.size() - entry.size() - 1] == '.' &&
         same_name(entry, name.substr(name.size() - entry.size()));
}

// An address in network byte order, 4 or 16 bytes.
struct Address {
  int family = 0;
  unsigned char bytes[16] = {};
  size_t size() const { return family == AF_INET ? 4 : 16; }
};

std::optional<Address> read_address(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminating zero, so a shorter text always leaves `copy`
  // terminated for inet_pton.
  if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char copy[INET6_ADDRSTRLEN] = {};
  std::memcpy(copy, text.data(), text.size());
  Address address;
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, copy, address.bytes) == 1) {
      address.family = family;
      return address;
    }
  }
  return std::nullopt;
}

// `entry` is the address itself, or a network (ADDRESS/BITS) that holds it.
bool names_address(std::string_view entry, const Address& host) {
  const size_t slash = entry.find('/');
  const std::optional<Address> network = read_address(entry.substr(0, slash));
  if (!network || network->family != host.family) return false;
  size_t bits = host.size() * 8;
  if (slash != std::string_view::npos) {
    const std::string_view count = entry.substr(slash + 1);
    // At most three digits get through, so atoi cannot overflow; the range is checked after it.
    if (count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    bits = static_cast<size_t>(std::atoi(std::string(count).c_str()));
    if (bits > host.size() * 8) return false;
  }
  for (size_t i = 0; i < host.size() && bits > 0; ++i, bits -= std::min<size_t>(bits, 8)) {
    const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((network->bytes[i] ^ host.bytes[i]) & mask) return false;
  }
  return true;
}

}  // namespace

bool no_proxy_names(std::string_view no_proxy, std::string_view host) {
  if (host.empty()) return false;
  if (no_proxy == "*") return true;
  // inet_pton takes no brackets, so they must go before the host is read as an address.
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::optional<Address> address = read_address(host);
  host = without_trailing_dot(host);
  constexpr std::string_view separators = ", \t";
  for (size_t at = no_proxy.find_first_not_of(separators); at != std::string_view::npos;) {
    const size_t end = no_proxy.find_first_of(separators, at);
    const std::string_view entry = no_proxy.substr(at, end == std::string_view::npos ? end : end - at);
    if (address ? names_address(entry, *address) : names_host(entry, host)) return true;
    at = end == std::string_view::npos ? end : no_proxy.find_first_not_of(separators, end);
  }
  return false;
}

std::string proxy_from_environment(bool secure, std::string_view host) {
  std::optional<std::string> proxy = secure ? first_set({"https_proxy", "HTTPS_PROXY"}) : first_set({"http_proxy"});
  if (!proxy) proxy = first_set({"all_proxy", "ALL_PROXY"});
  if (!proxy || proxy->empty()) return {};
  const std::optional<std::string> bypass = first_set({"no_proxy", "NO_PROXY"});
  return bypass && no_proxy_names(*bypass, host) ? std::string() : *proxy;
}

std::string proxy_for_log(std::string_view proxy) {
  const size_t scheme = proxy.find("://");
  const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t at = proxy.find('@', authority);
  if (at == std::string_view::npos || proxy.find('/', authority) < at) return std::string(proxy);
  return std::string(proxy.substr(0, authority)) + std::string(proxy.substr(at + 1));
}

}  // namespace orvale::platform
