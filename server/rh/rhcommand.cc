// Command start and end of the request handler: the prologue's checks, the
// start-of-command log line, tracking, cancellation and the end of a
// command.

#include <string.h>

#include <vector>

#include "net/keepalive.h"
#include "net/qxtag.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserver.h"
#include "server/dm/serverlocks.h"
#include "server/lbr/lbrdurable.h"
#include "server/rh/rhcasetwins.h"
#include "server/rh/rh.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhmonitor.h"
#include "server/rh/rhservice.h"
#include "server/rh/rhstartreuse.h"
#include "server/rh/rpljournal.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/filesys.h"
#include "support/handler.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "support/msgos.h"
#include "support/msgserver.h"
#include "support/pid.h"
#include "support/strarray.h"
#include "support/strops.h"
#include "support/timer.h"
#include "support/tracker.h"
#include "support/tunable.h"
#include "support/usagemeter.h"

namespace {

// The API level the command-line client announces.
constexpr int kApiLevelQx = 99999;
// Characters of a start line's argument part.
constexpr int kStartLineArgWidth = 512;
// Client option bit: compress the connection.
constexpr int kClientOptCompress = 0x20;
// Compression needs a client above this level.
constexpr int kLevelCompress = 5;
// A proxy of this mode or above compresses for its clients itself.
constexpr int kProxyModeCompress = 2;
// Free-space check bit of the log's filesystem.
constexpr int kDiskCheckLog = 0x04;
// "server" debug level 1 logs only commands over these.
constexpr int kSlowLapseMs = 60000;
constexpr int kSlowCpuMs = 1000;
// Client levels of the password challenge.
constexpr int kLevelNoCrypto = 4;
constexpr int kLevelTruncate = 69;
// Authentication states of a matched digest.
constexpr int kAuthPassword = 1;

const char* const kOperatorCommands[] = {
    "user-admin",   "user-dbstat",   "user-dbverify", "user-configure",
    "user-counter", "user-counters", "user-diskspace", "user-jobs",
    "user-journaldbchecksums", "user-lockstat", "user-logappend", "user-logparse",
    "user-logrotate", "user-logschema", "user-logstat", "user-logtail",
    "user-monitor", "user-verify",   "user-login",    "user-logout",
    "user-passwd",  "user-ping",     "user-user",
};

bool Begins(const StrPtr& a, const char* prefix) {
  size_t n = strlen(prefix);
  return static_cast<size_t>(a.Length()) >= n && !memcmp(a.Text(), prefix, n);
}


void NowText(StrBuf& out) {
  char date[32];
  DateTime(DateTime::Now()).Fmt(date);
  out << date;
}

// Tells the caller context whether the client is still connected.
class TransportProbe : public DbKeepAlive {
 public:
  explicit TransportProbe(Rpc* rpc) : rpc(rpc) {}
  bool IsAlive(Opt, int, Error*) override {
    KeepAlive* k = rpc->GetKeepAlive();
    return !k || k->IsAlive();
  }

 private:
  Rpc* rpc;
};

// What proves the user on this connection: it changes with the stored
// password or ticket, so a proof does not outlive them. An authentication
// server's answers are fresh each time, so its users are asked each time.
void ExpectedResponse(const DmCaller& c, int remote, StrBuf& out) {
  MD5 md;
  const DmrUser& u = c.User();
  StrRef sep("\n");
  md.Update(u.USuser);
  md.Update(sep);
  md.Update(u.USpassword);
  md.Update(sep);
  md.Update(u.USticket);
  md.Update(sep);
  // A proof made before an authentication trigger came is not its proof.
  md.Update(StrRef(c.ExternalAuth() ? "external" : ""));
  md.Update(sep);
  if (remote) md.Update(c.Token());
  md.Final(out);
}

void CommandEvent(Rh* rh, DmServer* server, int kind) {
  RhLoggable ev(rh, kind);
  server->LogEvent(ev);
}

void TrackEvent(Rh* rh, DmServer* server) {
  RhTrackLoggable ev(rh);
  server->LogEvent(ev);
}

}  // namespace

