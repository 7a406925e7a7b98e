#include "server/rh/rhstart.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettcpendpoint.h"
#include "net/zcservice.h"
#include "server/db/btfile.h"
#include "server/db/dbatomic.h"
#include "server/db/dbckpfile.h"
#include "server/db/dbjournal.h"
#include "server/db/dbpipe.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/db/dbtemps.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmmaint.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/db/dbarray.h"
#include "server/dm/dmrows.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrdb.h"
#include "server/lbr/lbrstranded.h"
#include "server/rh/rh.h"
#include "server/rh/rpljournal.h"
#include "server/rh/rhbackground.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhservice.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/filesys.h"
#include "support/iofault.h"
#include "support/msgserver.h"
#include "support/signaler.h"
#include "support/strbuf.h"
#include "support/version.h"

const RhVersion qxdVersion = {"@(#)" QX_VERSION_STRING("QXD"), QX_VERSION_DATE};

namespace {

// The descriptor that holds the journal (HoldJournal), -1 none.
int journalHeld = -1;

// Server events of the structured logs.
constexpr int kEventStartup = 3;
constexpr int kEventShutdown = 4;
constexpr int kEventRestart = 5;

// Journal header kinds written at start and at the end of a pass.
constexpr int kJnlHeaderStart = 7;
constexpr int kJnlHeaderStop = 8;

// Consecutive failed accepts tolerated before the loop pauses.
constexpr int kAcceptFailuresBeforePause = 10;

int restartCount = 0;
time_t startTime = 0;

// The socket a launcher held on the server's port, named in the
// environment ("<descriptor> <root>") for the server of that root, becomes
// the service's; the variable goes, so that no program the server runs
// takes it for its own. A server over another root that the launched
// program started (a wrapper's) leaves it.
void TakeHandedListener(RhService* service, const StrPtr& root) {
  const char* named = getenv(kHandedListenerVariable);
  if (!named) return;
  const std::string text = named;
  const size_t space = text.find(' ');
  if (space == std::string::npos || text.compare(space + 1, std::string::npos, root.Text()) != 0) return;
  unsetenv(kHandedListenerVariable);
  const std::string number = text.substr(0, space);
  if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) return;
  const int fd = atoi(number.c_str());
  if (fd < 3) return;
  // Not a socket listening on the server's port: not the launcher's, and
  // left alone.
  if (auto* tcp = dynamic_cast<NetTcpEndPoint*>(service->GetEndPoint())) tcp->ListenOn(fd);
}

void LogServerEvent(DmServer* server, int code) {
  DmEventLoggable ev(code, StrRef(""));
  server->LogEvent(ev);
}

void LogLine(const ErrorId& id, int withVersion) {
  char date[32];
  DateTime now;
  now.SetNow();
  now.Fmt(date);
  Error msg;
  msg.Set(id) << date << static_cast<int>(getpid());
  if (withVersion) msg << QxdVersionString();
  AssertLog.Report(&msg);
}

// Whether the authentication server can be asked at all: a link to it is
// made as each command's authentication makes one (it connects only on its
// first request).
bool AuthServerLinks(DmServer* server) {
  DmExternal* x = DmGetExternal();
  DmRemoteLink* link =
      x ? x->NewLink(StrRef("authServer"), server->AuthServer(), server->Unicode(), server)
        : nullptr;
  bool linked = link != nullptr;
  delete link;
  return linked;
}

// A setting this server accepts but cannot act on yet is said at start, so
// no one relies on it unawares.
void WarnInertSettings(DmServer* server) {
  if (!server->AuthServer().Length() || AuthServerLinks(server)) return;
  Error w;
  w.Set(MsgServer::InertAuthServer) << server->AuthServer();
  AssertLog.Report(&w);
}

// The port number of a listen address: the text after the first ":".
unsigned AnnouncedPort(const StrPtr& address) {
  const char* colon = strchr(address.Text(), ':');
  return static_cast<unsigned>(atoi(colon ? colon + 1 : address.Text()));
}

