#include "server/rh/rplservice.h"

#include <errno.h>
#include <poll.h>

#include <memory>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbschema.h"
#include "server/dm/dmcommandenv.h"
#include "server/lbr/proxysubmit.h"
#include "server/rh/forward/rpcforward.h"
#include "server/dm/dmserver.h"
#include "server/rh/rh.h"
#include "server/rh/rhservice.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/hostenv.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/timer.h"
#include "support/tunable.h"

namespace {

constexpr int kRplCompressAll = 3;

// Seconds the relay waits for either side when net.maxwait sets no bound:
// long enough for a master's slowest silent command.
constexpr int kRelayWaitDefault = 3600;

// One forwarded conversation: the client side (down) and the master (up),
// with what the replica itself keeps of it.
struct Relay : RpcForward {
  Relay(Rh* d, Rpc* u) : RpcForward(d, u), rh(d) {}
  Rh* rh;
  bool upReleased = false;
  bool downGone = false;
  ProxySubmitCache cache;
};

Relay* Of(Rpc* rpc) { return static_cast<Relay*>(RpcForward::Of(rpc)); }

void UpRelease(Rpc* rpc, Error*) { Of(rpc)->upReleased = true; }

void DownRelease(Rpc* rpc, Error*) { Of(rpc)->downGone = true; }

void DownReleaseFinal(Rpc* rpc, Error*) {
  Of(rpc)->downGone = true;
  rpc->SetEndDispatch();
}

// Every request of the master passes down; the signatures it carries are
// what the client's cached callbacks must show.
void UpRelay(Rpc* rpc, Error*) {
  Relay* r = Of(rpc);
  if (StrPtr* func2 = rpc->GetVar("func2")) r->cache.Issued(*func2);
  RpcForward::CopyVars(rpc, r->Downstream());
}

// A failure the master reports ends any hope of the submit being accepted.
void UpMessage(Rpc* rpc, Error* e) {
  Relay* r = Of(rpc);
  Error m;
  m.UnMarshall1(*rpc);
  if (m.IsError()) r->cache.CentralFailed();
  UpRelay(rpc, e);
}

void UpOutputError(Rpc* rpc, Error* e) {
  Of(rpc)->cache.CentralFailed();
  UpRelay(rpc, e);
}

// The replica does not wait for its own replay of the master's journal.
void UpJournalWait(Rpc*, Error*) {}

// No archive of its own is delivered from here: the master is asked to
// send the content itself.
void UpDeliverFile(Rpc* rpc, Error*) {
  rpc->CopyVars();
  rpc->Invoke("dm-FaultFile");
}

const RpcDispatch kUpTable[] = {
    {"release", UpRelease},
    {"release2", UpRelease},
    {"client-Message", UpMessage},
    {"client-OutputError", UpOutputError},
    {"journalWait", UpJournalWait},
    {"px-DeliverFile", UpDeliverFile},
    {"funcHandler", UpRelay},
    {nullptr, nullptr},
};

const RpcDispatch kDownTable[] = {
    {"release", DownRelease},
    {"release2", DownReleaseFinal},
    {nullptr, nullptr},
};

// 0 when the master speaks next, 1 when the client does, -1 when neither
// did within wait seconds. Whatever was queued is sent first, or neither
// side would have anything to say.
int NextSpeaker(Rpc* up, Rpc* down, int wait) {
  up->FlushTransport();
  down->FlushTransport();
  if (up->InputPending() > 0) return 0;
  if (down->InputPending() > 0) return 1;
  int upFd = up->GetInputFd();
  int downFd = down->GetInputFd();
  // Without a descriptor to watch, only the master is listened to.
  if (upFd < 0 || downFd < 0) return 0;
  struct pollfd fds[2] = {{upFd, POLLIN, 0}, {downFd, POLLIN, 0}};
  Timer timer;
  timer.Start();
  for (;;) {
    int left = wait * 1000 - timer.Time();
    if (left <= 0) return -1;
    int n = poll(fds, 2, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (fds[0].revents) return 0;
    if (fds[1].revents) return 1;
  }
}

}  // namespace

RplService::RplService(Rh* handler, RhService* service, int m)
    : rh(handler), listening(service), mode(m), rpl(nullptr) {
  DmServer* server = rh->GetServer();
  SetProtocol(StrRef("replica"), StrRef("1"));
  SetProtocol(StrRef("serverID"), server->ServerId());
  if (server->Unicode()) SetProtocol(StrRef("unicode"), StrRef("1"));

  StrBuf v;
  auto num = [&v](int n) -> const StrBuf& {
    v.Clear();
    v << n;
    return v;
  };
  if (mode != 1) {
    SetProtocol(StrRef(QXTag::v_client), StrRef("71"));
    return;
  }
  if (rh->ClientLevel()) SetProtocol(StrRef(QXTag::v_client), num(rh->ClientLevel()));
  else SetProtocol(StrRef(QXTag::v_client), StrRef("71"));
  if (rh->AppName()) SetProtocol(StrRef("app"), *rh->AppName());
  // The master trusts this replica: it passes on only what it can vouch for.
  const StrPtr* reported = rh->VerifiedClientAddress();
  SetProtocol(StrRef("ipaddr"), reported ? *reported : rh->PeerAddress());
  if (rh->ApiLevel() != rh->ClientLevel()) SetProtocol(StrRef("api"), num(rh->ApiLevel()));
  if (rh->ProtocolStreams()) SetProtocol(StrRef("enableStreams"), StrRef(""));
  if (rh->ProxyMode()) {
    SetProtocol(StrRef("proxy"), num(rh->ProxyMode()));
    if (rh->ProxyFileSize()) SetProtocol(StrRef("fileSize"), num(rh->ProxyFileSize()));
    if (rh->RevisionFormat()) SetProtocol(StrRef("revver"), num(rh->RevisionFormat()->Version()));
  }
  if (rh->TrackLevel()) SetProtocol(StrRef("track"), num(rh->TrackLevel()));
  if (rh->Wingui()) SetProtocol(StrRef("wingui"), num(rh->Wingui()));
  if (rh->Tag()) SetProtocol(StrRef("tag"), StrRef(""));
  if (rh->TagJnl()) SetProtocol(StrRef("tagjnl"), StrRef(""));
  if (rh->SendSpec()) SetProtocol(StrRef("sendspec"), StrRef(""));
  if (rh->SpecString()) SetProtocol(StrRef("specstring"), StrRef(""));
}

RplService::~RplService() {
  if (!rpl) return;
  rpl->ReleaseFinal();
  rpl->Disconnect();
  delete rpl;
  if (qxdebug.Level(DT_RPL) > 1) qxdebug.printf("released connection to central server\n");
}

void RplService::Connect(Error* e) {
  if (!rpl) {
    rpl = new Rpc(this);
    rpl->Connect(e);
    if (!e->Test()) rpl->DoHandshake(e);
    if (!e->Test()) {
      StrBuf trust;
      HostEnv::GetTrustFile(trust, listening ? listening->GetEnviro() : nullptr);
      rpl->CheckKnownHost(e, StrRef(trust.Text(), trust.Length()));
    }
    if (!e->Test() && qxtunable.GetLevel("rpl.compress") == kRplCompressAll)
      rpl->StartCompression(e);
    if (e->Test()) {
      delete rpl;
      rpl = nullptr;
      return;
    }
    if (qxdebug.Level(DT_RPL) > 1) qxdebug.printf("connected to central server\n");
  }

  Error* se = rpl->GetSendError();
  Error* re = rpl->GetRecvError();
  if (re->Test() || (se->Test() && rpl->GetForwardCount() == 0)) {
    if (qxdebug.Level(DT_RPL) > 0) qxdebug.printf("connection to central server dropped\n");
    *e = se->Test() ? *se : *re;
    delete rpl;
    rpl = nullptr;
  }
}

void RplService::Forward(StrDict* vars, Error* e) {
  Connect(e);
  if (e->Test()) return;

  std::unique_ptr<Relay> owned(new Relay(rh, rpl));
  Relay& relay = *owned;
  relay.UpDispatcher()->Add(kUpTable);
  relay.DownDispatcher()->Add(proxySubmitTable);
  relay.DownDispatcher()->Add(kDownTable);
  DmServer* server = rh->GetServer();
  StrBuf tickets(server->Tickets());
  if (!tickets.Length()) HostEnv::GetTicketFile(tickets);
  relay.SetServiceUser(&server->ServiceUser(), &tickets, &server->Target());

  rh->forwardTo = rpl;
  rh->depotMap = rh->GetCommandEnv() ? rh->GetCommandEnv()->ArchiveMap() : nullptr;
  rh->submitCache = &relay.cache;
  rpl->SetBreak(rh->GetKeepAlive());

  if (vars) RpcForward::SendDict(vars, rpl);
  else RpcForward::CopyVars(rh, rpl);

  int wait = qxtunable.Get(TUN_NET_MAXWAIT);
  if (!wait) wait = kRelayWaitDefault;
  bool silent = false;
  while (!relay.upReleased && !relay.downGone && !rpl->Dropped() && !rh->Dropped()) {
    int speaker = NextSpeaker(rpl, rh, wait);
    if (speaker < 0) {
      silent = true;
      break;
    }
    if (speaker == 0) relay.ForwardOne();
    else rh->DispatchOne(relay.DownDispatcher());
  }

  rpl->SetBreak(nullptr);
  rh->forwardTo = nullptr;
  rh->depotMap = nullptr;
  rh->submitCache = nullptr;

  Error* se = rpl->GetSendError();
  Error* re = rpl->GetRecvError();
  // What the client sent for the master's archive is the replica's only
  // once the master took the whole conversation without a failure.
  Error cached;
  relay.cache.Finish(relay.upReleased && !se->Test() && !re->Test(), &cached);
  if (cached.Test()) rh->LogFailure(&cached);
  if (se->Test() || re->Test()) {
    *e = se->Test() ? *se : *re;
  } else if (silent) {
    e->Set(MsgServer::RelayTimeout) << wait;
  } else if (!relay.downGone && !rh->Dropped()) {
    rh->Release();
  }
  // A conversation cut short leaves the master mid-command: start afresh.
  bool released = relay.upReleased;
  owned.reset();
  if (!released) {
    delete rpl;
    rpl = nullptr;
  }
}
