// "user-pull": a replica's replication rounds (the central server's
// journal, or with -u its archive revisions), its journal position against
// the central server's (-l -j), and the archive transfer queue (-l, -d).

#include <unistd.h>

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhjournal.h"
#include "server/rh/rhpull.h"
#include "server/rh/rhservice.h"
#include "server/rh/rplhooks.h"
#include "server/rh/rpljournal.h"
#include "server/rh/rplservice.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/timer.h"
#include "support/tunable.h"

namespace {

constexpr int kRplServerMode = 0;
// Sleeps are cut into slices so a cancelled pull stops soon.
constexpr int kSleepSliceMs = 100;

bool Has(Options& o, char c) { return o[c] != nullptr; }

int Number(Options& o, char c) {
  StrPtr* v = o[c];
  return v ? v->Atoi() : 0;
}

class PullBeat : public PullHeartbeat {
 public:
  explicit PullBeat(Rh* rh) : rh(rh) {
    timer.Start();
    int reload = qxtunable.GetLevel("rpl.pull.reload");
    nextReload = reload > 0 ? reload : 0;
  }

  void StartPositionLog() {
    int every = qxtunable.GetLevel("rpl.pull.position");
    nextPositionLog = every > 0 ? every : 0;
  }

  void Beat(int ms, Error* e) override {
    Sleep(ms);
    if (!rh->IsBackground() && !rh->Dropped()) {
      rh->SetVar(QXTag::v_confirm, "dm-Ping");
      rh->InvokeDuplex("client-Ack");
      rh->FlushDuplex();
    }
    rh->WaitWhilePaused(e);
    if (e->Test()) return;
    int now = timer.Time();
    if (nextPositionLog && now >= nextPositionLog) {
      nextPositionLog = now + qxtunable.GetLevel("rpl.pull.position");
      Error note;
      note.Set(MsgServer::PullPositionLog) << lastPosition;
      rh->LogFailure(&note);
    }
    if (nextReload && now >= nextReload) {
      int reload = qxtunable.GetLevel("rpl.pull.reload");
      nextReload = reload > 0 ? now + reload : 0;
      if (qxdebug.Level(DT_RPL) > 2) qxdebug.printf("Pull command reloading configuration...\n");
      RhService* service = rh->GetRhService();
      rh->GetServer()->Configure(service->Settings(), rh, service->Tables(), service->GetEnviro(),
                                 service->GetOptions(), e);
      if (e->Test()) return;
      rh->DropRplService();
      rh->SetupRplService(kRplServerMode, e);
    }
  }

  void Sleep(int ms) {
    Timer slept;
    slept.Start();
    for (;;) {
      int left = ms - slept.Time();
      if (left <= 0 || rh->Cancelled(0)) return;
      if (wakeable && RplPullRequested(rh)) return;
      usleep((left < kSleepSliceMs ? left : kSleepSliceMs) * 1000);
    }
  }

  StrBuf lastPosition;
  // A journal pull's sleeps end when a forwarded command asks for a round.
  bool wakeable = false;

 private:
  Rh* rh;
  Timer timer;
  int nextPositionLog = 0;
  int nextReload = 0;
};

// The hooks registered for the whole journal pull, removed at its end.
class Hooks {
 public:
  Hooks(Rh* rh, Error* e) : tables(rh->GetDm()->Tables()), user(rh) {
    replica.reset(RplNewReplicaHook(rh, e));
    if (!e->Test()) archive.reset(RplNewArchiveHook(rh, e));
    if (e->Test() || rh->GetServer()->ArchiveReplication() == 0) return;
    if (replica) {
      for (int t : {kDmtTabRev, kDmtTabRevsx, kDmtTabRevsh}) tables->SetJnlHook(t, replica.get());
    }
    tables->SetJnlHook(kDmtTabUser, &user);
    if (archive) tables->SetLbrHook(archive.get());
    registered = true;
  }
  ~Hooks() {
    if (!registered) return;
    for (int t : {kDmtTabRev, kDmtTabRevsx, kDmtTabRevsh, kDmtTabUser})
      tables->SetJnlHook(t, nullptr);
    tables->SetLbrHook(nullptr);
  }