void SetProtocolVariables(RhService* service, DmServer* server, int caseSetting) {
  auto set = [service](const char* name, const StrPtr& value) {
    service->SetProtocol(StrRef(name), StrRef(value.Text(), value.Length()));
  };
  set("xfiles", StrRef("6"));
  set("server", StrRef("3"));
  set("server2", StrRef("32"));
  set("serverID", server->ServerId());
  StrBuf revver;
  revver << DmtTableList()[kDmtTabRev].schema->Version();
  set("revver", revver);
  if (server->Unicode()) set("unicode", StrRef("1"));
  if (caseSetting) set("nocase", StrRef(""));
  DateTime now;
  now.SetNow();
  int dst = 0;
  int offset = now.TzOffset(&dst);
  StrBuf tz;
  tz << (dst > 0 ? offset - 3600 : offset);
  set("tzoffset", tz);
}

void WriteJournalHeader(DmServer* server, int kind, int flag, Error* e) {
  DmContext dm(DmtTableList());
  dm.OpenJournal(&server->Journal(), e);
  if (e->Test() || !dm.Journal()) return;
  DbJournalHeader h;
  h.type = kind;
  if (kind == kJnlHeaderStart) {
    h.s1 = server->Port();
    h.s2 = server->Root();
    h.s3 = server->ServerName();
    h.s4 = server->ServerId();
  } else {
    h.i1 = flag;
    h.s1 = server->Port();
  }
  dm.Journal()->PutHeader(&h, e);
  dm.Flush(e);
}

const ErrorId kRedoNotCompleted = {
    ErrorCode(E_FATAL, 0, GenericFault, 0, 0),
    "The server does not start: db.redo holds a commit that a stopped process did not finish, "
    "and this start could not complete it. Mend the cause above and start the server again."};

// A commit whose process died after its redo file was in place is
// completed before anything reads the tables; while it cannot be, the
// tables are not served without it.
void CompleteInterruptedCommit(DmServer* server) {
  DmContext dm(DmtTableList());
  Error e;
  dm.OpenJournal(server->Journal().Length() ? &server->Journal() : nullptr, &e);
  if (!e.Test()) DbAtomic::Recover(dm.Tables(), &e);
  struct stat st;
  if (e.Test() && lstat(DbAtomic::kRedoFile, &st) == 0) {
    e.Set(kRedoNotCompleted);
    AssertLog.Abort(&e);
  }
  if (e.IsFatal()) AssertLog.Abort(&e);
  if (e.Test()) AssertLog.Report(&e);
}

// What stops the start goes to the terminal too when the log is a file.
void RefuseStart(Error& e) {
  if (AssertLog.GetLogType() != ErrorLog::LogToStderr) {
    StrBuf text;
    e.Fmt(text);
    fputs(text.Text(), stderr);
    fflush(stderr);
  }
  AssertLog.Abort(&e);
}

// Tables a restore left part-done serve a part of the data as if whole:
// the start is refused, naming the restore that finishes them.
void RefuseUnfinishedRestore() {
  Error e;
  if (DbRestoreUnfinished(&e)) RefuseStart(e);
}

// A table file found damaged stops the start, before any command meets
// it: the message names the table and its cure.
void RefuseDamagedTables(DmServer* server) {
  DmContext dm(DmtTableList());
  if (server->Journal().Length()) dm.Tables()->SetJournalPath(server->Journal());
  Error e;
  if (!dm.Tables()->OpenExisting(&e)) RefuseStart(e);
}

// A checkpoint or rotation whose process stopped on its way is finished or
// retired before anything of this start (an upgrade, its header) follows
// it in the journal.
void SettleStoppedCheckpoint(DmServer* server) {
  Error e;
  SettleCheckpoint(server->Journal().Length() ? &server->Journal() : nullptr, server,
                   server->Root(), &e);
  if (e.IsFatal()) AssertLog.Abort(&e);
  if (e.Test()) AssertLog.Report(&e);
  // A rotation killed or failed at its mode change left its files writable.
  DbSealRotated(StrRef(""), server->Journal());
  if (server->JournalPrefix().Length()) DbSealRotated(server->JournalPrefix(), server->Journal());
}

