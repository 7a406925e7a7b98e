#include "server/rh/rpljournal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmmaint.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhservice.h"
#include "server/rh/rhstart.h"
#include "server/rh/rplservice.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/errorid.h"
#include "support/filesys.h"
#include "support/iofault.h"
#include "support/md5.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/pid.h"
#include "support/strops.h"
#include "support/timer.h"
#include "support/tunable.h"

namespace {

constexpr int kWaitPollMs = 50;
// Words of a scheduled checkpoint's options.
constexpr int kMaxCheckpointWords = 64;
// A forwarded command's wait for the replica to replay it, unless
// rpl.journalwait.timeout says otherwise.
constexpr int kJournalWaitSeconds = 600;
// While it waits, it asks the master whether it is there: first once the
// wait has lasted longer than a replay after a write mostly takes, then
// again so long after each answer.
constexpr int kProbeAfterMs = 500;
constexpr int kProbeEveryMs = 1000;
// The replica's own requests to its master, as the pull makes them.
constexpr int kRplServerMode = 0;

// A replica's tables come from its master: what a failed journal write
// left them holding, the pull replays again from its position (records are
// final images), and a checkpoint of its own would number its journal
// apart from its master's.
const ErrorId kReplicaJournalFailed = {
    ErrorCode(E_FATAL, 0, GenericFault, 0, 0),
    "Writes refused: a journal write of this replica failed after table changes reached its "
    "table files. Once there is space again, remove db.halt: the pull then replays from its last "
    "position what the tables and the journal lack. Or restore the replica from its master's "
    "latest checkpoint: stop it, move its db.* files away, run qxd -r ROOT -jr with that "
    "checkpoint (the replica's position becomes the checkpoint's), set the replica's settings "
    "again (the restored db.config is the master's: QXTARGET, db.replication, lbr.replication, "
    "serviceUser, statefile and startup.N, each with qxd -r ROOT -c \"set NAME=value\"), and "
    "start it. A checkpoint of its own would number its journal apart from its master's."};

const char kJournalCounter[] = "journal";
const char kSequenceCounter[] = "sequence";

Rh* pulling = nullptr;

int RplLevel() { return qxdebug.Level(DT_RPL); }

RplService* ServiceOf(Rpc* rpc) { return static_cast<RplService*>(rpc->GetService()); }

const StrBuf& StateFileOf(const DmServer* server) {
  static const StrBuf fallback("state");
  const StrBuf& name = server->StateFile();
  return name.Length() ? name : fallback;
}

const StrBuf& StateFileOf(Rh* rh) { return StateFileOf(rh->GetServer()); }

// Replays one chunk into the replica's tables; the unfinished transaction
// at its end waits in the table set for the chunk that finishes it.
void JournalXfer(Rpc* rpc, Error*) {
  RplService* service = ServiceOf(rpc);
  if (service->savedError.Test()) return;
  if (RplLevel() > 4) qxdebug.printf("Got Xfer message\n");
  Error e;
  if (rpc->GetVar("counter") && !rpc->GetVar(QXTag::v_data)) {
    // A rotation notice.
    Rh* rh = service->GetRh();
    int next = rpc->GetVar("counter")->Atoi();
    DmContext* dm = rh->GetDm();
    int local = dm->GetCounterInt(StrRef(kJournalCounter), 0, &e);
    if (!e.Test() && local != next) {
      Error warn;
      warn.Set(MsgServer::JournalCounterMismatch) << local << next;
      rh->LogFailure(&warn);
      dm->SetCounterInt(StrRef(kJournalCounter), next, 1, 0, &e);
    }
    StrBuf optText("-q");
    StrBuf mode("j");
    StrBuf prefix;
    StrBuf scheduled;
    StrBuf split;
    char* words[kMaxCheckpointWords + 1];
    int n = 0;
    words[n++] = optText.Text();
    if (!e.Test() && ReadScheduledCheckpoint(StateFileOf(rh), scheduled)) {
      const char* opts = strstr(scheduled.Text(), "opts:");
      if (opts) n += StrOps::Words(split, opts + 5, words + 1, kMaxCheckpointWords);
      if (RplLevel() > 0) qxdebug.printf("Processing %s\n", scheduled.Text());
      StrBuf ckp;
      ScheduledCheckpointName(StateFileOf(rh), ckp);
      std::unique_ptr<FileSys> f(FileSys::Create(FileText));
      f->Set(ckp);
      Error ignored;
      f->Unlink(&ignored);
      mode = "c";
    }
    Options opts;
    int argc = n;
    char** argv = words;
    if (!e.Test())
      opts.Parse(argc, argv, mode == "c" ? "qzZ" : "q", Options::OPT_OPT,
                 mode == "c" ? MsgServer::UseAdminCheckpoint : MsgServer::UseAdminJournal, &e);
    if (!e.Test() && argc) prefix = argv[0];
    if (!e.Test()) {
      DmServer* server = rh->GetServer();
      const StrPtr* journal =
          dm->Journal() && server->Journal().Length() ? &server->Journal() : nullptr;
      JournalMaintenance(journal, server, mode, opts, server->Root(), argc, argv, &e, 1);
      if (!e.Test()) {
        // Its start follows the end of the journal the mark is in.
        const StrBuf mark(service->positionMark);
        service->SavePosition(next, 0, &mark, &e);
        if (!e.Test() && RplLevel() > 0)
          qxdebug.printf("Completed JournalControl(%s,%s,'%s','%s')\n",
                         journal ? journal->Text() : "NULL", server->JournalPrefix().Text(),
                         mode.Text(), prefix.Text());
      }
    }
    if (e.Test()) service->savedError = e;
    return;
  }

  StrPtr* data = rpc->GetVar(QXTag::v_data, &e);
  if (e.Test()) {
    service->savedError = e;
    return;
  }
  StrPtr* pos = rpc->GetVar("pos");
  StrPtr* complete = rpc->GetVar("complete");
  StrPtr* digest = rpc->GetVar("digest");
  StrPtr* token = rpc->GetVar("token");
  StrPtr* sequence = rpc->GetVar("sequence");
  if (RplLevel() > 4 && pos)
    qxdebug.printf("Journal position @ pos %s%s\n", pos->Text(), complete ? " (complete)" : "");

  if (digest && qxtunable.GetLevel("lbr.verify.in")) {
    MD5 md;
    md.Update(*data);
    StrBuf actual;
    md.Final(actual);
    if (strcmp(actual.Text(), digest->Text()) != 0) {
      if (RplLevel() > 0)
        qxdebug.printf(
            "Replica Journal Digest Mismatch: For journal data, expected digest was %s, but "
            "actual digest was %s\n",
            digest->Text(), actual.Text());
      service->savedError.Set(MsgServer::DigestMisMatch) << "journal data" << *digest << actual;
      return;
    }
  }
  if (token && sequence) {
    if (StrPtr::Atoi64(token->Text()) != service->expectedToken && RplLevel() > 0)
      qxdebug.printf(
          "Replica Journal Token Mismatch: For journal data, expected token was %lld, but "
          "actual token was %s\n",
          service->expectedToken, token->Text());
    if (sequence->Atoi() != service->expectedSequence && RplLevel() > 0)
      qxdebug.printf(
          "Replica Journal Sequence Mismatch: For journal data, expected sequence was %d, but "
          "actual sequence was %s\n",
          service->expectedSequence, sequence->Text());
    ++service->expectedSequence;
  }

  DbTables* tables = service->GetRh()->GetDm()->Tables();
  DbJournalStrPtr chunk(*data);
  tables->Replay(&chunk, DbReplayForce | DbReplayXact | DbReplayContinue, 1, nullptr, &e);
  if (RplLevel() > 4) qxdebug.printf(e.Test() ? "Error from Recover!\n" : "Recover is fine\n");
  if (e.Test()) {
    tables->ClearReplay();
    service->savedError = e;
    return;
  }
  if (pos && complete) {
    if (RplLevel() > 4) qxdebug.printf("Setting position %s\n", pos->Text());
    ReplicaPosition p;
    p.Parse(*pos);
    service->SavePosition(p.journal, p.offset, rpc->GetVar("mark"), &e);
    if (e.Test()) service->savedError = e;
  }
}

void JournalSize(Rpc* rpc, Error*) {
  RplService* service = ServiceOf(rpc);
  if (StrPtr* c = rpc->GetVar("counter")) service->sizeNumber = c->Atoi();
  if (StrPtr* s = rpc->GetVar("sequence")) service->sizeBytes = StrPtr::Atoi64(s->Text());
}

// Only a forwarded command's end asks this; a pull never waits for itself.
void JournalWait(Rpc* rpc, Error*) {
  Error e;
  RplJournalWait(ServiceOf(rpc)->GetRh(), rpc->GetVar("pos"), rpc, &e);
  if (e.Test()) ServiceOf(rpc)->GetRh()->LogFailure(&e);
}

}  // namespace

