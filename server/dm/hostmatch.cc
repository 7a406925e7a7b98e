#include "server/dm/hostmatch.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace {

const char kProxyPrefix[] = "proxy-";
constexpr int kProxyPrefixLength = sizeof kProxyPrefix - 1;
constexpr int kAddressBits = 32;

bool ParseIpv4(const std::string& text, std::uint32_t* out) {
  in_addr a;
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *out = a.s_addr;
  return true;
}

// The bit count of a network, or -1 when it is not a decimal of 0 to 32.
int NetworkBits(const char* text) {
  if (!*text || std::strspn(text, "0123456789") != std::strlen(text)) return -1;
  int bits = 0;
  for (const char* d = text; *d; ++d) {
    bits = bits * 10 + (*d - '0');
    if (bits > kAddressBits) return -1;
  }
  return bits;
}

}  // namespace

bool HostMatch::Readable(const StrPtr& pattern) {
  const char* p = pattern.Text();
  // A line has one host: a list matches no address and no name asked for.
  if (std::strchr(p, ',')) return false;
  const char* slash = std::strchr(p, '/');
  if (!std::strncmp(p, kProxyPrefix, kProxyPrefixLength))
    p += kProxyPrefixLength;
  else if (slash && *p == '*')
    ++p;
  std::uint32_t net;
  if (slash) return NetworkBits(slash + 1) >= 0 && ParseIpv4(std::string(p, slash - p), &net);
  if (!*p || std::strspn(p, "0123456789.") != std::strlen(p)) return true;
  return ParseIpv4(p, &net);
}

HostMatch::HostMatch(const StrPtr& a) : valid(0), proxy(0), address(0) {
  const char* p = a.Text();
  if (!std::strncmp(p, kProxyPrefix, kProxyPrefixLength)) {
    proxy = 1;
    p += kProxyPrefixLength;
  }
  valid = ParseIpv4(p, &address) ? 1 : 0;
}

int HostMatch::Match(const StrPtr& pattern) const {
  if (!valid) return 0;
  const char* p = pattern.Text();
  if (*p == '*') {
    ++p;
  } else {
    bool proxied = !std::strncmp(p, kProxyPrefix, kProxyPrefixLength);
    if (proxied) p += kProxyPrefixLength;
    if (proxied != (proxy != 0)) return 0;
  }
  const char* slash = std::strchr(p, '/');
  if (!slash) return 0;
  // A bit count that is not a number matches nothing rather than everything.
  const int bits = NetworkBits(slash + 1);
  if (bits < 0) return 0;
  std::uint32_t net;
  if (!ParseIpv4(std::string(p, slash - p), &net)) return 0;
  if (bits == 0) return 1;
  std::uint32_t mask = bits == kAddressBits ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
  return (ntohl(net) & mask) == (ntohl(address) & mask) ? 1 : 0;
}