bool Rh::OperatorCommandAllowed(const StrPtr& func) {
  for (const char* name : kOperatorCommands)
    if (func.Same(name)) return true;
  return false;
}

void Rh::StartCommand(int kind, int forget, Error* e) {
  StartCommandSteps(kind, forget, e);
  // A file fault here came before any work of the command's own (what the
  // prologue journals, access times, is not its work). A command that never
  // changes the tables has no changes to be undone: its failure is told
  // alone.
  const StrPtr* func = GetVar(QXTag::v_func);
  startFaulted = e->Test() && e->CheckId(MsgOs::Sys) && func && RhCommandMayWrite(*func);
}

void Rh::StartCommandSteps(int kind, int forget, Error* e) {
  // AllowStartReuse holds for this start alone, however it ends.
  const bool reuseAsked = reuseNextStart != 0;
  reuseNextStart = 0;
  startReused = false;
  delete caseTwins;
  caseTwins = nullptr;
  DropMoveReports();
  StrPtr* client = GetVar(QXTag::v_client, e);
  StrPtr* cwd = GetVar("cwd", e);
  StrPtr* os = GetVar("os", e);
  StrPtr* user = GetVar("user", e);
  StrPtr* func = GetVar(QXTag::v_func, e);
  if (e->Test()) return;
  StrPtr* host = GetVar("host");
  StrPtr* prog = GetVar("prog");
  StrPtr* tag = GetVar("tag");
  StrPtr* enableStreams = GetVar("enableStreams");
  StrPtr* maxLockTime = GetVar("maxLockTime");
  StrPtr* maxResults = GetVar("maxResults");
  StrPtr* maxScanRows = GetVar("maxScanRows");
  StrPtr* unicode = GetVar("unicode");

  if (user->Same("remote") && !Begins(*func, "rmt-")) {
    e->Set(MsgServer::RemoteInvalidCmd);
    return;
  }

  if (Begins(*func, "user-")) {
    // A refused inner command must not count: only the outer one's end
    // takes the count back down.
    if (nesting != 0 || ended) {
      e->Set(MsgServer::InvalidNesting) << lastFunction << *func;
      return;
    }
    ++nesting;
    ++userCommands;
    // A failure marked on a handle belongs to the command that had it: a
    // slot reused under the same name must not fail the next transfer.
    handles->ClearErrors();
  }

  if (apiLevel == kApiLevelQx) {
    if (prog && prog->Same("qx")) protocolStreams = 1;
    else apiLevel = clientLevel;
  }

  if (connectionUnready) {
    PrepareConnection(e);
    if (e->Test()) return;
    connectionUnready = false;
  } else if (dm) {
    ReadAuthTriggerKinds(e);
    if (e->Test()) return;
  }

  if (clientLevel < serverState->MinClient()) {
    e->Set(MsgServer::ClientTooOld) << serverState->MinClientMessage();
    return;
  }

  tagged = tagFlag || tag;
  streams = protocolStreams || enableStreams;

  if (serverState->Unicode() && !unicode) {
    e->Set(MsgServer::Unicode);
    return;
  }
  if (!serverState->Unicode() && unicode) {
    e->Set(MsgServer::Unicode2);
    return;
  }
  unicodeClient = unicode != nullptr;

  StrBuf clientName;
  clientName = client->Length() ? *client : static_cast<const StrPtr&>(peerAddress);

  if (serverState->Monitor()) {
    if (monitor) monitor->ClearTerminateCheck();
    else monitor = RhNewMonitor(dm->Tables());
  }

  StrRef app(appName ? static_cast<const StrPtr&>(*appName) : StrRef(""));
  // Only a caller proven by this server alone, its answers read from its
  // own tables, may be kept: a forwarder, an authentication server, an
  // authentication trigger or a replica's own user rows answer elsewhere.
  const bool mayReuse = reuseAsked && !forget && !proxied && dm &&
                        !serverState->AuthServer().Length() &&
                        !serverState->AuthTriggerKinds() && !dm->IsReplica();
  RhStartReuse::Key key;
  const int now = static_cast<int>(DateTime::Now());
  if (mayReuse) {
    if (!startReuse) startReuse = new RhStartReuse;
    key.kind = kind;
    key.user = *user;
    key.client = clientName;
    key.cwd = *cwd;
    key.os = *os;
    if (host) key.host = *host;
    key.func = *func;
    key.app = app;
    key.address = clientAddress;
    startReuse->Peek(dm);
  }
  startReused = mayReuse && startReuse->Holds(key, caller, now);
  if (!startReused && startReuse) startReuse->Forget();

  if (!startReused) {
    delete caller;
    caller = new DmCaller;
    if (!transportProbe) transportProbe = new TransportProbe(this);
    caller->SetMonitor(monitor);
    caller->SetConnection(transportProbe);
    if (forget) caller->User().ClearAuth();
  }

  LogCommandStart(e);
  if (e->Test()) return;

  if (!startReused) {
    // Only an intermediary proven as a service user may report the client's
    // address; the caller context falls back to the peer's own otherwise.
    DmForwarder forwarder;
    if (proxied) {
      if (StrPtr* peer = GetPeerAddress(0)) forwarder.peerAddress = *peer;
      forwarder.user = forwarderUser;
    }
    caller->Authenticate(dm, kind == kCmdNoAuth ? 0 : 2, serverState, *user, clientAddress,
                         clientName, app, *func, serverState->ServerKey(),
                         serverState->AuthTriggerKinds(), proxied ? &forwarder : nullptr, e);
    if (e->Test()) return;

    const StrPtr& serverId = serverState->ServerId();
    caller->SetClient(dm, kind == kCmdClient ? 2 : 0, clientName, *cwd, host, *os,
                      serverId.Length() ? &serverId : nullptr, e);
    if (e->Test()) return;
  }

  if (caller->User().UStype == kDmUserOperator && !user->Same("remote") &&
      !OperatorCommandAllowed(*func)) {
    e->Set(MsgDm::OperatorNotAllowed) << *user << *func;
    return;
  }

  if (caller->Client().DOstream.Length() && !streams) {
    e->Set(MsgServer::NotStreamReady) << clientName;
    return;
  }

  caller->SetLimits(StrPtr::IntOf(maxResults), StrPtr::IntOf(maxScanRows),
                    StrPtr::IntOf(maxLockTime));

  if ((caller->Client().DOoptions & kClientOptCompress) && clientLevel > kLevelCompress) {
    if (proxyMode >= kProxyModeCompress) {
      Invoke("px-ClientCompress");
    } else {
      StartCompression(e);
      if (e->Test()) return;
    }
  }

  // The depot map the kept prologue used is still the table's.
  if (depotMapStale && !startReused) {
    commandEnv->LoadDepots(e);
    if (e->Test()) return;
  }
  depotMapStale = 0;

  CheckAuth(kind, e);
  // A replica whose tables left its master's history serves none of them.
  if (!e->Test() && Begins(*func, "user-") &&
      (serverState->ReplicaFlags() & DmServer::ReplicaTarget))
    RplRefuseWhileApart(*func, e);
  // What the prologue journaled (access times) is not the command's work.
  if (writesMeta && dm && dm->Journal()) dm->Journal()->ClearWritten();
  if (mayReuse && !startReused && !e->Test()) startReuse->Keep(key, caller);
  // The caller was checked: messages may take the frame's full length.
  if (!e->Test() && kind != kCmdNoAuth) SetRecvLimit(RpcFrame::kMaxBody);
}