// Replacements of shelved archives that a shelve -f killed held back:
// its records, committed or not, say which content the shelf has. Under
// the shelf's read lock, so that no shelve commits over the decision. A
// shelve killed once its group was in db.redo has committed: the lock,
// through the journal, completes that group first, and while it cannot
// (writes refused) nothing is decided.
void SettleReplacements(DmContext* dm, DmServer* server, const LbrReplacements& held) {
  // Key, replacement: two processes killed may each have left one.
  std::multimap<std::string, std::string> byArchive;
  for (const auto& h : held) byArchive.emplace(h.second, h.first);
  Error e;
  if (server->Journal().Length()) dm->OpenJournal(&server->Journal(), &e);
  DmCommandEnv env(dm, server, &e);
  DbQuery q(dm->Tables());
  DbPipeDb pipe(&q, kDmtTabRevsh);
  Error unsure;
  if (!e.Test() && q.LockAll(&e) && DbAtomic::Orphaned()) {
    // Kept for the next start to decide.
    return;
  }
  if (!e.Test()) {
    DmrRev row;
    while (!byArchive.empty() && pipe.Fetch(reinterpret_cast<char*>(&row), &e) && !e.Test()) {
      if (row.REalazy) continue;
      Error ae;
      std::unique_ptr<Lbr> a(env.ArchivePathOf(row, &ae));
      if (!a) {
        // Its archive could be one of them.
        if (!unsure.Test()) unsure = ae;
        continue;
      }
      const auto found = byArchive.equal_range(a->ReplacementKey());
      for (auto at = found.first; at != found.second; ++at) {
        Error se;
        a->SettleReplacement(at->second, DmtDigestIsSet(row.REdigest) ? row.REdigest : nullptr, &se);
        if (se.Test()) AssertLog.Report(&se);
      }
      byArchive.erase(found.first, found.second);
    }
  }
  if (!e.Test() && unsure.Test()) e = unsure;
  if (e.Test()) {
    // Kept for the next start to decide.
    AssertLog.Report(&e);
    return;
  }
  // No shelved revision names their archives any more.
  for (const auto& h : byArchive) {
    if (h.second.rfind("tiny.db:", 0) != 0) {
      IoUnlink(h.second.c_str());
      continue;
    }
    Error re;
    LbrDb::RemoveLeftReplacement(h.second, &re);
    if (re.Test()) AssertLog.Report(&re);
  }
}

// The processes that held temporary archives at the last sweep: a
// connection of a server killed before this one, which none of this
// server's settles would hear end, is looked for again at each settle.
std::set<long> archiveHolders;

// Temporary archives of a submit killed during its transfer or renames
// hold whole contents: left there, repeated crashes fill the depot's disk.
// Only files no live process holds are taken (a process still running,
// of this server or of one killed before, keeps its own).
void RemoveStrandedTemporaries(DmServer* server) {
  // Checkpoints, digests, compressed journals and tables made aside, in
  // the root, and in the folder of the journal prefix.
  DbRemoveStrandedTemps(".", true, nullptr);
  const StrPtr& prefix = server->JournalPrefix();
  const char* slash = prefix.Length() ? strrchr(prefix.Text(), '/') : nullptr;
  if (slash && slash != prefix.Text())
    DbRemoveStrandedTemps(std::string(prefix.Text(), static_cast<size_t>(slash - prefix.Text())),
                          false, nullptr);
  DmContext dm(DmtTableList());
  Error e;
  std::unique_ptr<DbArray> rows(dm.GetAllDepots(&e));
  if (e.Test() || !rows) {
    if (e.Test()) AssertLog.Report(&e);
    return;
  }
  LbrReplacements held;
  archiveHolders.clear();
  for (int k = 0; k < rows->Count(); ++k) {
    const DmrDepot* d = reinterpret_cast<const DmrDepot*>(rows->Get(k));
    if (d->DPtype == kDmDepotRemote) continue;
    const std::string dir = LbrDepotFolder(d->DPmap.Text());
    if (!dir.empty()) LbrStrandedTemps(dir, true, nullptr, &held, &archiveHolders);
  }
  rows.reset();
  Error te;
  LbrDb::LeftReplacements(&held, &te);
  if (te.Test()) AssertLog.Report(&te);
  if (!held.empty()) SettleReplacements(&dm, server, held);
}

