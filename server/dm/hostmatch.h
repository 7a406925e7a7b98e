// HostMatch: whether a protection line's host pattern written as a network
// ("10.1.0.0/16", optionally "proxy-" or "*" in front) contains a client's
// numeric IPv4 address ("proxy-" in front for a client behind a proxy).
// Patterns without a "/" are left to the caller's own wildcard match. A
// plain value; any thread.

#ifndef QX_SERVER_DM_HOSTMATCH_H
#define QX_SERVER_DM_HOSTMATCH_H

#include <cstdint>

#include "support/strbuf.h"

class HostMatch {
 public:
  explicit HostMatch(const StrPtr& address);

  // 1 when the network of the pattern holds the address.
  int Match(const StrPtr& pattern) const;

  int Valid() const { return valid; }

  // Whether a protection line's host can be read: a network has an IPv4
  // address and a bit count of 0 to 32, and a host of digits and dots
  // alone is an IPv4 address; a list of hosts is none. Wildcard patterns
  // and names are the caller's match.
  static bool Readable(const StrPtr& pattern);
  int Proxy() const { return proxy; }

 private:
  int valid;
  int proxy;
  std::uint32_t address;  // network order
};

#endif