const RpcDispatch rplJournalTable[] = {
    {"rpl-JournalXfer", JournalXfer},
    {"rpl-JournalSize", JournalSize},
    {"journalWait", JournalWait},
    {nullptr, nullptr},
};

void RplSetHaltCure() { DbTables::SetHaltCure(&kReplicaJournalFailed); }

// --- positions and the state file ---

void ReplicaPosition::Parse(const StrPtr& text) {
  journal = atoi(text.Text());
  const char* slash = strchr(text.Text(), '/');
  offset = slash ? StrPtr::Atoi64(slash + 1) : 0;
  mark.Clear();
  const char* blank = strchr(text.Text(), ' ');
  if (!blank) return;
  const char* end = blank + 1;
  while (*end && *end != ' ' && *end != '\n' && *end != '\r') ++end;
  mark.Set(blank + 1, static_cast<int>(end - blank - 1));
}

void ReplicaPosition::Fmt(StrBuf& out) const {
  out.Clear();
  out << journal << "/" << offset;
}

bool ReadStateFile(const StrPtr& name, ReplicaPosition& pos, long long* modTime) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(name);
  if (modTime) *modTime = f->StatModTime();
  Error e;
  f->Open(OpenRead, &e);
  if (e.Test()) return false;
  char buf[128];
  int n = f->Read(buf, sizeof buf - 1, &e);
  Error ignored;
  f->Close(&ignored);
  if (e.Test() || n <= 0 || buf[0] == '\n') return false;
  buf[n] = 0;
  pos.Parse(StrRef(buf));
  return true;
}