DmFileMapper* Rh::ReusedMapper(int level) const {
  return startReused && startReuse ? startReuse->Mapper(level) : nullptr;
}

bool Rh::KeepMapper(DmFileMapper* mapper, int level) {
  return startReuse && startReuse->KeepMapper(mapper, level);
}

void Rh::CheckAuth(int kind, Error* e) {
  // The authentication server keeps a connection open for the answer to
  // its token only as long as this exchange.
  struct EndRemote {
    DmCaller* c;
    ~EndRemote() { c->EndRemoteAuth(); }
  } endRemote{caller};
  // A login, or a change of one's own password, proves the user itself.
  if (kind == kCmdNoAuth) return;
  const DmrUser& u = caller->User();
  // With an authentication trigger for the user, only a ticket of a login
  // through it proves the user: a stored password or none at all is no
  // shortcut. Without one, a user without a password who holds a ticket
  // still in force (a trigger's login, before the trigger went) presents
  // it; once it has ended, the rules of a user without a password hold.
  int external = caller->ExternalAuth();
  int hasCredentials = external || u.USpassword.Length() ||
                       (u.USticket.Length() && TicketValidity() > 0) ||
                       (serverState->AuthServer().Length() && caller->Token().Length());
  if (!hasCredentials) {
    if (SecurityAtLeast1() && !external) e->Set(MsgServer::MustSetPassword);
    return;
  }
  if (!external && SecurityAtLeast2() && u.USstrength != 1) {
    e->Set(MsgServer::WeakPassword);
    return;
  }

  StrBuf expected;
  ExpectedResponse(*caller, serverState->AuthServer().Length() > 0, expected);
  if (authResponse.Length() && authResponse == expected) {
    // An earlier command proved the user, but the expiry it passed may have
    // come since: it is checked again at every command, as the first does.
    if (ProofStands()) return;
    authResponse.Clear();
  }

  if (clientLevel <= kLevelNoCrypto) {
    e->Set(MsgServer::Password982);
    return;
  }

  // A ticket of the authentication server's is kept under its address.
  if (caller->AuthenticatedRemotely() && caller->AuthServerAddress().Length())
    SetVar("serverAddress", caller->AuthServerAddress());
  else if (const StrPtr* sa = ServerAddress())
    SetVar("serverAddress", *sa);
  SetVar("token", caller->Token());
  SetVar("confirm", "crypto");
  if (clientLevel <= kLevelTruncate && u.USstrength == 1) SetVar("truncate", "");
  expectedResponse = expected;
  authState = 0;
  InvokeDuplex(QXTag::c_Crypto);
  FlushDuplex();
  expectedResponse.Clear();

  if (authResponse.Length() && authResponse == expected) {
    proofByTicket = authState == 2 || authState == 3;
    return;
  }

  const StrPtr* func = GetVar(QXTag::v_func);
  int ticketState = authState == 2 || authState == 3;
  int ticketValidity = TicketValidity();
  if (ticketState && func && func->Same("user-logout")) return;
  if (caller->PasswordLeft() < 0) {
    if (!func || !Begins(*func, "user-passw")) e->Set(MsgServer::PasswordExpired);
    return;
  }
  if (ticketState && ticketValidity <= 0) {
    e->Set(ticketValidity ? MsgServer::LoginExpired : MsgServer::LoggedOut);
    return;
  }
  if (authState == kAuthPassword) {
    e->Set(MsgServer::TicketOnly);
    return;
  }
  e->Set(MsgServer::BadPassword);
  ++failedAuthCount;
}