// Whether a process that held temporary archives at the last sweep has
// let go of them since (ended, collected or not).
bool ArchiveHolderEnded() {
  for (long pid : archiveHolders)
    if (!DbTempsHeld(pid)) return true;
  return false;
}

// What the ended connections had made in the temporary folder (TEMP): no
// one else would remove it, and other programs may share the folder, so
// only the files named for those very processes go.
void RemoveTemporariesOfEnded(const std::vector<long>& ended) {
  if (ended.empty()) return;
  StrBuf temp;
  FileSys::GlobalTempDir(temp);
  DbRemoveTempsOf(temp.Text(), ended, nullptr);
}

// One handler per "startup.N", N = 1, 2, ... up to the first one not set.
void StartBackgroundHandlers(RhService* service, DmServer* server, Threader* threader) {
  DmContext dm(DmtTableList());
  for (int n = 1;; ++n) {
    StrBuf var, line;
    var << "startup." << n;
    Error e;
    if (!dm.GetConfig(server->ServerName(), var, line, 1, &e)) {
      if (e.Test()) AssertLog.Report(&e);
      return;
    }
    BackgroundRh* rh = new BackgroundRh(service);
    rh->SetCommandLine(line, &e);
    if (e.Test()) {
      AssertLog.Report(&e);
      delete rh;
      continue;
    }
    threader->Launch(new RhThread(rh));
  }
}

// Whether the new connection may wait for its first command in a process
// of its own: a refusal is logged naming the peer, and the caller closes it.
bool AdmitFirstCommand(RhFirstCommandGate& gate, Rh* rh) {
  StrPtr* address = rh->GetPeerAddress(0);
  const StrBuf peer(address ? *address : StrRef(""));
  RhFirstCommandGate::Ticket ticket;
  int waiting = 0;
  RhFirstCommandGate::Verdict v = gate.Admit(peer, ticket, waiting);
  if (v == RhFirstCommandGate::kAdmitted) {
    rh->HoldFirstCommandPlace(&gate, ticket);
    return true;
  }
  Error e;
  e.Set(v == RhFirstCommandGate::kPeerFull ? MsgServer::ConnectRefusedPeer
                                           : MsgServer::ConnectRefusedAll)
      << peer << waiting;
  rh->LogFailure(&e);
  return false;
}

}  // namespace

const char* QxdVersionString() { return qxdVersion.version + 4; }

int RhRestartCount() { return restartCount; }

time_t RhStartTime() { return startTime; }

bool RhAcceptFailed(int& failures) {
  bool pause = failures > kAcceptFailuresBeforePause;
  ++failures;
  if (pause) failures = 0;
  return pause;
}

RhThread::~RhThread() { delete rh; }

void RhThread::Run() { rh->Serve(); }

int RhThread::Connection() { return rh->GetInputFd(); }

void RhProcess::Child() {
  service->Unlisten();
  // The hold is the listening server's: a connection that outlives it (its
  // server killed) must not keep the next start from its journal.
  if (journalHeld >= 0) {
    close(journalHeld);
    journalHeld = -1;
  }
  // A stop ends the connection with a termination signal: its clean-ups
  // (the temporary files of its command, in a folder that is not the
  // server's alone and that nothing else empties) run first.
  signaler.CatchTermination();
}

void RhProcess::Cancel() { service->Unlisten(); }