void ScheduledCheckpointName(const StrPtr& stateFile, StrBuf& name) {
  name = stateFile;
  name << "CKP";
}

namespace {

// A file beside the state file, its name and the suffix.
std::unique_ptr<FileSys> BesideStateFile(Rh* rh, const char* suffix) {
  StrBuf name(StateFileOf(rh));
  name << suffix;
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(name);
  return f;
}

std::unique_ptr<FileSys> PullRequestFile(Rh* rh) { return BesideStateFile(rh, "WAKE"); }

}  // namespace

void RplRequestPull(Rh* rh) {
  std::unique_ptr<FileSys> f = PullRequestFile(rh);
  // Without the request the wait is as long as the pull's sleep.
  Error ignored;
  f->Open(OpenWrite, &ignored);
  f->Close(&ignored);
}

bool RplPullRequested(Rh* rh) { return PullRequestFile(rh)->Stat() & StatExists; }

bool RplTakePullRequest(Rh* rh) {
  Error gone;
  PullRequestFile(rh)->Unlink(&gone);
  return !gone.Test();
}

namespace {

// A message's text as one line: its trailing blanks off, its line breaks
// and tabs blanks.
void OneLine(StrBuf& why) {
  while (why.Length() && (why.End()[-1] == '\n' || why.End()[-1] == '\t' || why.End()[-1] == ' '))
    why.SetLength(why.Length() - 1);
  why.Terminate();
  for (char* p = why.Text(); *p; ++p)
    if (*p == '\n' || *p == '\t') *p = ' ';
}

std::unique_ptr<FileSys> FailedRoundFile(Rh* rh) { return BesideStateFile(rh, "FAIL"); }
std::unique_ptr<FileSys> GoodRoundFile(Rh* rh) { return BesideStateFile(rh, "DONE"); }

// Why the journal pull cannot go on, when a round that began at or after
// since failed: its error's text, one line.
bool PullFailedSince(Rh* rh, long long since, StrBuf& why) {
  std::unique_ptr<FileSys> halt(FileSys::Create(FileText));
  halt->Set(StrRef(DbTables::kHaltFile));
  Error he;
  if (DbTables::Halted() && (halt->ReadFile(&why, &he), !he.Test()) && why.Length()) {
    // Its first line says what stopped writes and what mends it.
    if (const char* nl = strchr(why.Text(), '\n')) why.SetLength(static_cast<int>(nl - why.Text()));
  } else {
    std::unique_ptr<FileSys> f = FailedRoundFile(rh);
    if (!(f->Stat() & StatExists)) return false;
    StrBuf text;
    Error e;
    f->ReadFile(&text, &e);
    const char* nl = e.Test() ? nullptr : strchr(text.Text(), '\n');
    if (!nl || StrPtr::Atoi64(text.Text()) < since) return false;
    why = nl + 1;
  }
  OneLine(why);
  return true;
}

// A round that began at or after since went well.
bool RoundWentWellSince(Rh* rh, long long since) {
  StrBuf text;
  Error e;
  GoodRoundFile(rh)->ReadFile(&text, &e);
  return !e.Test() && text.Length() && StrPtr::Atoi64(text.Text()) >= since;
}

}  // namespace

long long RplNowMs() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

namespace {

// The file replaced whole by text, so a reader never sees half of it; a
// full disk leaves the halt file to tell instead.
void ReplaceWhole(FileSys* f, const StrBuf& text) {
  StrBuf temp(*f->Path());
  temp << ".new" << Pid().GetID();
  std::unique_ptr<FileSys> t(FileSys::Create(FileBinary));
  t->Set(temp);
  Error we, ignored;
  t->Open(OpenWrite, &we);
  if (!we.Test()) t->Write(text.Text(), text.Length(), &we);
  t->Close(&we);
  if (!we.Test()) t->Rename(f, &we);
  if (we.Test()) t->Unlink(&ignored);
}

}  // namespace

const char kReplicaApartFile[] = "replica.apart";
const char kUnmarkedConfirm[] = "rpl.unmarked.confirm";

