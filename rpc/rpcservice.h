// RpcService: what a program sets up once per address - the end point
// (listening or connecting), the dispatcher of callable functions, and the
// protocol variables every connection announces first. Owns the end point,
// the dispatcher and the protocol variables; the Rpc objects made on it
// borrow them. One thread at a time.

#ifndef QX_RPC_RPCSERVICE_H
#define QX_RPC_RPCSERVICE_H

#include "rpc/rpcbuffer.h"
#include "rpc/rpcdispatch.h"
#include "support/strbuf.h"

class Error;
class NetEndPoint;

class RpcService {
 public:
  enum Mode { Unopened = 0, Listening = 1, Connecting = 2 };

  RpcService();
  virtual ~RpcService();
  RpcService(const RpcService&) = delete;
  RpcService& operator=(const RpcService&) = delete;

  void SetEndpoint(const char* port, Error* e);
  void Dispatcher(const RpcDispatch* table) { dispatcher->Add(table); }

  void SetProtocol(const StrRef& name, const StrRef& value) { protocol.SetVar(name, value); }
  // "name=value", split at the first "="; no "=" gives an empty value.
  void SetProtocolV(const char* text);

  void Listen(Error* e);
  void Unlisten();
  void GetExpiration(StrBuf& buf);
  int IsSingle();
  virtual void GetMyFingerprint(StrBuf& buf);

  // The host part of a port string; empty when it has none or on failure.
  static void GetHost(const StrPtr& port, StrBuf& host, Error* e);

  int GetMode() const { return mode; }
  RpcDispatcher* GetDispatcher() { return dispatcher; }
  NetEndPoint* GetEndPoint() { return endPoint; }
  RpcSendBuffer* GetProtocolVars() { return &protocol; }

 private:
  int mode;
  RpcDispatcher* dispatcher;
  NetEndPoint* endPoint;
  RpcSendBuffer protocol;
};

#endif