namespace {

// A journal serves one server: held, for the life of the process, in a
// file beside it (the journal itself is renamed away at each rotation),
// under its real name, so that another root's server given the same file
// (a shared QXJOURNAL, a link) is refused before it writes a record. Of
// the maintenance modes a restore alone takes it (for its length); the
// others run beside the server.
void HoldJournal(const StrPtr& journal, const StrPtr& root, Error* e) {
  int& held = journalHeld;
  if (held >= 0) return;
  const StrBuf path = DmJournalHoldPath(journal);
  StrBuf me, owner;
  me << root << " (process " << static_cast<int>(getpid()) << ")";
  held = DmHoldFile(path, me, owner, e);
  if (held >= 0 || e->Test()) return;
  // A restore holds it too, for its length: said as the restore it is.
  // Without a journal ("-J off") the root's own journal's hold is taken.
  const StrRef named = journal.Length() ? StrRef(journal.Text(), journal.Length()) : StrRef("journal");
  const char* holder = owner.Length() ? owner.Text() : "?";
  if (DmHeldByRestore(owner)) e->Set(MsgServer::JournalHeldByRestore) << owner << named;
  else if (!journal.Length()) e->Set(MsgServer::JournalHeldWithoutJournal) << holder << named;
  else e->Set(MsgServer::JournalInUse) << journal << holder;
}

void TellTableWait(const char* file, long holder) {
  Error w;
  if (holder) w.Set(MsgServer::StartWaitsOnProcess) << holder << file;
  else w.Set(MsgServer::StartWaitsOnTable) << file;
  AssertLog.Report(&w);
}

}  // namespace

void RhTellTableWaits(bool on) { BTFile::SetWaitNotice(on ? TellTableWait : nullptr); }