bool Rh::ProofStands() const {
  // A kept start's caller is reused only before these deadlines come
  // (RhStartReuse::Holds), so its values answer for now too.
  if (caller->PasswordLeft() < 0) return false;
  return !proofByTicket || TicketValidity() > 0;
}

int Rh::TicketValidity() const {
  if (caller && caller->AuthenticatedRemotely()) return caller->RemoteTicketValidity();
  if (!caller || !caller->User().USticket.Length()) return 0;
  if (!caller->User().USenddate) return 1;
  return caller->TicketLeft() > 0 ? 1 : -1;
}

void Rh::LogCommandStart(Error* e) {
  StrPtr* funcVar = GetVar(QXTag::v_func);
  StrRef func(funcVar ? static_cast<const StrPtr&>(*funcVar) : StrRef("unknown"));
  StrPtr* prog = GetVar("prog");
  StrPtr* version = GetVar("version");

  CommandEvent(this, serverState, kLogCmdStart);

  int debug = qxtunable.Get(DT_SERVER);
  if (debug > 0 && commandEnv) {
    commandEnv->CheckDiskSpace(kDiskCheckLog, 0, e);
    if (e->Test()) return;
  }

  if (prog) programName = *prog;
  if (version) programVersion = *version;
  else if (!programVersion.Length()) programVersion << "v" << apiLevel;

  int watched = monitor || trackLevel || serverState->TrackingLevel() || debug > 0;
  if (!watched) {
    lastFunction = func;
    return;
  }

  TrackStart();
  suppressStartLog = func == lastFunction && (Begins(func, "rmt-") || func.Same("user-export"));
  lastFunction = func;

  StrBuf host;
  if (IsBackground()) host = "background";
  else if (peerAddress.Length()) host = peerAddress;
  else host = "unknown";
  StrPtr* userVar = GetVar("user");
  StrPtr* clientVar = GetVar(QXTag::v_client);
  StrRef user(userVar ? static_cast<const StrPtr&>(*userVar) : StrRef("unknown"));
  StrRef client(clientVar ? static_cast<const StrPtr&>(*clientVar) : StrRef("unknown"));

  startLine.Clear();
  NowText(startLine);
  startLine << " pid " << Pid().GetID() << " " << user << "@" << client << " " << host;
  const StrPtr* reported = VerifiedClientAddress();
  if (reported && !IsBackground()) startLine << "/" << *reported;
  startLine << " [" << programName << "/" << programVersion << "] '" << func;
  int argsAt = startLine.Length();
  int argc = GetArgc();
  if (argc > 0) {
    startLine << " ";
    if (RhHidesArgs(&func)) {
      startLine << " (hidden)";
    } else {
      std::vector<StrBuf> shown;
      RhShownArgs(&func, GetArgv(), argc, shown);
      std::vector<StrRef> args(shown.begin(), shown.end());
      if (!args.empty())
        StrOps::ScrunchArgs(startLine, static_cast<int>(args.size()), args.data(),
                            kStartLineArgWidth, ' ', nullptr);
    }
  }
  startLine << "'";

  if (debug > 0 && (!suppressStartLog || debug > 3)) {
    StrBuf line(startLine);
    line << "\n";
    if (ErrorLog* log = serverState->GetErrorLog()) log->LogWrite(line);
  }

  if (monitor) {
    StrBuf app;
    app << programName << "/" << programVersion;
    // The arguments as the line shows them, without the opening blank.
    int from = argc > 0 ? argsAt + 1 : argsAt;
    StrRef args(startLine.Text() + from, startLine.Length() - 1 - from);
    monitor->Update(Pid().GetID(), user, client, app,
                    reported && !IsBackground() ? StrRef(*reported) : StrRef(host), func, args,
                    DateTime::Now(), e);
  }
}

