// RpcForward: relays one RPC conversation between a downstream connection
// (a client, or an earlier forwarder) and an upstream one (a server). Every
// message passes unchanged but for compression, flow control and the trust
// chain, which concern each connection itself. Borrows both connections and
// owns its two dispatchers; one thread, reading one side at a time.

#ifndef QX_SERVER_RH_FORWARD_RPCFORWARD_H
#define QX_SERVER_RH_FORWARD_RPCFORWARD_H

#include "rpc/rpcdispatch.h"
#include "support/strbuf.h"

class Rpc;
class StrDict;

class RpcForward {
 public:
  // Binds itself to both connections as their dispatch data.
  RpcForward(Rpc* downstream, Rpc* upstream);
  ~RpcForward();
  RpcForward(const RpcForward&) = delete;
  RpcForward& operator=(const RpcForward&) = delete;

  // The user this hop acts as upstream, the ticket file its ticket is
  // looked up in and the address upstream was dialled at (the ticket is
  // the one stored for it; without it, for the address reached), never
  // the address the server names itself. A null or empty value leaves the
  // setting as it was.
  void SetServiceUser(const StrPtr* user, const StrPtr* ticketFile,
                      const StrPtr* dialled = nullptr);

  // One message from upstream; then every one until upstream releases,
  // passing on what downstream says meanwhile (the answer to a prompt or
  // a form the server asked for).
  void ForwardOne();
  void ForwardUntilRelease();

  // 0 when up speaks next, 1 when down does, -1 when neither did within
  // waitSeconds (no limit when 0). What was queued on either is sent
  // first, or neither side would have anything to say.
  static int NextSpeaker(Rpc* up, Rpc* down, int waitSeconds);

  // Arguments as unnamed variables, then the named variables up to "func"
  // (less except), then the function "func" names, invoked on to.
  static void CopyVars(Rpc* from, Rpc* to);
  static void CopyVarsExcept(Rpc* from, Rpc* to, const char* except);
  static void SendDict(StrDict* dict, Rpc* to);
  // The arguments and variables up to "func" into dict; the function name.
  static StrBuf SaveVars(Rpc* from, StrDict* dict);

  // Callers add their own tables (searched before these) before starting.
  RpcDispatcher* DownDispatcher() { return &downDispatcher; }
  RpcDispatcher* UpDispatcher() { return &upDispatcher; }
  Rpc* Downstream() { return down; }
  Rpc* Upstream() { return up; }

  // The forwarder a handler's connection is bound to.
  static RpcForward* Of(Rpc* rpc);

  int AttackCount() const { return attacks; }
  long long Outstanding() const { return outstanding; }

  // The handlers of the forwarder's tables.
  void DownCompress();
  void DownFlush2();
  void DownCrypto();
  void UpCompress();
  void UpFlush1();
  void UpCrypto();

 private:
  static StrBuf CopyUntilFunc(StrDict* from, StrDict* to, const char* except);
  class DownWhileUpWaits;

  Rpc* down;
  Rpc* up;
  RpcDispatcher downDispatcher;
  RpcDispatcher upDispatcher;
  long long outstanding;  // announced by the server, not yet acknowledged
  int recvSize;           // the downstream receive buffer, asked once
  StrBuf serverAddress;   // from the last "client-Crypto"
  StrBuf token;
  StrBuf serviceUser;
  StrBuf serviceTicket;
  StrBuf ticketFile;
  StrBuf dialled;
  int attacks;
};

#endif
