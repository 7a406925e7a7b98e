#include "server/rh/rh.h"

#include <string.h>

#include "net/keepalive.h"
#include "net/netendpoint.h"
#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbrdurable.h"
#include "server/rh/rhcasetwins.h"
#include "server/rh/rhmonitor.h"
#include "server/rh/rhservice.h"
#include "server/rh/rhstartreuse.h"
#include "server/rh/rhtranslate.h"
#include "server/rh/rplservice.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/filesys.h"
#include "support/msgrpc.h"
#include "support/msgos.h"
#include "support/msgserver.h"
#include "support/pid.h"
#include "support/timer.h"
#include "support/tunable.h"
#include "support/usagemeter.h"

namespace {

// The longest message a connection may send before one of its commands is
// accepted: enough for a first command's arguments, far below the frame's
// own limit, so an unknown peer cannot make the server hold half a
// gigabyte.
constexpr int kBeforeCommandMaxBody = 16 << 20;


Rh* AsRh(Rpc* rpc) { return static_cast<Rh*>(rpc); }

// What the tables tell while a command waits reaches its client at once.
void TellNow(void* rh, const Error& what) {
  Rh* r = static_cast<Rh*>(rh);
  Error told = what;
  r->ReportError(&told);
  r->FlushTransport();
}

}  // namespace

Rh::Rh(RhService* service)
    : DmRpc(service, 1),
      caller(nullptr),
      startReuse(nullptr),
      reuseNextStart(0),
      startReused(false),
      tagged(0),
      streams(0),
      dm(nullptr),
      commandEnv(nullptr),
      serverState(new DmServer),
      translator(nullptr),
      monitor(nullptr),
      serverLocks(nullptr),
      transportProbe(nullptr),
      unicodeClient(0),
      ended(0),
      authState(0),
      depotMapStale(0),
      suppressStartLog(0),
      proxied(0),
      programName("unknown"),
      timer(nullptr),
      usage(nullptr),
      fatalCount(0),
      failedAuthCount(0),
      nesting(0),
      userCommands(0),
      appName(nullptr),
      clientLevel(0),
      sendspec(0),
      specstring(0),
      tagFlag(0),
      tagjnl(0),
      wingui(0),
      proxyMode(0),
      proxyFileSize(0),
      apiLevel(0),
      trackLevel(0),
      protocolStreams(0),
      replicaLevel(0),
      revFormat(nullptr),
      rhService(service),
      restartCount(service->RestartCount()),
      rplService(nullptr),
      rplMode(0) {
  seed << DateTime::Now();
  SetRecvLimit(kBeforeCommandMaxBody);
}

Rh::~Rh() {
  delete caseTwins;
  DropMoveReports();
  // Its mapper refers to the connection's objects.
  delete startReuse;
  DropMonitor();
  delete translator;
  if (dm) dm->Tables()->SetTeller(nullptr, nullptr);
  delete dm;
  delete caller;
  delete commandEnv;
  delete appName;
  delete timer;
  delete usage;
  delete rplService;
  delete serverLocks;
  delete transportProbe;
  Disconnect();
  delete serverState;
}

void Rh::DropMonitor() {
  if (!monitor) return;
  Error ignored;
  monitor->Remove(Pid().GetID(), &ignored);
  if (caller) caller->SetMonitor(nullptr);
  delete monitor;
  monitor = nullptr;
}

namespace {

// A new connection's time to send its first command: while it lasts the
// connection's waits for the peer are cut off at its end, so a peer that
// sends nothing, or a byte now and then, does not hold a process. The
// first message other than the protocol's ends it; a dispatch hook already
// there keeps its turn.
class FirstCommandWait : public KeepAlive, public RpcDispatchHook {
 public:
  FirstCommandWait(Rh* rpc, int seconds) : rpc(rpc), limitMs(seconds * 1000LL) {
    timer.Start();
    saved = rpc->GetDispatchHook();
    rpc->SetDispatchHook(this);
    rpc->SetBreak(this);
  }
  ~FirstCommandWait() override { End(); }
  FirstCommandWait(const FirstCommandWait&) = delete;
  FirstCommandWait& operator=(const FirstCommandWait&) = delete;

  int IsAlive() override {
    if (timer.Time() >= limitMs) expired = true;
    return !expired;
  }
  bool BeforeDispatch(Rpc* r, const StrPtr& func) override {
    if (!func.Same("protocol")) End();
    return saved && saved->BeforeDispatch(r, func);
  }
  void BeforeWait(Rpc* r) override {
    if (saved) saved->BeforeWait(r);
  }
  // Whether the connection ended for want of a command.
  bool Expired() const { return expired; }

 private:
  void End() {
    if (!waiting) return;
    waiting = false;
    rpc->SetBreak(nullptr);
    rpc->SetDispatchHook(saved);
    rpc->GiveBackFirstCommandPlace();
  }

  Rh* rpc;
  RpcDispatchHook* saved;
  Timer timer;
  long long limitMs;
  bool waiting = true;
  bool expired = false;
};

}  // namespace