void Rh::LogComputeEnd(Error* e) {
  (void)e;
  if (qxtunable.Get(DT_SERVER) > 2 && timer && usage) {
    StrBuf line;
    NowText(line);
    line << " pid " << Pid().GetID() << " compute end " << StrMs(timer->Time()) << "s ";
    usage->Text(&line);
    line << "\n";
    if (ErrorLog* log = serverState->GetErrorLog()) log->LogWrite(line);
  }
  CommandEvent(this, serverState, kLogCmdCompute);
}

bool Rh::StartContentCommand(Error* e) {
  StartCommand(kCmdClient, 0, e);
  if (e->Test()) return false;
  if (ForwardIfReplica(kNeedReadMeta | kNeedWriteMeta | kNeedReadArchive | kNeedWriteArchive, e))
    return false;
  GetCommandEnv()->CheckDiskSpace(-1, 0, e);
  return !e->Test();
}

// Once the command's changes are made and journaled, what fails after
// them (for want of the space that kept the tables from being written)
// undoes nothing: it is told as a warning, so that the command's status
// says its work stands.
void Rh::ReportFollowUpFailed(Error* e) {
  if (!e->IsError()) return;
  StrBuf reason;
  DbTables::FmtReason(*e, &reason);
  e->Clear();
  Error w;
  w.Set(MsgServer::FollowUpFailed) << reason;
  ReportError(&w);
}