namespace {

// kReplicaApartFile: a first line naming what it keeps by the unique code
// of its message ("kind N"), then that message's text.
const char kApartKind[] = "kind ";

// What the file keeps: its text, one line, and its kind (0 when unnamed).
bool ReadApart(StrBuf& why, int* kind) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  f->Set(StrRef(kReplicaApartFile));
  Error e;
  why.Clear();
  StrBuf text;
  f->ReadFile(&text, &e);
  if (e.Test()) return false;
  const char* p = text.Text();
  int code = 0;
  if (!std::strncmp(p, kApartKind, sizeof kApartKind - 1)) {
    code = std::atoi(p + sizeof kApartKind - 1);
    const char* nl = std::strchr(p, '\n');
    p = nl ? nl + 1 : p + text.Length();
  }
  why = p;
  OneLine(why);
  if (kind) *kind = code;
  return true;
}

}  // namespace

void RplNoteHistory(const Error* failed) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(kReplicaApartFile));
  // An archive the master does not know stays told until a restore: the
  // journal rounds after it may well go on in the master's journal.
  const int archiveApart = MsgServer::ReplicaArchiveApart.UniqueCode();
  if (!failed) {
    Error ignored;
    StrBuf why;
    int kind = 0;
    // A file an older server wrote names no kind: what it keeps is not
    // known, so it is kept, never taken as mended.
    if (ReadApart(why, &kind) && (kind == archiveApart || kind == 0)) return;
    if (f->Stat() & StatExists) f->Unlink(&ignored);
    return;
  }
  StrBuf why;
  const ErrorId* kept = nullptr;
  if (failed->HasId(MsgServer::ArchiveOfNoRevision)) {
    StrBuf reason;
    failed->Fmt(reason);
    OneLine(reason);
    Error apart;
    apart.Set(MsgServer::ReplicaArchiveApart) << reason;
    apart.Fmt(why);
    kept = &MsgServer::ReplicaArchiveApart;
  } else {
    for (const ErrorId* id : {&MsgServer::ReplicaAheadOfMaster, &MsgServer::ReplicaApartFromMaster,
                              &MsgServer::ReplicaUnmarkedHeld})
      if (failed->CheckId(*id)) kept = id;
    if (!kept) return;
    failed->Fmt(why);
  }
  StrBuf text;
  text << kApartKind << kept->UniqueCode() << "\n" << why;
  ReplaceWhole(f.get(), text);
}

void RplForgetHistory() {
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(kReplicaApartFile));
  Error ignored;
  if (f->Stat() & StatExists) f->Unlink(&ignored);
}

bool RplApart(StrBuf& why) { return ReadApart(why, nullptr); }

void RplRefuseWhileApart(const StrPtr& func, Error* e) {
  // The pull (which finds out when it is mended and says where the replica
  // stands), stopping or watching the server, and logging in to do so.
  static const char* const kMending[] = {"user-pull", "user-admin", "user-monitor", "user-login",
                                         "user-logout"};
  for (const char* name : kMending)
    if (func == name) return;
  StrBuf why;
  if (RplApart(why)) e->Set(MsgServer::ReplicaHistoryStopped) << why;
}

void RplNoteRound(Rh* rh, long long startMs, const Error* failed, bool asked) {
  std::unique_ptr<FileSys> f = FailedRoundFile(rh);
  Error ignored;
  if (!failed) {
    if (f->Stat() & StatExists) f->Unlink(&ignored);
    // Those who asked for it learn that it went well.
    if (asked) {
      StrBuf text;
      text << startMs << "\n";
      ReplaceWhole(GoodRoundFile(rh).get(), text);
    }
    return;
  }
  StrBuf text, why;
  failed->Fmt(why);
  text << startMs << "\n" << why;
  ReplaceWhole(f.get(), text);
}

bool ReadScheduledCheckpoint(const StrPtr& stateFile, StrBuf& text) {
  StrBuf name;
  ScheduledCheckpointName(stateFile, name);
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  f->Set(name);
  Error e;
  f->ReadFile(&text, &e);
  return !e.Test();
}

namespace {

// Where OwnPosition took the position from.
struct PositionSource {
  bool counters = false;  // the fallback of a failed save
  bool restored = false;  // a restore's, the tables' start
  StrBuf stateAhead;      // the state file's, past what the tables hold
  StrBuf stateBehind;     // the state file's, short of what the tables hold
};

bool Exists(const char* name) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(name));
  return f->Stat() & StatExists;
}

// The mark of the history a restore ended with (restored.position's one
// line), empty when it named none.
StrBuf RestoredMark() {
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  f->Set(StrRef(kRestoredPositionMark));
  StrBuf text;
  Error e;
  f->ReadFile(&text, &e);
  if (e.Test()) text.Clear();
  int n = 0;
  while (n < text.Length() && text.Text()[n] != '\n' && text.Text()[n] != ' ') ++n;
  text.SetLength(n);
  text.Terminate();
  return text;
}