 private:
  DbTables* tables;
  UserHook user;
  std::unique_ptr<DbJnlHook> replica;
  std::unique_ptr<DbLbrHook> archive;
  bool registered = false;
};

void JournalRounds(Rh* rh, Options& o, const RhPullTiming& f, PullBeat& beat, Error* e) {
  Hooks hooks(rh, e);
  if (e->Test()) return;
  beat.StartPositionLog();
  beat.wakeable = true;
  const StrRef kind("replica"), name("pull");
  StateFileHold hold;
  while (!rh->Cancelled(0)) {
    rh->GetCommandEnv()->CheckDiskSpace(kDmFsRoot | kDmFsJournal, 0, e);
    // A position it could not save, or one another replica's pull moves,
    // would have the tables replayed past what the state file says.
    if (!e->Test()) RplCheckStateFile(rh, e);
    if (!e->Test()) hold.Take(rh, e);
    if (e->Test()) {
      RplNoteRound(rh, RplNowMs(), e, false);
      if (!f.intervalMs) return;
      rh->LogFailure(e);
      e->Clear();
      beat.Beat(f.retryMs, e);
      if (e->Test()) return;
      continue;
    }
    ServerLocks* locks = rh->GetServerLocks();
    locks->Lock(kind, name, 1, e);
    if (e->Test()) return;
    Error pe;
    const bool requested = RplTakePullRequest(rh);
    // After the request is taken: a wait that asked for this round began
    // before it.
    const long long asked = RplNowMs();
    if (RplService* service = rh->GetRplService())
      service->PullJournal(o['J'], o['F'], o['T'], &beat.lastPosition, &pe);
    // Each round is a command of its own: a failure its table writes kept
    // (a full disk) ends with the round, and the next one writes again
    // unless db.halt still refuses writes.
    Error kept;
    if (rh->GetDm()->Tables()->TakeUnreported(&kept) && !pe.Test()) pe = kept;
    RplNoteRound(rh, asked, pe.Test() ? &pe : nullptr, requested);
    RplNoteHistory(pe.Test() ? &pe : nullptr);
    int wait = f.intervalMs;
    if (pe.Test()) {
      rh->LogFailure(&pe);
      // A client asking for one round is told why it failed.
      if (!f.intervalMs && !rh->IsBackground()) rh->ReportError(&pe);
      wait = f.intervalMs ? f.retryMs : 0;
    }
    locks->Unlock(kind, name, e);
    if (e->Test()) return;
    if (!wait) break;
    beat.Beat(wait, e);
    if (e->Test()) return;
  }
}

void SayState(Rh* rh, const char* server, int journal, long long sequence) {
  Error m;
  m.Set(MsgServer::PullJournalSummary) << server << journal << sequence;
  rh->ReportError(&m);
}

void JournalStatus(Rh* rh, Options& o, Error* e) {
  RplService* service = rh->GetRplService();
  int journal = 0;
  long long offset = 0, modTime = 0;
  service->ReadPosition(journal, offset, &modTime, e);
  if (e->Test()) return;
  int counter = rh->GetDm()->GetCounterInt(StrRef("journal"), 0, e);
  if (e->Test()) return;

  Error queryError;
  int masterNumber = -1, currentNumber = -1;
  long long masterSize = -1, currentSize = -1;
  service->GetJournalSize(journal, o['J'], masterNumber, masterSize, &queryError);
  bool master = !queryError.Test() && masterSize >= 0;
  bool current = false;
  Error currentError;
  service->GetJournalSize(0, o['J'], currentNumber, currentSize, &currentError);
  const bool answered = !currentError.Test() && currentSize >= 0;
  if (master) {
    current = answered && currentNumber != masterNumber;
    if (currentError.Test()) queryError = currentError;
  }
  // Past the end of the master's journal: the master lost what the
  // replica holds, which no wait mends.
  if (answered && journal > currentNumber) {
    queryError.Clear();
    RhSayReplicaAhead(&queryError, journal, offset, currentNumber, currentSize);
  } else if (master && journal == masterNumber && offset > masterSize) {
    queryError.Clear();
    RhSayReplicaAhead(&queryError, journal, offset, masterNumber, masterSize);
  }

  if (rh->TaggedRows()) {
    StrBuf v;
    auto set = [&](const char* name, long long n) {
      v.Clear();
      v << n;
      rh->SetVar(name, v);
    };
    set("replicaJournalCounter", counter);
    set("replicaJournalNumber", journal);
    set("replicaJournalSequence", offset);
    set("replicaStatefileModified", modTime);
    if (master) {
      set("masterJournalNumber", masterNumber);
      set("masterJournalSequence", masterSize);
    }
    if (current) {
      set("currentJournalNumber", currentNumber);
      set("currentJournalSequence", currentSize);
    }
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    SayState(rh, "replica", journal, offset);
    if (master) SayState(rh, "master", masterNumber, masterSize);
    if (current) SayState(rh, "master", currentNumber, currentSize);
    char date[DateTimeBufSize];
    DateTime(modTime).Fmt(date);
    Error m;
    m.Set(MsgServer::PullJournalDate) << date;
    rh->ReportError(&m);
  }
  // What the pull was told last says more than the sizes: apart is not
  // a lag.
  StrBuf why;
  if (RplApart(why)) {
    queryError.Clear();
    queryError.Set(MsgServer::ReplicaHistoryStopped) << why;
  }
  if (queryError.Test()) rh->ReportError(&queryError);
  rh->EndCommand(e);
}

}  // namespace

