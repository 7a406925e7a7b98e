/*
 * Holds the set-up that connections share and passes end point calls on to the current
 * NetEndPoint. Before SetEndpoint there is none, so these calls test for null and give an error,
 * an empty text or 0.
 */
#include "rpc/rpcservice.h"

#include <cstring>

#include "net/netendpoint.h"
#include "support/error.h"
#include "support/msgrpc.h"

RpcService::RpcService() : mode(Connecting), dispatcher(new RpcDispatcher), endPoint(nullptr) {
  // Added first, so tables added later can override these functions.
  dispatcher->Add(rpcServices);
}

RpcService::~RpcService() {
  delete dispatcher;
  delete endPoint;
}

void RpcService::SetEndpoint(const char* port, Error* e) {
  delete endPoint;
  endPoint = NetEndPoint::Create(port, e);
}

void RpcService::SetProtocolV(const char* text) {
  const char* eq = std::strchr(text, '=');
  if (!eq) {
    protocol.SetVar(StrRef(text), StrRef(""));
    return;
  }
  StrBuf name;
  name.Set(text, static_cast<int>(eq - text));
  // Later "=" signs stay in the value: "a=b=c" sets "a" to "b=c".
  protocol.SetVar(name, StrRef(eq + 1));
}

void RpcService::Listen(Error* e) {
  mode = Listening;
  if (endPoint) endPoint->Listen(e);
  else e->Set(MsgRpc::Unconn);
  if (e->Test()) {
    // Any failure ends in Unopened, with the address added when the end point can give one.
    StrPtr* addr = endPoint ? endPoint->GetListenAddress(0) : nullptr;
    e->Set(MsgRpc::Listen) << (addr ? addr->Text() : "");
    mode = Unopened;
  }
}

void RpcService::Unlisten() {
  if (endPoint) endPoint->Unlisten();
}

void RpcService::GetExpiration(StrBuf& buf) {
  if (endPoint) endPoint->GetExpiration(buf);
  else buf.Clear();
}

int RpcService::IsSingle() { return endPoint ? endPoint->IsSingle() : 0; }

void RpcService::GetMyFingerprint(StrBuf& buf) {
  if (endPoint) endPoint->GetMyFingerprint(buf);
  else buf.Clear();
}

void RpcService::GetHost(const StrPtr& port, StrBuf& host, Error* e) {
  host.Clear();
  NetEndPoint* ep = NetEndPoint::Create(port.Text(), e);
  // Taken before ep is deleted, as the text may belong to it.
  if (!e->Test() && ep && ep->GetHost()) host.Set(ep->GetHost());
  delete ep;
}