// The restored tables' start: the counter "journal", with the mark of the
// history the restore ended. A mark in that same journal (a restore that
// ended with the live journal it names) puts the position at its end.
void RestoredPosition(DmContext* dm, ReplicaPosition& p, Error* e) {
  p.journal = dm->GetCounterInt(StrRef(kJournalCounter), 0, e);
  p.offset = 0;
  p.mark = RestoredMark();
  ReplicaPosition at;
  at.Parse(p.mark);
  if (p.mark.Length() && at.journal == p.journal) p.offset = at.offset;
}

// Where the replica stands: after a restore its tables' own start (with
// the mark of the history the restore ended), else the state file's line
// unless the tables were replayed to an earlier position, else the
// counters.
void OwnPosition(const StrPtr& state, DmContext* dm, ReplicaPosition& p, long long* modTime,
                 PositionSource* from, Error* e) {
  *from = PositionSource();
  if (Exists(kRestoredPositionMark)) {
    if (modTime) {
      std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
      f->Set(StrRef(kRestoredPositionMark));
      *modTime = f->StatModTime();
    }
    RestoredPosition(dm, p, e);
    from->restored = true;
    return;
  }
  if (ReadStateFile(state, p, modTime)) {
    StrBuf text;
    Error ignored;
    dm->GetCounter(StrRef(kReplicaPositionCounter), text, 0, &ignored);
    if (ignored.Test() || !text.Length() || text == "0") return;
    ReplicaPosition tables;
    tables.Parse(text);
    const bool sameMark = tables.mark == p.mark || !tables.mark.Length() || !p.mark.Length();
    if (!tables.Before(p) && !p.Before(tables) && sameMark) return;
    // The tables hold what was replayed, whatever the state file says (one
    // put back from a copy, or theirs replaced by another's): the pull goes
    // on from them, and the master checks their mark.
    p.Fmt(tables.Before(p) ? from->stateAhead : from->stateBehind);
    p = tables;
    return;
  }
  p.journal = dm->GetCounterInt(StrRef(kJournalCounter), 0, e);
  StrBuf seq;
  if (!e->Test()) dm->GetCounter(StrRef(kSequenceCounter), seq, 0, e);
  p.offset = seq.Length() ? StrPtr::Atoi64(seq.Text()) : 0;
  p.mark.Clear();
  // A fallback names the journal its offset is in: the counter "journal"
  // may have moved on since (a rotation notice, the master's own counter
  // replayed).
  if (const char* slash = strchr(seq.Text(), '/')) {
    p.journal = atoi(slash + 1);
    const char* blank = strchr(slash, ' ');
    if (blank) p.mark = blank + 1;
  }
  from->counters = true;
}

}  // namespace

void RplService::ReadPosition(int& journal, long long& offset, long long* modTime, Error* e) {
  ReplicaPosition p;
  PositionSource from;
  OwnPosition(StateFileOf(rh), rh->GetDm(), p, modTime, &from, e);
  journal = p.journal;
  offset = p.offset;
  positionMark = p.mark;
  if (from.counters) readCounters = 1;
  StrBuf text;
  p.Fmt(text);
  // Said once a pull: each round reads the position again.
  const StrBuf& state = from.stateAhead.Length() ? from.stateAhead : from.stateBehind;
  if (state.Length() && !(told == state)) {
    Error note;
    note.Set(from.stateAhead.Length() ? MsgServer::ReplicaTablesBehind
                                      : MsgServer::ReplicaTablesAhead)
        << StateFileOf(rh) << state << text;
    rh->LogFailure(&note);
    told = state;
  }
  // A position its master cannot check is not served as level: held
  // until an administrator confirms that position by its setting.
  if (from.restored && !p.mark.Length()) {
    StrBuf confirmed;
    Error ignored;
    rh->GetDm()->GetConfig(rh->GetServer()->ServerId(), StrRef(kUnmarkedConfirm), confirmed, 1,
                           &ignored);
    if (!(confirmed == text) && !e->Test()) e->Set(MsgServer::ReplicaUnmarkedHeld) << text;
  }
}