void Rh::Serve() {
  // However the connection ends. Not when the object goes: the listening
  // process drops its copy as the connection's own process starts.
  struct GiveBackAtEnd {
    Rh* rh;
    ~GiveBackAtEnd() { rh->GiveBackFirstCommandPlace(); }
  } atEnd{this};
  Error e;

  serverState->Configure(rhService->Settings(), this, rhService->Tables(), rhService->GetEnviro(),
                         rhService->GetOptions(), &e);
  if (e.Test()) {
    ReportError(&e);
    Release();
    return;
  }
  if (firstCommandGate) firstCommandGate->Extend(firstCommandTicket, serverState->FirstCommandTimeout());

  serverLocks = new ServerLocks(serverState);
  if (StrPtr* peer = GetPeerAddress(0)) {
    peerAddress = *peer;
    clientAddress = *peer;
  }

  dm = new DmContext(rhService->Tables());
  dm->Tables()->SetTeller(TellNow, this);
  if (unsigned type = serverState->ReplicaFlags()) dm->SetReplicaMode(static_cast<int>(type));
  PrepareConnection(&e);
  // The first command tries again, and says why it cannot run.
  connectionUnready = e.Test();
  e.Clear();

  ClientMismatch(&e);
  if (e.Test()) {
    // Only the clear-text-to-SSL mismatch is worth telling the client.
    if (e.CheckId(MsgRpc::SslCleartext)) ReportError(&e);
    e.Clear();
    EndCommand(&e);
    return;
  }

  bool idle;
  {
    FirstCommandWait wait(this, serverState->FirstCommandTimeout());
    Dispatch(DfComplete, rhService->GetDispatcher());
    idle = wait.Expired();
  }

  Disconnect();
  // A command still in flight when its client went (killed, a half-close, a
  // reset) never reaches its own end: the archives it staged for one commit
  // would stay beside the depot's files until the next start.
  if (nesting > 0) LbrDurable::Abandon();
  DropMonitor();

  Error* lost = GetSendError()->GetSeverity() >= E_WARN ? GetSendError() : GetRecvError();
  if (idle) {
    Error cut;
    cut.Set(MsgServer::ConnectIdle) << peerAddress << serverState->FirstCommandTimeout();
    LogFailure(&cut);
  } else if (lost->GetSeverity() > E_INFO) {
    if (lost->IsFatal() || qxtunable.Get(DT_SERVER) > 0 || proxied) {
      StrBuf from(peerAddress);
      if (const StrPtr* reported = VerifiedClientAddress()) from << "/" << *reported;
      Error broken = *lost;
      broken.Set(MsgServer::ConnectBroken) << from;
      LogFailure(&broken);
    }
    Error te;
    FinishTracking(&te);
  }

  Error fe;
  dm->Flush(&fe);
  if (fe.Test()) LogFailure(&fe);
}

void Rh::PrepareConnection(Error* e) {
  if (serverState->Journal().Length()) {
    // The journal object the table set holds is opened again in place.
    if (DbJournalFile* j = dm->Journal()) j->Open(OpenWrite, e);
    else dm->OpenJournal(&serverState->Journal(), e);
    if (e->Test()) {
      // The command was never run.
      DbTables::NothingDone(e);
      return;
    }
  }
  delete commandEnv;
  commandEnv = new DmCommandEnv(dm, serverState, e);
  if (e->Test()) return;
  authKindsGeneration = 0;
  ReadAuthTriggerKinds(e);
}

void Rh::ReadAuthTriggerKinds(Error* e) {
  // Which external authentication triggers exist decides who checks a
  // password: as the trigger table is now, also for a connection kept
  // across commands while another changes it. Peeked before the read, so
  // that a change made during it is read at the next command.
  if (!dm) return;
  const uint32_t now = dm->Tables()->Table(kDmtTabTrigger)->PeekGeneration();
  if (now && now == authKindsGeneration) return;
  unsigned kinds = static_cast<unsigned>(dm->AuthTriggerKinds(e));
  if (e->Test()) return;
  serverState->SetAuthTriggerKinds(kinds);
  authKindsGeneration = now;
}

