// Commands a replica cannot run itself: run here after all, forwarded to
// the master, or refused.

#include <strings.h>

#include "net/qxtag.h"
#include "server/db/dbjournalfile.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/rh/rh.h"
#include "server/rh/rpljournal.h"
#include "server/rh/rplservice.h"
#include "support/error.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/tunable.h"

namespace {

// Services word bits.
constexpr long long kSvcDbReplication = 1LL << 2;
constexpr long long kSvcBoundClients = 1LL << 3;
constexpr long long kSvcForwarding = 1LL << 5;
constexpr long long kSvcFileReplication = 1LL << 6;

constexpr int kRplForwardMode = 1;

// Trust failures of the way to the master are the server's to fix, not
// the client's: it is told that the replica could not forward.
void MapTrustFailure(Rh* rh, Error* e) {
  if (!e->HasId(MsgRpc::HostKeyUnknown) && !e->HasId(MsgRpc::HostKeyMismatch)) return;
  Error logged = *e;
  rh->LogFailure(&logged);
  e->Clear();
  e->Set(MsgRpc::ServiceNoTrust) << "Replica (qxd)";
}

bool MasterKnown(const DmServer* server) {
  return (server->ReplicaFlags() & DmServer::ReplicaTarget) != 0;
}

}  // namespace

bool Rh::ForwardsToMaster() const {
  bool all = qxtunable.GetLevel("rpl.forward.all") || (serverState->Services() & kSvcForwarding);
  return all && MasterKnown(serverState);
}

void Rh::SetupRplService(int mode, Error* e) {
  if (rplService && rplMode == mode) return;
  delete rplService;
  rplService = new RplService(this, rhService, mode);
  rplMode = mode;
  rplService->SetEndpoint(serverState->Target().Text(), e);
  if (e->Test()) {
    delete rplService;
    rplService = nullptr;
  }
}

int Rh::ForwardIfReplica(int commandBits, Error* e) {
  if ((commandBits & kNeedWriteMeta) && !writesMeta) {
    writesMeta = true;
    // The command's own work begins: what the journal took before (the
    // user's and workspace's access times) is not what it tells of.
    if (DbJournalFile* j = dm ? dm->Journal() : nullptr) j->ClearWritten();
  }
  if (ServerTypeAllows(commandBits)) return 0;
  // Apart from its master, a replica neither runs nor forwards a write it
  // could not show.
  if (serverState->ReplicaFlags() & DmServer::ReplicaTarget) {
    if (StrPtr* func = GetVar(QXTag::v_func)) RplRefuseWhileApart(*func, e);
    if (e->Test()) return 1;
  }

  // Only the running command's workspace counts, never the last one's. A
  // workspace bound here runs what may run for it; any other, bound
  // elsewhere or to no server, is the master's.
  if (caller && nesting > 0 && caller->ClientExists()) {
    const StrPtr& myId = serverState->ServerId();
    const StrPtr& boundTo = caller->Client().DOserverid;
    if (myId.Length() && boundTo.Length() && !strcasecmp(boundTo.Text(), myId.Text())) {
      if (commandBits & Rh::kNeedBoundHere) return 0;
      e->Set(MsgServer::ReplicaRestricted);
      return 1;
    }
  } else {
    const long long buildServer = kSvcDbReplication | kSvcFileReplication | kSvcBoundClients;
    if ((serverState->Services() & buildServer) == buildServer &&
        (commandBits & Rh::kNeedBoundHere))
      return 0;
  }

  if (((commandBits & Rh::kNeedMayForward) && MasterKnown(serverState)) || ForwardsToMaster()) {
    // The master runs it: a failure of the forward changed nothing here
    // to tell of.
    writesMeta = false;
    ForwardCommand(e);
    return 1;
  }
  e->Set(MsgServer::ReplicaRestricted);
  return 1;
}

void Rh::ForwardCommand(Error* e) {
  SetupRplService(kRplForwardMode, e);
  if (!e->Test()) rplService->Forward(nullptr, e);
  MapTrustFailure(this, e);
  if (nesting > 0) --nesting;
}

void Rh::ForwardCall(StrDict* vars, const char* func, Error* e) {
  StrBufDict msg;
  msg.SetVar(QXTag::v_os, "");
  msg.SetVar(QXTag::v_cwd, "");
  msg.SetVar(QXTag::v_client, "");
  msg.SetVar(QXTag::v_user, caller ? StrRef(caller->User().USuser) : StrRef(""));
  if (unicodeClient) msg.SetVar(QXTag::v_unicode, "");
  StrRef var, val;
  for (int i = 0; vars && vars->GetVar(i, var, val); ++i)
    if (!(var == QXTag::v_func)) msg.SetVar(var, val);
  msg.SetVar(QXTag::v_func, func);

  SetupRplService(kRplForwardMode, e);
  if (!e->Test()) rplService->Forward(&msg, e);
  MapTrustFailure(this, e);
  if (nesting > 0) --nesting;
}