namespace {

// The file a state file's name writes: itself, or what the link it is
// names (a link replaced by a file would leave whoever reads the link's
// target behind). False, e set, for a link to nothing.
bool StateFileTarget(const StrPtr& name, StrBuf& target, Error* e) {
  target = name;
  struct stat st;
  if (lstat(name.Text(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  char* real = realpath(name.Text(), nullptr);
  if (!real) {
    e->Set(MsgServer::ReplicaStateLinkBroken) << name;
    return false;
  }
  target = real;
  free(real);
  return true;
}

}  // namespace

// The state file replaced whole by its new line, or left as it was.
void WriteStateFile(const StrPtr& name, const ReplicaPosition& p, Error* e) {
  StrBuf line;
  p.Fmt(line);
  if (p.mark.Length()) line << " " << p.mark;
  line << "\n";
  StrBuf target;
  if (!StateFileTarget(name, target, e)) return;
  StrBuf temp(target);
  temp << ".new" << Pid().GetID();
  std::unique_ptr<FileSys> t(FileSys::Create(FileBinary));
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  t->Set(temp);
  f->Set(target);
  t->Open(OpenWrite, e);
  if (!e->Test()) t->Write(line.Text(), line.Length(), e);
  Error ce;
  t->Close(&ce);
  if (!e->Test() && ce.Test()) *e = ce;
  if (!e->Test()) t->Rename(f.get(), e);
  if (!e->Test()) return;
  Error ignored;
  t->Unlink(&ignored);
}

void RplService::SavePosition(int journal, long long offset, const StrPtr* mark, Error* e) {
  Error we;
  ReplicaPosition p{journal, offset};
  if (mark) p.mark = *mark;
  DmContext* dm = rh->GetDm();
  // The tables first: a state file is never past what they hold.
  StrBuf tables;
  p.Fmt(tables);
  if (p.mark.Length()) tables << " " << p.mark;
  dm->SetCounter(StrRef(kReplicaPositionCounter), tables, 1, 0, e);
  if (e->Test()) return;
  WriteStateFile(StateFileOf(rh), p, &we);
  positionMark = p.mark;
  if (!we.Test()) {
    // The state file holds a position in the restored tables now.
    if (Exists(kRestoredPositionMark)) {
      std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
      f->Set(StrRef(kRestoredPositionMark));
      f->Unlink(&we);
      if (we.Test()) {
        *e = we;
        return;
      }
    }
    // A good save ends any fallback, this process's or an earlier one's:
    // left, it would be taken for the position once the state file is gone.
    if (readCounters || fallbackLeft) {
      Error ignored;
      StrBuf seq;
      dm->GetCounter(StrRef(kSequenceCounter), seq, 0, &ignored);
      if (seq.Length()) dm->DeleteCounter(StrRef(kSequenceCounter), 1, 0, &ignored);
      readCounters = 0;
      fallbackLeft = 0;
    }
    return;
  }
  // The position must survive somewhere: the counter keeps it, with its
  // journal and mark, until the state file can be written again.
  StrBuf seq;
  seq << offset << "/" << journal;
  if (p.mark.Length()) seq << " " << p.mark;
  Error se;
  dm->SetCounter(StrRef(kSequenceCounter), seq, 1, 0, &se);
  fallbackLeft = 1;
  *e = we;
  e->Set(MsgServer::ReplicaStateNotSaved) << StateFileOf(rh);
}

void RplPositionAfterRestore(const DmServer* server, int quiet, Error* e) {
  // What the pull found of the tables before is not of these.
  RplForgetHistory();
  const StrBuf& name = StateFileOf(server);
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(name);
  if (!(f->Stat() & StatExists)) return;
  // Its own error: what the restore said beside its success stays.
  Error we;
  ReplicaPosition p;
  {
    DmContext dm(DmtTableList());
    RestoredPosition(&dm, p, &we);
  }
  StrBuf text;
  p.Fmt(text);
  if (!we.Test()) WriteStateFile(name, p, &we);
  if (we.Test()) {
    *e = we;
    e->Set(MsgServer::ReplicaRestoreStale) << name;
    return;
  }
  if (quiet) return;
  Error said;
  said.Set(MsgServer::ReplicaRestoredPosition) << name << text;
  if (!p.mark.Length()) said.Set(MsgServer::ReplicaUnmarkedHeld) << text;
  StrBuf out;
  said.Fmt(out);
  if (!out.Length() || out.End()[-1] != '\n') out << "\n";
  std::fputs(out.Text(), stdout);
  std::fflush(stdout);
}

// --- requests ---

void RplService::PullJournal(const StrPtr* prefix, const StrPtr* filter, const StrPtr* exclude,
                             StrBuf* posText, Error* e) {
  Connect(e);
  if (e->Test()) return;
  if (qxtunable.GetLevel("rpl.compress") == 2) {
    rpl->StartCompression(e);
    if (e->Test()) return;
  }
  int journal = 0;
  long long offset = 0;
  ReadPosition(journal, offset, nullptr, e);
  if (e->Test()) return;
  if (posText) {
    ReplicaPosition p{journal, offset};
    p.Fmt(*posText);
  }
  expectedToken = offset;
  expectedSequence = 1;
  savedError.Clear();

  SetRequestVars();
  StrBuf n, off;
  n << journal;
  off << offset;
  rpl->SetVar("counter", n);
  rpl->SetVar("sequence", off);
  rpl->SetVar("token", off);
  if (positionMark.Length()) rpl->SetVar("mark", positionMark);
  rpl->SetVar("confirm", "rpl-JournalXfer");
  if (prefix) rpl->SetVar("file", *prefix);
  if (filter) rpl->SetVar("filter", *filter);
  if (exclude) rpl->SetVar("tableexcludelist", *exclude);
  Error sent;
  journalRequest = 1;
  RunRequest("rmt-Journal", &sent);
  journalRequest = 0;
  // A transaction the stream left unfinished is the next request's.
  rh->GetDm()->Tables()->ClearReplay();
  if (savedError.Test()) {
    *e = savedError;
    savedError.Clear();
  } else if (sent.Test()) {
    *e = sent;
  }
}

void RplService::GetJournalSize(int number, const StrPtr* prefix, int& outNumber,
                                long long& size, Error* e) {
  Connect(e);
  if (e->Test()) return;
  if (qxtunable.GetLevel("rpl.compress") == 2) {
    rpl->StartCompression(e);
    if (e->Test()) return;
  }
  sizeNumber = number;
  sizeBytes = -1;
  savedError.Clear();
  SetRequestVars();
  StrBuf n;
  n << number;
  rpl->SetVar("fileSize", "");
  rpl->SetVar("counter", n);
  rpl->SetVar("confirm", "rpl-JournalSize");
  if (prefix) rpl->SetVar("file", *prefix);
  journalRequest = 1;
  RunRequest("rmt-Journal", e);
  journalRequest = 0;
  if (!e->Test() && savedError.Test()) *e = savedError;
  savedError.Clear();
  outNumber = sizeNumber;
  size = sizeBytes;
}

// --- catching up ---

void RplSetPulling(Rh* rh, int on) {
  if (on) pulling = rh;
  else if (pulling == rh) pulling = nullptr;
}

namespace {

// Whether the master still answers the replica: the journal pull's own
// round trip (the size of the master's journal) on a connection of its
// own, which net.maxwait bounds, as it bounds the pull's. A master that
// answers is slow to be caught up with; one that does not within
// net.maxwait is away. Without net.maxwait nothing would bound the
// question, and none is asked.
class MasterProbe {
 public:
  explicit MasterProbe(Rh* rh) : rh(rh), seconds(qxtunable.Get(TUN_NET_MAXWAIT)) {}

  bool Due(int elapsedMs) const { return seconds > 0 && !settled && elapsedMs >= nextMs; }
  int Seconds() const { return seconds; }

  // False when the master did not answer, e saying how.
  bool Answers(int elapsedMs, Error* e) {
    if (!service) {
      service.reset(new RplService(rh, rh->GetRhService(), kRplServerMode));
      Error bad;
      service->SetEndpoint(rh->GetServer()->Target().Text(), &bad);
      // An address that cannot be dialled was the forward's to find.
      if (bad.Test()) return settled = true;
    }
    int number = 0;
    long long size = -1;
    service->GetJournalSize(0, nullptr, number, size, e);
    if (e->Test()) return false;
    // A refusal (relayed to the client) is an answer too, but asking again
    // only repeats it.
    if (size < 0) settled = true;
    nextMs = elapsedMs + kProbeEveryMs;
    return true;
  }

 private:
  Rh* rh;
  int seconds;
  bool settled = false;
  int nextMs = kProbeAfterMs;
  std::unique_ptr<RplService> service;
};

}  // namespace

void RplJournalWait(Rh* rh, const StrPtr* posText, Rpc* master, Error* e) {
  if (!posText || rh == pulling) return;
  Timer timer;
  timer.Start();
  const long long began = RplNowMs();
  ReplicaPosition want, own;
  want.Parse(*posText);
  const StrBuf& state = StateFileOf(rh);
  auto readOwn = [&]() {
    Error ignored;
    PositionSource from;
    if (DmContext* dm = rh->GetDm()) OwnPosition(state, dm, own, nullptr, &from, &ignored);
    else if (!ReadStateFile(state, own, nullptr)) own = ReplicaPosition();
  };
  // A replica whose pull cannot save its position never shows the write.
  Error unwritable;
  RplCheckStateFile(rh, &unwritable);
  if (unwritable.Test()) {
    StrBuf why;
    unwritable.Fmt(why);
    while (why.Length() && why.End()[-1] == '\n') why.SetLength(why.Length() - 1);
    why.Terminate();
    e->Set(MsgServer::JournalWaitPullFailed) << rh->GetServer()->Target() << why << *posText;
    return;
  }
  readOwn();
  // The pull may be asleep; the master this command just ran on is there.
  // Even at the position already, a round begun since must have gone
  // well: only it tells that the position is in the master's history (a
  // replica ahead of its master stands past every position it is asked).
  RplRequestPull(rh);
  if (RplLevel() > 0) {
    StrBuf text;
    own.Fmt(text);
    qxdebug.printf("Journal Wait until %s currently %s\n", posText->Text(), text.Text());
  }
  int limit = rh->GetServer()->JournalWaitTimeout();
  if (limit <= 0) limit = kJournalWaitSeconds;
  MasterProbe probe(rh);
  auto shown = [&]() { return !own.Before(want) && RoundWentWellSince(rh, began); };
  while (!shown()) {
    if (timer.Time() >= limit * 1000) {
      e->Set(MsgServer::JournalWaitTimeout) << *posText << limit;
      return;
    }
    // What the master sent before is still to be read, but no later
    // position can come from it.
    if (master && RplClosedByPeer(master)) {
      e->Set(MsgServer::JournalWaitMasterGone) << rh->GetServer()->Target() << *posText;
      return;
    }
    // A round begun since this command ran failed: the pull is not going
    // to reach the position by waiting.
    StrBuf why;
    if (PullFailedSince(rh, began, why)) {
      // One went well meanwhile.
      readOwn();
      if (shown()) break;
      e->Set(MsgServer::JournalWaitPullFailed) << rh->GetServer()->Target() << why << *posText;
      return;
    }
    Error unanswered;
    if (probe.Due(timer.Time()) && !probe.Answers(timer.Time(), &unanswered)) {
      // It may have been replayed while the question waited.
      readOwn();
      if (shown()) break;
      if (RplLevel() > 0) {
        StrBuf why;
        unanswered.Fmt(why);
        qxdebug.printf("Journal Wait: master did not answer: %s", why.Text());
      }
      if (unanswered.HasId(MsgRpc::MaxWait))
        e->Set(MsgServer::JournalWaitMasterSilent)
            << rh->GetServer()->Target() << probe.Seconds() << *posText;
      else
        e->Set(MsgServer::JournalWaitMasterGone) << rh->GetServer()->Target() << *posText;
      return;
    }
    usleep(kWaitPollMs * 1000);
    readOwn();
  }
  int elapsed = timer.Time();
  if (RplLevel() > 1 && (elapsed >= 60000 || RplLevel() > 2))
    qxdebug.printf("Journal Wait complete in %ss\n", StrMs(elapsed).Text());
}

// --- the state file's place and holder ---

void RplCheckStateFile(Rh* rh, Error* e) {
  const StrBuf& name = StateFileOf(rh);
  StrBuf target;
  if (!StateFileTarget(name, target, e)) return;
  StrBuf folder(target);
  const char* slash = strrchr(folder.Text(), '/');
  if (!slash) folder = ".";
  else folder.SetLength(slash == folder.Text() ? 1 : static_cast<int>(slash - folder.Text()));
  folder.Terminate();
  struct stat st;
  if (stat(folder.Text(), &st) != 0 || !S_ISDIR(st.st_mode) || access(folder.Text(), W_OK) != 0)
    e->Set(MsgServer::ReplicaStateFolderMissing) << name << folder;
}

namespace {

// Who holds a state file: the root of the server whose pull holds it.
void HolderName(StrBuf& out) {
  char* cwd = getcwd(nullptr, 0);
  out = cwd ? cwd : ".";
  free(cwd);
}

}  // namespace

StateFileHold::~StateFileHold() {
  if (fd >= 0) close(fd);
}

void StateFileHold::Take(Rh* rh, Error* e) {
  if (fd >= 0) return;
  // Held where the position is written: through a link, beside its target.
  StrBuf path;
  if (!StateFileTarget(StateFileOf(rh), path, e)) return;
  path << "LOCK";
  StrBuf me, held;
  HolderName(me);
  fd = DmHoldFile(path, me, held, e);
  if (e->Test()) {
    e->Set(MsgServer::ReplicaStateNotSaved) << StateFileOf(rh);
    return;
  }
  if (fd >= 0) return;
  // Another pull of this server (a pull run by hand beside the background
  // one): the rounds take turns under the server's own lock.
  if (held.Length() && me == held) return;
  e->Set(MsgServer::ReplicaStateInUse) << StateFileOf(rh) << (held.Length() ? held.Text() : "?");
}

// --- the replica's own logins ---

void UserHook::GetLock(DbQuery* q) { q->GetDb(kDmtTabUserRp, 2); }

void UserHook::Put(int, int, int phase, const char* row, Error* e) {
  if (phase != 1) return;
  const DmrUser& in = *reinterpret_cast<const DmrUser*>(row);
  DbTable* local = rh->GetDm()->Tables()->Table(kDmtTabUserRp);
  DmrUser mine;
  mine.USuser = in.USuser;
  if (!local->Get(Rec(&mine), e) || e->Test()) return;
  DmrUser out = in;
  out.USaccess = in.USaccess > mine.USaccess ? in.USaccess : mine.USaccess;
  if (in.USpassdate > mine.USpassdate || in.USenddate == 0) {
    out.USticket.Clear();
    out.USenddate = 0;
  } else {
    out.USticket = mine.USticket;
    out.USenddate = mine.USenddate;
  }
  local->Put(Rec(&out), e);
}

void UserHook::Del(int, int phase, const char* row, Error* e) {
  if (phase != 1) return;
  DbTable* local = rh->GetDm()->Tables()->Table(kDmtTabUserRp);
  DmrUser mine;
  mine.USuser = reinterpret_cast<const DmrUser*>(row)->USuser;
  local->Del(Rec(&mine), e);
}
