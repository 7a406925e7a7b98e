// NetAddrInfo wraps one getaddrinfo query; NetUtils holds the address-text
// helpers the TCP and SSL layers share. NetAddrInfo owns its result list
// and borrows host and service, which must outlive it.

#ifndef QX_NET_NETADDRINFO_H
#define QX_NET_NETADDRINFO_H

#include <netdb.h>
#include <sys/socket.h>

#include "support/strbuf.h"

class Error;

class NetAddrInfo {
 public:
  NetAddrInfo(const StrPtr& host, const StrPtr& service);
  ~NetAddrInfo();
  NetAddrInfo(const NetAddrInfo&) = delete;
  NetAddrInfo& operator=(const NetAddrInfo&) = delete;

  void SetHintsFamily(int f) { hints.ai_family = f; }
  int GetHintsFamily() const { return hints.ai_family; }
  void SetHintsFlags(int f) { hints.ai_flags = f; }
  int GetHintsFlags() const { return hints.ai_flags; }

  bool GetInfo(Error* e);
  const addrinfo* Begin() const { return result; }
  int Status() const { return status; }

 private:
  addrinfo* result;
  addrinfo hints;
  const StrPtr& host;
  const StrPtr& service;
  int status;
};

class NetUtils {
 public:
  // Replaces buf with the address text; flags as NetTransport::AddrFlags.
  static void GetAddress(int family, const sockaddr* sa, int flags, StrBuf& buf);
  static int GetInPort(const sockaddr* sa);
  static const void* GetInAddr(const sockaddr* sa);
  static int GetAddrSize(const sockaddr* sa);
  static bool IsAddrUnspecified(const sockaddr* sa);
  static int InitNetwork() { return 0; }
  static void CleanupNetwork() {}
};

#endif