void Rh::EndCommand(Error* e) {
  if (ended) return;
  // Archives a command held back for one sync and never committed go.
  LbrDurable::Abandon();

  // Whether the tables were left to db.redo after the command's changes
  // were journaled, or the journal holds its changes: what fails after
  // that is a follow-up's failure.
  bool made = false;
  // The command's own failure, handed here untold, is DispatchError's case
  // for a command that ends itself.
  if (!submitWaits.Length() && StoppedBeforeItsWork(*e)) DbTables::NothingDone(e);
  if (dm) {
    // A journal failure at the end of a lock set was undone, or stopped
    // writes, without the command seeing it: the client must.
    Error lost;
    if (dm->Tables()->TakeUnreported(&lost)) ReportError(&lost);
    Error late;
    made = dm->Tables()->TakeNotice(&late);
    if (made) ReportError(&late);
    if (submitWaits.Length() && faultReported) {
      Error waits;
      waits.Set(MsgServer::SubmitAborted) << submitWaits;
      ReportError(&waits);
    }
    // A writing command a file fault stopped, with nothing of its own in
    // the journal, changed nothing: said once, after what it reported.
    DbJournalFile* own = dm->Journal();
    if (writesMeta && faultReported && !nothingDoneSaid && !DbTables::SaysNothingDone(*e) &&
        !submitWaits.Length() && own && !own->Written() && !DbTables::Halted()) {
      Error none;
      DbTables::SayNothingDone(&none);
      ReportError(&none);
    }
    // What follows a command whose changes the journal holds undoes none
    // of them: a failure of its own here (not the command's) is told as a
    // follow-up's.
    if (!e->Test() && own && own->Written()) made = true;
    dm->WriteLogger(e);
    if (made) ReportFollowUpFailed(e);
    ReportIfError(e);
  }

  FinishTracking(e);
  if (made) ReportFollowUpFailed(e);
  ReportIfError(e);

  if (serverLocks) {
    serverLocks->UnlockAll(e);
    if (made) ReportFollowUpFailed(e);
    ReportIfError(e);
  }

  // A replica waits for journal it can pull; tell it how far the journal
  // got during this command.
  DbJournalFile* jnl = dm ? dm->Journal() : nullptr;
  if (replicaLevel && jnl && jnl->Written()) {
    StrBuf pos;
    pos << dm->GetCounterInt(StrRef("journal"), 0, e) << "/" << jnl->File()->GetSize();
    ReportIfError(e);
    SetVar("pos", pos);
    Invoke("journalWait");
  }
  // Each command counts its own journal writes: a journal failure that
  // undid one reports whether anything of it was written before.
  if (jnl) jnl->ClearWritten();
  writesMeta = startFaulted = false;
  submitWaits.Clear();
  faultReported = nothingDoneSaid = false;

  Release();
  if (nesting > 0) --nesting;
  // Other connections may add or delete depots before this connection's
  // next command: it reads them again.
  depotMapStale = 1;
}

int Rh::Cancelled(int checkClient) {
  bool terminate = false;
  if (rhService->RestartCount() != restartCount) {
    Error scratch;
    EndCommand(&scratch);
    ended = 1;
    terminate = true;
  } else if (ended) {
    terminate = true;
  } else if (GetRecvError()->GetSeverity() > E_INFO) {
    return 1;
  } else if (!GetRecvBuffer()->GetBuffer()->Length() &&
             GetSendError()->GetSeverity() > E_INFO) {
    return 1;
  } else if (checkClient && GetKeepAlive() && !GetKeepAlive()->IsAlive()) {
    terminate = true;
  } else if (monitor) {
    Error me;
    monitor->IsAlive(static_cast<DbKeepAlive::Opt>(RhMonitor::kCancelProbe), 0, &me);
    if (me.Test()) {
      EndCommand(&me);
      ended = 1;
    }
    return ended;
  } else {
    return 0;
  }

  if (terminate) {
    Error* target = GetSendError()->GetSeverity() >= E_WARN ? GetSendError() : GetRecvError();
    target->Set(MsgServer::CommandCancelled);
  }
  return 1;
}