bool RhCheckPullFlags(Options& o, RhPullTiming& f, Error* e) {
  bool u = Has(o, 'u'), l = Has(o, 'l'), s = Has(o, 's'), j = Has(o, 'j'), J = Has(o, 'J');
  bool F = Has(o, 'F'), T = Has(o, 'T'), d = Has(o, 'd'), file = Has(o, 'f'), rev = Has(o, 'r');
  bool i = Has(o, 'i');
  bool bad = false;
  if (u && (J || l)) bad = true;
  if ((s || j) && !l) bad = true;
  if (s && j && l) bad = true;
  if (J && l && !j) bad = true;
  if ((F || T) && (u || l || d)) bad = true;
  int entry = d + file + rev;
  if (entry && entry < 3) bad = true;
  if (entry == 3 && (i || !u)) bad = true;
  if (bad) {
    e->Set(MsgServer::UsePull);
    return false;
  }

  long long interval = 0;
  if (i) interval = static_cast<long long>(Number(o, 'i')) * 1000;
  if (Has(o, 'I')) interval = Number(o, 'I');
  if (interval < 0) interval = 0;
  if (interval > 0x7fffffff) interval = 0x7fffffff;
  f.intervalMs = static_cast<int>(interval);
  int back = Number(o, 'b');
  if (back > 0) {
    long long ms = static_cast<long long>(back) * 1000;
    if (ms < f.intervalMs) ms = f.intervalMs;
    f.retryMs = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
  }
  return true;
}


void Rh::DropRplService() {
  delete rplService;
  rplService = nullptr;
}

void userPull(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options o;
  args.Parse(o, ServerCommandFlags("pull"), Options::OPT_NONE, MsgServer::UsePull, e);
  if (e->Test()) return;
  RhPullTiming f;
  if (!RhCheckPullFlags(o, f, e)) return;
  if (!(rh->GetServer()->ReplicaFlags() & DmServer::ReplicaTarget)) {
    e->Set(MsgServer::PullNotReplica);
    return;
  }
  if (rh->IsBackground()) {
    rh->StartBackgroundCommand(e);
    if (e->Test()) return;
  } else if (!rh->CheckAdminPerm(e)) {
    return;
  }

  if (Has(o, 'd')) {
    RplDeleteTransfer(rh, *o['f'], *o['r'], e);
    return;
  }

  RplSetPulling(rh, 1);
  rh->SetupRplService(kRplServerMode, e);
  PullBeat beat(rh);
  if (e->Test()) {
    // nothing to pull through
  } else if (Has(o, 'u')) {
    // The revisions of a history the master does not have are not there
    // to fetch: the journal pull says why once, not each of them.
    StrBuf why;
    while (f.intervalMs && RplApart(why) && !rh->Cancelled(0) && !e->Test())
      beat.Beat(f.retryMs, e);
    if (e->Test()) {
      // stopped while it waited
    } else if (!f.intervalMs && RplApart(why)) {
      e->Set(MsgServer::ReplicaHistoryStopped) << why;
    } else {
      RplPullArchives(rh, f.intervalMs, &beat, e);
    }
  } else if (Has(o, 'l') && Has(o, 'j')) {
    JournalStatus(rh, o, e);
  } else if (Has(o, 'l')) {
    RplListTransfers(rh, Has(o, 's'), e);
  } else {
    JournalRounds(rh, o, f, beat, e);
    if (!e->Test()) rh->EndCommand(e);
  }
  RplSetPulling(rh, 0);
}