int RhServePass(RhPass& pass) {
  RhTellTableWaits(true);
  Error e;
  DmServer* server = pass.server;
  pass.server = nullptr;

  // Before anything of this server reaches the journal. Under inetd every
  // connection is a server of its own over one journal.
  if (!pass.inetd) {
    HoldJournal(server->Journal(), server->Root(), &e);
    if (e.Test()) AssertLog.Abort(&e);
  }

  // Before the service upgrades anything in them.
  RefuseUnfinishedRestore();
  SettleStoppedCheckpoint(server);
  RhService* service =
      new RhService(DmtTableList(), server, &qxdVersion,
                    pass.inetd ? 2 : pass.quiet ? 1 : 0, pass.opts, pass.env, &e);
  if (e.Test()) AssertLog.Abort(&e);
  service->SetRestartCount(++restartCount);
  if (server->ReplicaFlags() & DmServer::ReplicaTarget) RplSetHaltCure();

  ZCService* zc = nullptr;
  if (server->ZeroConf()) {
    Error ze;
    zc = ZCService::CreateForRegistration(server->ServerName().Text(), ZCService::kServiceType,
                                          AnnouncedPort(server->Port()), &ze);
    if (ze.Test() || !zc) {
      AssertLog.Report(&ze);
      delete zc;
      zc = nullptr;
    } else {
      zc->AddTXTRecord("version", QxdVersionString());
    }
  }

  const time_t started = time(nullptr);
  if (restartCount == 1) startTime = started;
  CompleteInterruptedCommit(server);
  RefuseDamagedTables(server);
  // After a restart too: the connections it ended left theirs.
  RemoveStrandedTemporaries(server);
  service->SetEndpoint(server->Port().Text(), &e);
  if (restartCount == 1 && !e.Test()) TakeHandedListener(service, server->Root());
  if (!e.Test()) service->Listen(&e);
  if (e.Test()) AssertLog.Abort(&e);

  RhAddDispatchTables(service, server->AuthServer().Length() != 0);
  SetProtocolVariables(service, server, pass.caseSetting);
  if (server->Unicode() && zc) zc->AddTXTRecord("unicode", nullptr);

  // Unset modes read as -1.
  int metadataSet = server->MetadataReplication() >= 0;
  int archiveSet = server->ArchiveReplication() >= 0;
  if (server->Target().Length() || metadataSet || archiveSet) {
    if (!metadataSet)
      e.Set(MsgServer::MissingReplicationMode) << "-M/db.replication";
    else if (!archiveSet)
      e.Set(MsgServer::MissingReplicationMode) << "-D/lbr.replication";
    if (e.Test()) AssertLog.Abort(&e);
  }

  int logging = server->Log().Length() && !pass.inetd;
  if (logging) LogLine(restartCount == 1 ? MsgServer::Startup : MsgServer::Restarting, 1);
  WarnInertSettings(server);
  if (restartCount == 1 && !pass.inetd) LogServerEvent(server, kEventStartup);

  if (!pass.quiet) {
    printf("Vostrell Server %sstarting...\n", restartCount > 1 ? "re-" : "");
    fflush(stdout);
  }

  if (zc) {
    if (server->Description().Length())
      zc->AddTXTRecord("description", server->Description().Text());
    Error ze;
    zc->Register(&ze);
    if (ze.IsFatal()) AssertLog.Abort(&ze);
    if (ze.Test()) {
      AssertLog.Report(&ze);
      delete zc;
      zc = nullptr;
    }
  }

  int mode = pass.inetd ? ThreadingSingle : server->ThreadingMode();
  // Its launcher holds a copy of each live connection: room for them.
  if (mode != ThreadingSingle && restartCount == 1) RaiseOpenFilesLimit();
  RhProcess* process = new RhProcess(service);
  Threader* threader = MakeThreader(mode, process);

  if (!pass.inetd && server->Journal().Length()) {
    Error je;
    WriteJournalHeader(server, kJnlHeaderStart, 0, &je);
    if (je.IsFatal()) AssertLog.Abort(&je);
    if (je.Test()) AssertLog.Report(&je);
  }
  // The start's own work is done: what follows is the connections'.
  IoFaultStartDone();
  RhTellTableWaits(false);
  // Inline, a background command would never give the accept loop its turn.
  if (mode != ThreadingSingle) StartBackgroundHandlers(service, server, threader);

  // The accept loop.
  static int acceptFailures = 0;
  RhFirstCommandGate gate(server->FirstCommandMaxPerPeer(), server->FirstCommandMax(),
                          server->FirstCommandTimeout());
  // A connection killed leaves what it held for no one: gone before the
  // next command can meet it. Its peer is let go only after that.
  auto settle = [server] {
    std::vector<long> ended;
    if (Threader::LogReaped(&ended)) {
      RemoveStrandedTemporaries(server);
      RemoveTemporariesOfEnded(ended);
    } else if (ArchiveHolderEnded()) {
      RemoveStrandedTemporaries(server);
    }
    Threader::ReleaseSettled();
  };
  for (;;) {
    NetEndPoint* ep = service->GetEndPoint();
    if (!Threader::AwaitWork(ep ? ep->GetListenFd() : -1) && !threader->IsCancelled() &&
        !threader->IsRestarted()) {
      settle();
      continue;
    }
    Rh* rh = new Rh(service);
    rh->Connect(&e);
    settle();
    if (threader->IsCancelled() || threader->IsRestarted()) {
      delete rh;
      e.Clear();
      break;
    }
    if (!e.Test()) {
      acceptFailures = 0;
      if (AdmitFirstCommand(gate, rh)) threader->Launch(new RhThread(rh));
      else delete rh;
    } else {
      e.Set(MsgServer::HandshakeFailed);
      rh->LogFailure(&e);
      if (RhAcceptFailed(acceptFailures)) sleep(1);
      delete rh;
      e.Clear();
    }
    if (pass.inetd) break;
  }

  // The end of the pass.
  if (e.Test()) AssertLog.Report(&e);
  int restarting = threader->IsRestarted();
  if (threader->IsCancelled() || restarting) {
    DmContext dm(DmtTableList());
    DbQuery q(dm.Tables());
    Error le;
    q.LockAllTables(1, &le);
    if (!pass.inetd && server->Journal().Length()) {
      Error je;
      WriteJournalHeader(server, kJnlHeaderStop, restarting, &je);
      if (je.Test()) AssertLog.Report(&je);
    }
    std::vector<long> ended;
    threader->Reap(&ended);
    q.UnlockAll();
    // Those beside the tables and archives go at the next start.
    RemoveTemporariesOfEnded(ended);
  }
  delete zc;

  if (logging) LogLine(restarting ? MsgServer::Restarted : MsgServer::Shutdown, 0);
  if (!pass.inetd) LogServerEvent(server, restarting ? kEventRestart : kEventShutdown);

  if (!restarting && !pass.quiet) {
    printf("Vostrell Server stopped...\n");
    fflush(stdout);
  }
  delete threader;
  delete process;
  delete service;
  return restarting;
}
