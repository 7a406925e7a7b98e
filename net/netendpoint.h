// NetEndPoint: an address that listens and accepts transports, or connects
// and yields one. Create picks the concrete end point from the port
// string's prefix; transports other than TCP register their maker with
// SetFactory at start-up. The caller owns what Create, Connect and Accept
// return. One thread at a time.

#ifndef QX_NET_NETENDPOINT_H
#define QX_NET_NETENDPOINT_H

#include "net/netportparser.h"
#include "net/nettransport.h"

class Error;
class KeepAlive;

class NetEndPoint {
 public:
  enum Kind { KIND_RSH = 0, KIND_SSL = 1, KIND_COUNT = 2 };
  typedef NetEndPoint* (*Factory)(Error* e);

  // Never null; failures are in e.
  static NetEndPoint* Create(const char* portstr, Error* e);
  // Installs the maker of one kind's end points (null removes it).
  static void SetFactory(Kind kind, Factory f);

  virtual void GetExpiration(StrBuf& buf) { buf.Clear(); buf.Terminate(); }
  virtual ~NetEndPoint() {}
  virtual StrPtr* GetListenAddress(int flags) = 0;
  virtual StrPtr* GetHost() = 0;
  virtual void GetMyFingerprint(StrBuf& buf) { buf.Clear(); buf.Terminate(); }
  virtual void Listen(Error* e) = 0;
  virtual void Unlisten() = 0;
  virtual NetTransport* Connect(Error* e) = 0;
  virtual NetTransport* Accept(Error* e) = 0;
  virtual int IsSingle() = 0;
  // The listening socket, or -1.
  virtual int GetListenFd() { return -1; }

  const NetPortParser& GetPortParser() const { return ppaddr; }
  void SetPortParser(const NetPortParser& p) { ppaddr = p; }
  // Consulted while a connect waits for the peer: once it says the wait
  // is no longer wanted the connect fails as unanswered. Null: the
  // connect waits as long as it otherwise would.
  void SetConnectBreak(KeepAlive* k) { connectBreak = k; }

 protected:
  NetPortParser ppaddr;
  KeepAlive* connectBreak = nullptr;
};

#endif
