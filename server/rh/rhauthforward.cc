// A server that names an authentication server (QXAUTH) relays the user,
// group, login, password and protection commands to it whole; a relayed
// "user-protects" carries this server's own protection table along.

#include <memory>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "server/db/dbarray.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rplservice.h"
#include "support/error.h"
#include "support/hostenv.h"
#include "support/msgdm.h"
#include "support/strdict.h"

namespace {

// The connection announces what the client announced to this server.
void SetProtocolVars(Rh* rh, RpcService& service) {
  StrBuf n;
  auto num = [&n](int v) -> const StrBuf& {
    n.Clear();
    n << v;
    return n;
  };
  if (rh->AppName()) service.SetProtocol(StrRef("app"), *rh->AppName());
  if (rh->ClientLevel()) service.SetProtocol(StrRef(QXTag::v_client), num(rh->ClientLevel()));
  if (rh->Wingui()) service.SetProtocol(StrRef("wingui"), num(rh->Wingui()));
  if (rh->Tag()) service.SetProtocol(StrRef("tag"), StrRef(""));
  if (rh->SendSpec()) service.SetProtocol(StrRef("sendspec"), StrRef(""));
  if (rh->SpecString()) service.SetProtocol(StrRef("specstring"), StrRef(""));
  if (rh->ProxyMode()) service.SetProtocol(StrRef("proxy"), num(rh->ProxyMode()));
  service.SetProtocol(StrRef("serverID"), rh->GetServer()->ServerId());
  service.SetProtocol(StrRef("ipaddr"), rh->PeerAddress());
}

void Dial(Rpc& conn, Error* e) {
  conn.Connect(e);
  if (!e->Test()) conn.DoHandshake(e);
  if (e->Test()) return;
  StrBuf trust;
  HostEnv::GetTrustFile(trust);
  conn.CheckKnownHost(e, StrRef(trust.Text(), trust.Length()));
}

// This server's protection rows, numbered on after the client's own.
void AddProtections(Rh* rh, StrBufDict& extra, Error* e) {
  DbSchema* layout = DmtTableList()[kDmtTabProtect].schema;
  DbArray rows(layout);
  rh->GetDm()->GetProtections(rows, e);
  if (e->Test()) return;
  int next = 0;
  while (rh->GetVar(StrRef("protect"), next)) ++next;
  for (int i = 0; i < rows.Count(); ++i) {
    StrBuf packed;
    layout->Put(rows.Get(i), packed);
    extra.SetVar(StrRef("protect"), next++, packed);
  }
}

}  // namespace

void forwardToAuthServer(Rh* rh, Error* e) {
  StrPtr* func = rh->GetVar(QXTag::v_func);
  StrBuf name(func ? static_cast<const StrPtr&>(*func) : StrRef(""));
  RpcService service;
  SetProtocolVars(rh, service);
  service.SetEndpoint(rh->GetServer()->AuthServer().Text(), e);
  std::unique_ptr<Rpc> conn;
  if (!e->Test()) {
    conn.reset(new Rpc(&service));
    Dial(*conn, e);
  }
  StrBufDict extra;
  if (!e->Test() && name == "user-protects") AddProtections(rh, extra, e);
  if (e->Test()) {
    e->Set(MsgDm::RmtAuthFailed);
    return;
  }

  Error relayed;
  RplRelayCommand(rh, conn.get(), rh->GetServer()->AuthServer(), &extra, &relayed);
  if (!conn->Dropped()) {
    conn->ReleaseFinal();
    conn->FlushTransport();
  }
  rh->ReportIfError(&relayed);
  rh->EndCommand(e);
}