void Rh::ReadProtocol(Error* e) {
  if (StrPtr* app = GetVar("app")) {
    delete appName;
    appName = new StrBuf(*app);
  }

  StrPtr* snd = GetVar(QXTag::v_sndbuf);
  StrPtr* rcv = GetVar(QXTag::v_rcvbuf);
  if (snd && rcv) SetHiMark(StrPtr::IntOf(snd), StrPtr::IntOf(rcv));
  else SetHiMark(0, 0);

  // Anyone may send it: it stands only once the sender proves itself.
  if (StrPtr* ip = GetVar("ipaddr")) {
    clientAddress = *ip;
    proxied = 1;
  }

  StrPtr* client = GetVar(QXTag::v_client);
  clientLevel = StrPtr::IntOf(client);
  StrPtr* api = GetVar("api");
  apiLevel = api ? StrPtr::IntOf(api) : clientLevel;

  // Only the exact word turns streams off.
  StrPtr* es = GetVar("enableStreams");
  protocolStreams = es && !es->Same("no");

  DbSchema* revSchema = rhService->Tables()[kDmtTabRev].schema;
  int version = revSchema->Version();
  StrPtr* revver = GetVar("revver");
  if (StrPtr* proxy = GetVar("proxy")) {
    proxyMode = StrPtr::IntOf(proxy);
    if (proxyMode == 2) {
      version = 3;
    } else if (revver) {
      if (StrPtr::IntOf(revver) < version) version = StrPtr::IntOf(revver);
    } else if (proxyMode == 3) {
      version = 4;
    }
  }
  if (StrPtr* fs = GetVar("fileSize")) proxyFileSize = StrPtr::IntOf(fs);
  StrPtr* replica = GetVar("replica");
  if (replica) {
    replicaLevel = StrPtr::IntOf(replica);
    if (revver && StrPtr::IntOf(revver) < version) version = StrPtr::IntOf(revver);
  }
  revFormat = revSchema->FindVersion(version);

  if (StrPtr* track = GetVar("track")) trackLevel = track->Length() ? StrPtr::IntOf(track) : 1;
  if (GetVar("dbstat")) trackLevel = -1;

  wingui = StrPtr::IntOf(GetVar("wingui"));
  if (StrPtr* sa = GetVar("serverAddress")) serverAddress = *sa;
  tagFlag = GetVar("tag") != nullptr;
  tagjnl = GetVar("tagjnl") != nullptr;
  sendspec = GetVar("sendspec") != nullptr;
  specstring = GetVar("specstring") != nullptr;

  if (replica && (serverState->ReplicaFlags() & DmServer::ReplicaTarget)) {
    e->Set(MsgServer::ProxyChain) << "Replica";
    SetEndDispatch();
    return;
  }

  StrPtr* peerId = GetVar("serverID");
  const StrPtr& myId = serverState->ServerId();
  if (myId.Length() && peerId && peerId->Same(myId)) {
    e->Set(MsgServer::CommunicationLoop) << myId;
    SetEndDispatch();
  }
}

bool Rh::StoppedBeforeItsWork(const Error& e) const {
  DbJournalFile* jnl = dm ? dm->Journal() : nullptr;
  return e.Test() && e.CheckId(MsgOs::Sys) && jnl && ((writesMeta && !jnl->Written()) || startFaulted) &&
         !DbTables::Halted();
}

void Rh::DispatchError(Error* e) {
  // A writing command that a failed system call stopped before anything
  // of it reached the journal changed nothing (no table page goes before
  // its journal text), nor did one stopped in its prologue: it says so,
  // as one undone does.
  if (GetDispatchDepth() == 1 && StoppedBeforeItsWork(*e)) DbTables::NothingDone(e);
  ReportIfError(e);
  if (GetDispatchDepth() != 1) return;
  // A command ended from inside makes EndCommand a no-op; the refused
  // command still owes the client its release.
  if (ended) Release();
  else EndCommand(e);
}

void Rh::UnknownFunction(Error* e) {
  e->Set(MsgServer::BadCommand);
  DispatchError(e);
}

const StrPtr* Rh::VerifiedClientAddress() const {
  if (!forwarderUser.Length() || clientAddress.Same(peerAddress)) return nullptr;
  return &clientAddress;
}

const StrPtr* Rh::ServerAddress() {
  if (serverAddress.Length()) return &serverAddress;
  const StrPtr& listen = rhService->Settings()->Port();
  if (strchr(listen.Text(), ':')) return &listen;
  StrPtr* own = GetAddress(3);
  if (own && own->Length()) return own;
  return nullptr;
}

void Rh::LogFailure(Error* e) {
  if (StrPtr* func = GetVar(QXTag::v_func)) e->Set(MsgServer::OperationFailed) << *func;
  char date[32];
  DateTime(DateTime::Now()).Fmt(date);
  e->Set(MsgServer::OperationDate) << date;
  // Before the connection is served (in the listening process, at its
  // accept) its own settings name no log yet: the server's do.
  ErrorLog* log = dm ? serverState->GetErrorLog() : rhService->Settings()->GetErrorLog();
  (log ? log : &AssertLog)->Report(e, 1);
}

bool Rh::SecurityAtLeast1() const { return serverState->Security() > 0; }
bool Rh::SecurityAtLeast2() const { return serverState->Security() > 1; }
bool Rh::SecurityAtLeast3() const { return serverState->Security() > 2; }
// Only "auth-check" triggers replace the server's own password check.

bool Rh::ServerTypeAllows(int commandBits) const {
  unsigned type = serverState->ReplicaFlags();
  unsigned want = static_cast<unsigned>(commandBits) & 0xff;
  return !type || (want & type) == want;
}

int Rh::ActionNameLevel() const {
  if (apiLevel > 67) return 2;
  if (apiLevel > 64) return 1;
  return 0;
}

void rhProtocol(Rpc* rpc, Error* e) { AsRh(rpc)->ReadProtocol(e); }
void rhErrorHandler(Rpc* rpc, Error* e) { AsRh(rpc)->DispatchError(e); }
void rhFuncHandler(Rpc* rpc, Error* e) {
  AsRh(rpc)->SetLanguage();
  AsRh(rpc)->UnknownFunction(e);
}
