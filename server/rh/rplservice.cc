#include "server/rh/rplservice.h"

#include <errno.h>
#include <poll.h>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbschema.h"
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

// Above this a relayed flow-control mark is halved; a client on standard
// input and output gets at most kSingleMark once it passes kSingleLimit.
constexpr long long kHalveAbove = 2048;
constexpr long long kSingleLimit = 4096;
constexpr long long kSingleMark = 2048;

constexpr int kRplCompressAll = 3;

// Seconds the relay waits for either side when net.maxwait sets no bound:
// long enough for a master's slowest silent command.
constexpr int kRelayWaitDefault = 3600;

// One forwarded conversation: the client side (down) and the master (up).
struct Relay {
  Rh* down = nullptr;
  Rpc* up = nullptr;
  RpcDispatcher upDispatcher;
  RpcDispatcher downDispatcher;
  long long outstanding = 0;  // flow-control bytes the client has not acknowledged
  int recvSize = -1;
  bool upReleased = false;
  bool downGone = false;
};

// Handlers find their relay here: a process forwards one command at a time.
Relay* active = nullptr;

bool IsFunc(const StrPtr& var) { return var == QXTag::v_func; }

// Arguments as unnamed variables, then the named ones up to "func" (less
// except), then the function "func" names, invoked on to.
void CopyVars(Rpc* from, Rpc* to, const char* except = nullptr) {
  for (int i = 0; i < from->GetArgc(); ++i) to->SetVar(StrRef(""), *from->GetArgi(i));
  StrBuf func;
  StrRef var, val;
  for (int i = 0; from->GetVar(i, var, val); ++i) {
    if (IsFunc(var)) {
      func = val;
      break;
    }
    if (except && var == except) continue;
    to->SetVar(var, val);
  }
  to->Invoke(func.Text());
}

void SendDict(StrDict* vars, Rpc* to) {
  StrBuf func;
  StrRef var, val;
  for (int i = 0; vars->GetVar(i, var, val); ++i) {
    if (IsFunc(var)) {
      func = val;
      break;
    }
    to->SetVar(var, val);
  }
  to->Invoke(func.Text());
}

void UpRelay(Rpc*, Error*) { CopyVars(active->up, active->down); }
void DownRelay(Rpc*, Error*) { CopyVars(active->down, active->up); }

void UpRelease(Rpc*, Error*) { active->upReleased = true; }

void DownRelease(Rpc*, Error*) { active->downGone = true; }

void DownReleaseFinal(Rpc*, Error*) {
  active->downGone = true;
  active->down->SetEndDispatch();
}

void UpCompress(Rpc*, Error*) {
  active->up->GotRecvCompressed(active->up->GetRecvError());
  CopyVars(active->up, active->down);
  active->down->GotSendCompressed(active->down->GetSendError());
}

void DownCompress(Rpc*, Error*) {
  active->down->GotRecvCompressed(active->down->GetRecvError());
  CopyVars(active->down, active->up);
  active->up->GotSendCompressed(active->up->GetSendError());
}

void DownFlush2(Rpc*, Error*) {
  StrPtr* fseq = active->down->GetVar(QXTag::v_fseq);
  long long acked = fseq ? fseq->Atoi64() : 0;
  CopyVars(active->down, active->up);
  active->outstanding -= acked;
}

// The master's flow-control request, passed on with a mark the client can
// hold; the master hears from the client's acknowledgements before
// anything more of its own is read.
void UpFlush1(Rpc*, Error*) {
  Relay* r = active;
  if (StrPtr* fseq = r->up->GetVar(QXTag::v_fseq)) r->outstanding += fseq->Atoi64();
  StrPtr* himark = r->up->GetVar("himark");
  if (!himark) {
    CopyVars(r->up, r->down);
    return;
  }
  long long mark = himark->Atoi64();
  if (r->down->GetService()->IsSingle() && mark > kSingleLimit) mark = kSingleMark;
  else if (mark > kHalveAbove) mark /= 2;
  if (r->recvSize < 0) r->recvSize = r->down->GetRecvBuffering();
  if (r->recvSize > 0 && mark > r->recvSize) mark = r->recvSize;
  StrBuf m;
  m << mark;
  r->down->SetVar("himark", m);
  CopyVars(r->up, r->down, "himark");
  while (r->outstanding > mark && !r->downGone && !r->down->Dropped()) {
    r->down->FlushTransport();
    r->down->DispatchOne(&r->downDispatcher);
  }
}

// The replica does not wait for its own replay of the master's journal.
void UpJournalWait(Rpc*, Error*) {}

// No archive of its own is delivered from here: the master is asked to
// send the content itself.
void UpDeliverFile(Rpc*, Error*) {
  active->up->CopyVars();
  active->up->Invoke("dm-FaultFile");
}

const RpcDispatch kUpTable[] = {
    {"release", UpRelease},
    {"release2", UpRelease},
    {"flush1", UpFlush1},
    {"compress1", UpCompress},
    {"protocol", UpRelay},
    {"client-Crypto", UpRelay},
    {"journalWait", UpJournalWait},
    {"px-DeliverFile", UpDeliverFile},
    {"funcHandler", UpRelay},
    {nullptr, nullptr},
};

const RpcDispatch kDownTable[] = {
    {"release", DownRelease},
    {"release2", DownReleaseFinal},
    {"flush2", DownFlush2},
    {"compress2", DownCompress},
    {"protocol", DownRelay},
    {"crypto", DownRelay},
    {"funcHandler", DownRelay},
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

  Relay relay;
  relay.down = rh;
  relay.up = rpl;
  relay.upDispatcher.Add(rpcServices);
  relay.upDispatcher.Add(kUpTable);
  relay.downDispatcher.Add(rpcServices);
  relay.downDispatcher.Add(kDownTable);
  active = &relay;

  rh->forwardTo = rpl;
  rpl->SetBreak(rh->GetKeepAlive());

  if (vars) SendDict(vars, rpl);
  else CopyVars(rh, rpl);

  int wait = qxtunable.Get(TUN_NET_MAXWAIT);
  if (!wait) wait = kRelayWaitDefault;
  bool silent = false;
  while (!relay.upReleased && !relay.downGone && !rpl->Dropped() && !rh->Dropped()) {
    int speaker = NextSpeaker(rpl, rh, wait);
    if (speaker < 0) {
      silent = true;
      break;
    }
    if (speaker == 0) rpl->DispatchOne(&relay.upDispatcher);
    else rh->DispatchOne(&relay.downDispatcher);
  }

  rpl->SetBreak(nullptr);
  rh->forwardTo = nullptr;
  active = nullptr;

  Error* se = rpl->GetSendError();
  Error* re = rpl->GetRecvError();
  if (se->Test() || re->Test()) {
    *e = se->Test() ? *se : *re;
  } else if (silent) {
    e->Set(MsgServer::RelayTimeout) << wait;
  } else if (!relay.downGone && !rh->Dropped()) {
    rh->Release();
  }
  // A conversation cut short leaves the master mid-command: start afresh.
  if (!relay.upReleased) {
    delete rpl;
    rpl = nullptr;
  }
}
