/*
 * Resolves a host and service into a list of stream-socket addresses, and turns socket addresses
 * back into text. Hints must be set before GetInfo, which runs the lookup and keeps the list until
 * the next lookup or destruction. The NetUtils functions keep no state and branch on IPv4 or IPv6,
 * with a fixed answer for other families; GetAddress builds its text from the other address
 * helpers here.
 */
#include "net/netaddrinfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "support/error.h"
#include "support/msgrpc.h"

NetAddrInfo::NetAddrInfo(const StrPtr& h, const StrPtr& s)
    : result(nullptr), host(h), service(s), status(0) {
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
}

NetAddrInfo::~NetAddrInfo() {
  if (result) freeaddrinfo(result);
}

bool NetAddrInfo::GetInfo(Error* e) {
  // A repeated lookup frees the old list, so pointers obtained through Begin become invalid.
  if (result) {
    freeaddrinfo(result);
    result = nullptr;
  }
  // An empty host or service is passed as null, which getaddrinfo takes as not given; it fails if
  // both are null.
  status = getaddrinfo(host.Length() ? host.Text() : nullptr,
                       service.Length() ? service.Text() : nullptr, &hints,
                       &result);
  if (status != 0) {
    result = nullptr;
    e->Set(MsgRpc::NameResolve) << gai_strerror(status);
    return false;
  }
  return true;
}

// The helpers read sa->sa_family, so family must agree with it.
void NetUtils::GetAddress(int family, const sockaddr* sa, int flags,
                          StrBuf& buf) {
  buf.Clear();
  if (family != AF_INET && family != AF_INET6) {
    buf.Set("unknown");
    return;
  }
  bool named = false;
  if ((flags & 1) && !IsAddrUnspecified(sa)) {
    char name[1025];
    // A failed name lookup is not an error: named stays false and the numeric form is used.
    if (getnameinfo(sa, GetAddrSize(sa), name, sizeof name, nullptr, 0, 0) ==
        0) {
      buf.Set(name);
      named = true;
    }
  }
  if (!named) {
    char text[46];
    if (inet_ntop(family, GetInAddr(sa), text, sizeof text))
      buf.Set(text);
    else
      buf.Set("unknown");
  }
  if (flags & 2) {
    buf.Append(":");
    buf << GetInPort(sa);
  }
}

int NetUtils::GetInPort(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  if (sa->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  return -1;
}

const void* NetUtils::GetInAddr(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
  if (sa->sa_family == AF_INET6)
    return &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  return nullptr;
}

int NetUtils::GetAddrSize(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) return sizeof(sockaddr_in);
  if (sa->sa_family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

bool NetUtils::IsAddrUnspecified(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr ==
           htonl(INADDR_ANY);
  if (sa->sa_family == AF_INET6)
    return IN6_IS_ADDR_UNSPECIFIED(
        &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  // Other families count as unspecified, which keeps GetAddress from attempting a name lookup.
  return true;
}