void Rh::FinishTracking(Error* e) {
  if (!timer) return;

  if (monitor) {
    int pid = Pid().GetID();
    if (serverState->Monitor() < 2) {
      monitor->Remove(pid, e);
    } else {
      StrPtr* userVar = GetVar("user");
      StrPtr* clientVar = GetVar(QXTag::v_client);
      StrBuf host;
      if (IsBackground()) host = "background";
      else if (const StrPtr* reported = VerifiedClientAddress()) host = *reported;
      else if (peerAddress.Length()) host = peerAddress;
      else host = "unknown";
      StrBuf app;
      app << programName << "/" << programVersion;
      monitor->Update(pid, userVar ? static_cast<const StrPtr&>(*userVar) : StrRef(""),
                      clientVar ? static_cast<const StrPtr&>(*clientVar) : StrRef("unknown"),
                      app, host, StrRef("IDLE"), StrRef("none"), DateTime::Now(), e);
    }
  }

  LogCompleted(e);

  delete timer;
  timer = nullptr;
  delete usage;
  usage = nullptr;

  CommandEvent(this, serverState, kLogCmdEnd);
}

void Rh::LogCompleted(Error* e) {
  (void)e;
  int level = qxtunable.Get(DT_SERVER);
  int lapse = timer ? timer->Time() : 0;
  int cpu = usage ? usage->CpuTime() : 0;
  bool write;
  if (level == 0 || level == -1) write = false;
  else if (level == 1) write = (lapse > kSlowLapseMs || cpu > kSlowCpuMs) && !suppressStartLog;
  else if (level == 2 || level == 3) write = !suppressStartLog;
  else write = true;

  if (write) {
    StrBuf line;
    NowText(line);
    line << " pid " << Pid().GetID() << " completed " << StrMs(lapse) << "s ";
    if (usage) usage->Text(&line);
    line << "\n";
    if (ErrorLog* log = serverState->GetErrorLog()) log->LogWrite(line);
  }

  if (trackLevel && IsTrackable(trackLevel)) {
    StrBuf report;
    TrackReport(trackLevel, report);
    SetVar(QXTag::v_data, report);
    Invoke(QXTag::c_OutputText);
  }

  int serverTrack = serverState->TrackingLevel();
  if (serverTrack && IsTrackable(serverTrack)) {
    TrackEvent(this, serverState);
    StrBuf report;
    TrackReport(serverTrack - 1, report);
    StrBuf line;
    line << startLine << "\n" << report;
    if (ErrorLog* log = serverState->GetErrorLog()) log->LogWrite(line);
  }
}

void Rh::TrackStart() {
  if (!timer) timer = new Timer;
  if (!usage) usage = new UsageMeter;
  fatalCount = 0;
  failedAuthCount = 0;
  timer->Start();
  usage->Start();
  Rpc::TrackStart();
  if (commandEnv) commandEnv->RemoteClear();
  if (dm) dm->Tables()->ResetTrack();
}

int Rh::IsTrackable(int level) {
  if (!timer) return 0;
  Tracker t(level);
  int lapse = timer->Time();
  int cpu = usage ? usage->CpuTime() : 0;
  if (t.Over(TT_FATALS, fatalCount) || t.Over(TT_AUTHFAILS, failedAuthCount) ||
      t.Over(TT_LAPSE, lapse) || t.Over(TT_CPU, cpu))
    return 1;
  if (caller && caller->WasKilled()) return 1;
  if (Rpc::Trackable(level)) return 1;
  if (commandEnv && commandEnv->RemoteKilled(level)) return 1;
  return dm && dm->Tables()->TrackOver(level);
}

void Rh::TrackReport(int level, StrBuf& out) {
  if (!timer) return;
  Tracker t(level);
  int lapse = timer->Time();
  int cpu = usage ? usage->CpuTime() : 0;
  if (t.Over(TT_FATALS, fatalCount)) out << "--- exited on fatal server error\n";
  if (t.Over(TT_AUTHFAILS, failedAuthCount)) out << "--- failed authentication check\n";
  if (t.Over(TT_LAPSE, lapse)) out << "--- lapse " << StrMs(lapse) << "s\n";
  if (t.Over(TT_CPU, cpu) && usage) {
    out << "--- usage ";
    usage->Text(&out);
    out << "\n";
  }
  if (caller) caller->KilledByText(out);
  Rpc::TrackReport(level, out);
  if (commandEnv) commandEnv->RemoteStats(level, out);
  if (dm) dm->Tables()->TrackReport(level, &out);
}
