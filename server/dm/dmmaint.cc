#include "server/dm/dmmaint.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/db/dbatomic.h"
#include "server/db/dbckpfile.h"
#include "server/db/dbcrashpoint.h"
#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbreplay.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfixup.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/errorlog.h"
#include "support/iofault.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/runcommand.h"
#include "support/strdict.h"
#include "support/tunable.h"

const char kRestoredPositionMark[] = "restored.position";
const char kReplicaPositionCounter[] = "replicaPosition";

namespace {

// Header types the modes write into the journal.
enum {
  kHeaderCheckpointEnd = 3,
  kHeaderUnicode = 9,
  kHeaderFixup = 10,
  kHeaderRestore = 11,
};

// Server event types of the maintenance modes.
constexpr int kEventJournalMode = 1;
constexpr int kEventDatabaseMode = 2;

constexpr int kDefaultBatch = 5000;

const char kJournalCounter[] = "journal";
const char kUnicodeCounter[] = "unicode";
const char kUpgradeCounter[] = "upgrade";
const char kLastCheckpointCounter[] = "lastCheckpointAction";

int Flag(Options& opts, char c) { return opts[c] != nullptr; }

int Number(Options& opts, char c, int fallback) {
  StrPtr* v = opts[c];
  return v ? v->Atoi() : fallback;
}

void LogEvent(DmServer* server, int type, char letter, const StrPtr& option) {
  if (!server) return;
  StrBuf text;
  text << StrRef(&letter, 1) << option;
  DmEventLoggable event(type, text);
  server->LogEvent(event);
}

void WriteHeader(DmContext* dm, int type, int i1, const StrPtr& s1, Error* e) {
  DbJournalHeader h;
  h.type = type;
  h.i1 = i1;
  h.s1 = s1;
  dm->Journal()->PutHeader(&h, e);
}

bool RestoresWholeTables(const char* file);

// The mark of where a restored journal ends: a rotated one (its end
// header last; the counter it holds names the journal after it) marks the
// end of its own number, the live one the end of the counter's journal.
void JournalEndMark(DmContext* dm, const char* file, StrBuf& mark) {
  mark.Clear();
  const StrRef name(file);
  if (DbIsGzipFile(name) || RestoresWholeTables(file)) return;
  Error e;
  int journal = dm->GetCounterInt(StrRef(kJournalCounter), 0, &e);
  if (DbJournalEndsWithHeader(name, kHeaderCheckpointEnd)) --journal;
  if (e.Test() || journal < 0 || !DbMarkOfJournalEnd(name, journal, mark, &e)) mark.Clear();
}

// The journal that records a restore (-s) gets its header before each
// file; a checkpoint's end header restored sets "lastCheckpointAction".
// Before the first file changes a table, kRestoredPositionMark stands.
class RestoreSteps : public DbRestoreSteps {
 public:
  RestoreSteps(DmContext* d, bool record) : dm(d), recording(record) {}
  void Before(const char* file, int flags, Error* e) override {
    if (!marked) {
      std::unique_ptr<FileSys> f(FileSys::Create(FileBinary | FileModSync));
      f->Set(StrRef(kRestoredPositionMark));
      f->Open(OpenWrite, e);
      f->Close(e);
      if (e->Test()) return;
      marked = true;
    }
    if (recording) WriteHeader(dm, kHeaderRestore, flags, StrRef(file), e);
  }
  void After(const char* file, Error* e) override {
    if (dm->Tables()->RestoredTime()) SetLastCheckpointAction(dm, "restored", e);
    if (e->Test() || !dm->Tables()->RestoredStart()) return;
    // The mark of the history the restored tables end: a checkpoint's
    // header, or the end of the journal replayed last; none for a
    // checkpoint of an earlier build, a dump or a compressed journal.
    StrBuf text;
    if (dm->Tables()->RestoredStart() == 1) text = dm->Tables()->RestoredMark();
    else JournalEndMark(dm, file, text);
    if (text.Length()) text << "\n";
    std::unique_ptr<FileSys> f(FileSys::Create(FileBinary | FileModSync));
    f->Set(StrRef(kRestoredPositionMark));
    f->Open(OpenWrite, e);
    if (!e->Test() && text.Length()) f->Write(text.Text(), text.Length(), e);
    f->Close(e);
  }

 private:
  DmContext* dm;
  bool recording;
  bool marked = false;
};

// A word of a shell command, quoted when the shell would split or expand it.
void ShellWord(StrBuf& out, const char* word) {
  bool plain = *word != 0;
  for (const char* p = word; *p && plain; ++p)
    plain = std::isalnum(static_cast<unsigned char>(*p)) || std::strchr("/._-+=:,@%", *p);
  out << " ";
  if (plain) {
    out << word;
    return;
  }
  out << "'";
  for (const char* p = word; *p; ++p) {
    if (*p == '\'') out << "'\\''";
    else out.Extend(*p);
  }
  out << "'";
}

// The command line that runs the same restore again, from the root.
void RestoreCommand(Options& opts, char second, const StrPtr* journal, int argc,
                    const char* const* argv, StrBuf& out) {
  char cwd[4096];
  out = "qxd -r";
  ShellWord(out, getcwd(cwd, sizeof cwd) ? cwd : ".");
  if (Flag(opts, 's') && journal) {
    out << " -J";
    ShellWord(out, journal->Text());
  }
  out << (second == 'c' ? " -jrc" : " -jr");
  for (char c : {'z', 'f', 'F', 'm', 's'})
    if (Flag(opts, c)) out << " -" << StrRef(&c, 1);
  if (StrPtr* b = opts['b']) out << " -b " << b->Atoi();
  for (int i = 0; i < argc; ++i) ShellWord(out, argv[i]);
}

// The command line of a table repair, from the root.
void RepairCommand(const char* table, StrBuf& out) {
  char cwd[4096];
  out = "qxd -r";
  ShellWord(out, getcwd(cwd, sizeof cwd) ? cwd : ".");
  out << " -xr";
  if (table) ShellWord(out, table);
}

DbRestoreOptions RestoreOptions(Options& opts, char second, const StrPtr* journal, int argc,
                                const char* const* argv) {
  DbRestoreOptions o;
  o.flags = second == 'c' ? DbReplayXact : DbReplayLockAll;
  if (Flag(opts, 'f')) o.flags |= DbReplayForce;
  o.batchSize = Number(opts, 'b', kDefaultBatch);
  o.gz = Flag(opts, 'z');
  o.quiet = Flag(opts, 'q');
  // A damaged or cut checkpoint is refused before anything is restored.
  o.unchecked = Flag(opts, 'F');
  RestoreCommand(opts, second, journal, argc, argv, o.command);
  return o;
}

// A restore under a live server, or of whole tables over tables there
// already, leaves them a mix of both histories.
const ErrorId kRestoreServed = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "A server runs on this root (%holder% holds its journal): a restore under it would leave "
    "its tables a mix of both. Nothing was restored. Stop the server, move the db.* files "
    "aside and run the restore again."};
const ErrorId kRestoreRestoring = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "Another restore runs on this root (%holder% holds its journal): a second under it would "
    "leave its tables a mix of both. Nothing was restored. Let that restore end, then run this "
    "one again if it is still wanted."};
const ErrorId kRestoreOverTables = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "%file% restores whole tables, but the root holds tables already (%table%): they would be "
    "left a mix of both. Nothing was restored. Stop the server, move the db.* files aside and "
    "run the restore again."};
const ErrorId kHoldLeftOut = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "%file% is the server's hold on its journal, not a journal: it was left out."};

// How a restore's hold on the journal begins its holder's line.
const char kRestoreHolder[] = "restore into ";

// Takes of a hold that meet its file removed by the one that let it go.
constexpr int kHoldTries = 8;

// A path as the hold compares it: its real one where it stands.
std::string RealPathOf(const char* file) {
  char* real = realpath(file, nullptr);
  std::string out(real ? real : file);
  free(real);
  return out;
}

// Whether the file's first record starts a checkpoint, or a dump of whole
// tables ("-jd": a journal start header whose second number is its scan).
bool RestoresWholeTables(const char* file) {
  const StrRef name(file);
  DbJournalFile f(name, DbIsGzipFile(name) ? FileGzip : FileText);
  Error e;
  f.Open(OpenRead, &e);
  int op = 0;
  DbJournalHeader h;
  bool found = false;
  if (!e.Test()) {
    f.BeginGet(&e);
    found = f.GetOp(&op, &e) && op == DbJnlNx && f.GetHeader(&h, &e);
    f.EndGet(&e);
  }
  Error ce;
  f.Close(&ce);
  return found && !e.Test() && (h.type == 0 || (h.type == 2 && (h.i2 == 1 || h.i2 == 2)));
}

// A restore runs into a root no server serves, and whole tables only into
// a root without tables (or one a cut restore of the same files left,
// which its mark lets finish). It holds the journal as a server's start
// does, from before its first look until it ends (hold, let go by the
// caller), so that a server started meanwhile is refused, not let write
// into the tables it makes. The hold of the journal, or of one named among
// the files (a glob of journal.*), is left out.
bool RestoreMayRun(const StrPtr* journal, const StrPtr& root, int& argc, const char** argv,
                   DmHeld* hold, Error* e) {
  const StrBuf ownHold = DmJournalHoldPath(journal ? *journal : StrRef(""));
  std::set<std::string> holds;
  holds.insert(ownHold.Text());
  for (int i = 0; i < argc; ++i) holds.insert(DmJournalHoldPath(StrRef(argv[i])).Text());
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (holds.count(RealPathOf(argv[i]))) {
      Error note;
      note.Set(kHoldLeftOut) << argv[i];
      AssertLog.Report(&note);
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  {
    StrBuf me, holder;
    me << kRestoreHolder << root << " (process " << static_cast<int>(getpid()) << ")";
    hold->path = ownHold;
    hold->fd = DmHoldFile(hold->path, me, holder, e, &hold->made);
    if (hold->fd < 0) {
      if (!e->Test())
        e->Set(DmHeldByRestore(holder) ? kRestoreRestoring : kRestoreServed)
            << (holder.Length() ? holder.Text() : "a process");
      return false;
    }
  }
  DbHoldPoint("restore-held");
  // A cut restore of the same files finishes; a repair's mark is refused
  // by the restore itself, with its own cure.
  std::string text;
  bool held = false;
  if (DbMarkFile::Read(kRestoreMark, &text, &held) || DbMarkFile::Read(kRepairMark, &text, &held))
    return true;
  for (int i = 0; i < argc; ++i) {
    if (!RestoresWholeTables(argv[i])) continue;
    for (const DbTableInfo* t = DmtTableList(); t->name; ++t) {
      struct stat st;
      if (stat(t->name, &st) == 0 && st.st_size > 0) {
        e->Set(kRestoreOverTables) << argv[i] << t->name;
        return false;
      }
    }
  }
  return true;
}

const ErrorId kCheckFoundFaults = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "The tables disagree: %count% repair(s) were written to %file%, none applied: replay that "
    "file with -jr to mend them, or restore from the last checkpoint and the journal."};

// restore: begun, or null without files.
void Restore(DmContext* dm, DbRestore* restore, Options& opts, Error* e) {
  if (!restore) {
    e->Set(MsgServer::NoCkptName);
    return;
  }
  RestoreSteps steps(dm, Flag(opts, 's') && dm->Journal());
  restore->Run(dm->Tables(), &steps, e);
}

// When the number could not be given back either (the journal is full).
const ErrorId kNumberKept = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "No checkpoint was made and the journal was not rotated; the journal counter stays at "
    "%counter%, and the next checkpoint takes the number after it."};

// A backup is never replaced.
const ErrorId kBackupInTheWay = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "%file% already exists: a backup is never written over. No checkpoint was made and the "
    "journal was not rotated. Move the file aside (keep it with your backups) and run the "
    "command again."};
const ErrorId kNumberedPast = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "The journal counter (%counter%) is behind the checkpoints and journals on disk: this one "
    "takes the number %number%, past them, so that none is written over."};

// The failure came after the rotation, which stands: the mode failed,
// and says what stands. A replica following its master's rotation goes on
// as it did (its pull would rotate again after a failure).
const char kRotatedAnywayText[] =
    "The journal was rotated, but what follows the rotation failed (%reason%): the new journal "
    "may lack its first records, which a restore does without.";
const ErrorId kRotatedAnyway = {ErrorCode(E_FAILED, 1, GenericNone, 0, 0), kRotatedAnywayText};
const ErrorId kRotatedAnywayReplica = {ErrorCode(E_INFO, 1, GenericNone, 0, 0), kRotatedAnywayText};

// The checkpoint and its rotation stand; the counter that names it does not.
const ErrorId kActionNotSet = {
    ErrorCode(E_WARN, 1, GenericNone, 0, 0),
    "The checkpoint and the journal's rotation stand, but the counter lastCheckpointAction "
    "could not be set (%reason%): where the journal took it, the table is completed from the "
    "journal at its next use; otherwise it still names the checkpoint before."};

// The revision table's indexes name revisions it does not hold: rows of
// it were lost.
const ErrorId kRevIndexFaults = {
    ErrorCode(E_FAILED, 1, GenericFault, 0, 0),
    "db.rev and its indexes disagree on %count% rows: rows of the revision tables were lost or "
    "damaged. Restore the tables from the last checkpoint and the journal (qxd -jr) into a new "
    "server root, or into this one once its db.* files are moved aside."};

// A commit left in db.redo is in some tables and not yet in others until
// the next start (or writer) completes it: comparing them then would take
// its missing half for lost rows.
const ErrorId kRevIndexesAwaitRedo = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "db.redo holds a commit that a stopped process did not finish, which the server's next start "
    "completes: db.rev and its indexes were not compared. Validate again once it has started."};

// The cross-table check mends one table from another: over a commit that
// is in some of them and not yet in others it would take the missing half
// for rows to mend.
const ErrorId kCheckAwaitsRedo = {
    ErrorCode(E_FAILED, 1, GenericNone, 0, 0),
    "db.redo holds a commit that a stopped process did not finish, which the server's next start "
    "completes: the tables were not checked, and nothing was mended. Check again once it has "
    "started."};

// What a checkpoint or rotation that a process left on its way became,
// once settled.
const ErrorId kSettledFinished = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "%ckpWhat% stopped before the journal was rotated, and the journal ends where it stopped: "
    "the rotation is made now (%ckpJournal% to %ckpRotated%)."};
const ErrorId kSettledRetired = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "%ckpWhat% stopped before the journal was rotated, and the journal went on past where it "
    "stopped: what it made is removed and the journal counter given back to %ckpNumber%, so the "
    "next checkpoint takes the number after it. The journal still holds every change since the "
    "checkpoint before."};
const ErrorId kSettledRetiredKept = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "%ckpWhat% stopped before the journal was rotated, and the journal went on past where it "
    "stopped: what it made is removed; the journal counter stays at %ckpNumber%."};
const ErrorId kSettledRotated = {
    ErrorCode(E_INFO, 1, GenericNone, 0, 0),
    "%ckpWhat% stopped after the journal was rotated to %ckpRotated%: its last steps are done "
    "now."};

// What failed after the rotation, told beside the checkpoint that stands.
void RotatedAnyway(Error* e, int keepCounter) {
  StrBuf reason;
  DbTables::FmtReason(*e, &reason);
  e->Clear();
  e->Set(keepCounter ? kRotatedAnywayReplica : kRotatedAnyway) << reason;
}

bool Exists(const StrPtr& path) {
  struct stat st;
  return stat(path.Text(), &st) == 0;
}

bool RotationMade(const DbRotationRecord& r) {
  return Exists(r.rotated) || (r.gzJournal && Exists(DbWithoutGz(r.rotated)));
}

// "The checkpoint checkpoint.2" or "A journal rotation", for the notes.
StrBuf What(const DbRotationRecord& r) {
  StrBuf what;
  if (r.checkpoint) what << "The checkpoint " << r.checkpointName;
  else what << "A journal rotation";
  return what;
}

// A checkpoint or rotation whose journal was not rotated leaves nothing
// done: its number is given back (the next one takes it) unless the
// counter is not its own to give (a replica's, or without a journal), and
// its files, if made, are removed: never one to restore from, whatever the
// counter. Without a rotation the journal still holds every change since
// the last checkpoint. undo gets what could not be undone.
void Retire(DmContext* dm, const DbRotationRecord& r, int counter, Error* undo) {
  StrRef name(kJournalCounter);
  if (!r.keepCounter && counter == r.number) {
    dm->SetCounterInt(name, r.number - 1, 1, 0, undo);
    if (!undo->Test()) dm->Flush(undo);
  }
}

// The last steps of a rotation: the journal counter into the new journal,
// the server's logs rotated, and a checkpoint's counter set.
void AfterRotation(DmContext* dm, DmServer* server, const DbRotationRecord& r, Error* e) {
  if (dm->Journal()) {
    dm->JournalCounter(StrRef(kJournalCounter), e);
    if (!e->Test()) dm->Flush(e);
    if (!e->Test() && server) server->RotateLogs(nullptr, e);
  }
  if (!e->Test() && r.checkpoint && !r.keepCounter) {
    SetLastCheckpointAction(dm, "completed", e);
    if (!e->Test()) dm->Flush(e);
  }
}

// Whether the record's checkpoint is whole, its digest written when its
// process stopped before it.
bool CheckpointWhole(const DbRotationRecord& r) {
  const int gz = DbWithoutGz(r.checkpointName).Length() != r.checkpointName.Length();
  Error ce;
  if (!Exists(r.checkpointName) || !DbCheckRestoreFile(r.checkpointName, gz, &ce)) return false;
  if (Exists(r.digestName)) return true;
  return DbWriteDigestOf(r.checkpointName, gz, &ce);
}

// The one place that settles a record of a checkpoint or rotation that did
// not end: its own process after a failure (dead false), or whoever finds
// it left by a process that stopped: a start, or the next checkpoint.
// Only for a stopped one is the rotation made now, when the checkpoint is
// whole and nothing followed it in the journal; otherwise what it made is
// retired. note gets what a stopped one became. Requires: every table
// read-locked and db.counters write-locked.
void Settle(DmContext* dm, DmServer* server, const StrPtr& root, const DbRotationRecord& r,
            bool dead, Error* note, Error* e) {
  if (RotationMade(r)) {
    if (!dead) {
      RotatedAnyway(e, r.keepCounter);
      return;
    }
    const StrBuf plain = DbWithoutGz(r.rotated);
    if (r.gzJournal && Exists(plain)) {
      Error ze;
      DbCompressRotated(plain, r.rotated, &ze);
      if (ze.Test()) AssertLog.Report(&ze);
    }
    AfterRotation(dm, server, r, e);
    if (!e->Test()) note->Set(kSettledRotated) << What(r) << r.rotated;
    return;
  }
  Error undo;
  // A counter the table could not take is still the journal's: kept.
  int counter = 0;
  if (dm->Tables()->WriteBackFailed()) undo.Set(kNumberKept) << r.number;
  else counter = dm->GetCounterInt(StrRef(kJournalCounter), 0, &undo);
  const bool own = r.keepCounter || counter == r.number;
  // Without a journal there is nothing to rotate: a whole checkpoint is done.
  const bool rotates = r.journal.Length() != 0;
  if (dead && own && !undo.Test() &&
      (!rotates || (dm->Journal() && DbJournalEndsWithHeader(r.journal, 3))) &&
      (!r.checkpoint || CheckpointWhole(r))) {
    DbCheckpointOptions o;
    o.gzJournal = r.gzJournal;
    o.quiet = 1;
    o.headerFlags = JournalHeaderFlags(dm, e);
    Error told;
    if (rotates && !e->Test()) DbRotateJournal(dm->Tables(), root, r.journal, r.rotated, o, e, &told);
    if (told.Test()) AssertLog.Report(&told);
    if (!e->Test()) AfterRotation(dm, server, r, e);
    if (!e->Test() && rotates) note->Set(kSettledFinished) << What(r) << r.journal << r.rotated;
    return;
  }
  if (!undo.Test()) Retire(dm, r, counter, &undo);
  // Never a checkpoint to restore from, whatever became of the number.
  if (r.checkpoint) {
    IoUnlink(r.checkpointName.Text());
    IoUnlink(r.digestName.Text());
  }
  if (!dead) {
    if (!undo.Test()) DbTables::NothingDone(e);
    else if (!r.keepCounter) e->Set(kNumberKept) << r.number;
    return;
  }
  if (undo.Test()) {
    *e = undo;
    return;
  }
  StrBuf number;
  number << (r.keepCounter || !own ? counter : r.number - 1);
  note->Set(r.keepCounter ? kSettledRetiredKept : kSettledRetired) << What(r) << number;
}

// A note of the settling to the log, and to the terminal too when the log
// is a file: an administrator starting the server sees it at once.
void Tell(Error& note) {
  AssertLog.Report(&note);
  if (AssertLog.GetLogType() == ErrorLog::LogToStderr) return;
  StrBuf text;
  note.Fmt(text);
  std::fputs(text.Text(), stderr);
  if (!text.Length() || text.End()[-1] != '\n') std::fputs("\n", stderr);
  std::fflush(stderr);
}

// A record a process that stopped left, settled. Requires: the locks of
// Settle.
void SettleLeft(DmContext* dm, DmServer* server, const StrPtr& root, Error* e) {
  DbMarkFile left(kRotationRecord);
  std::string text;
  bool held = false;
  if (!left.Take(&text, &held, e) || held || e->Test()) return;
  DbRotationRecord r;
  Error note;
  // One cut short was never whole: nothing was done after it.
  if (r.Parse(text)) Settle(dm, server, root, r, true, &note, e);
  if (e->Test()) return;
  left.Remove(e);
  if (note.GetSeverity() != E_EMPTY) Tell(note);
}

void Checkpoint(DmContext* dm, DmServer* server, DbQuery& q, Options& opts, char c,
                const StrPtr* journal, const StrPtr& root, int argc, const char* const* argv,
                Error* e, int keepCounter, int prefixFromClient, const DbSay& say) {
  StrBuf prefix;
  if (argc) prefix = argv[0];
  else if (server) prefix = server->JournalPrefix();
  StrBuf configured;
  if (server) configured = server->JournalPrefix();
  if (argc && prefixFromClient && !DbCheckJournalPrefix(prefix, root, configured, e)) return;

  if (!q.LockAllTables(1, e)) {
    // Nothing was counted, written or rotated yet.
    DbTables::NothingDone(e);
    return;
  }
  // One left on its way first: what it made decides this one's number.
  SettleLeft(dm, server, root, e);
  if (e->Test()) return;
  StrRef name(kJournalCounter);
  const int current = dm->GetCounterInt(name, 0, e);
  if (e->Test()) return;

  DbCheckpointOptions o;
  o.gzJournal = Flag(opts, 'z');
  o.gzCheckpoint = Flag(opts, 'z') || Flag(opts, 'Z');
  o.quiet = Flag(opts, 'q');
  o.checkpoint = c == 'c';
  o.say = say;
  o.headerFlags = JournalHeaderFlags(dm, e);
  if (e->Test()) return;
  // The history the checkpoint ends: a master's own journal; a replica's
  // is where its tables stand in its master's, at the end of the journal
  // before the one its counter names.
  o.markJournal = !keepCounter;
  if (keepCounter) {
    StrBuf at;
    Error ignored;
    dm->GetCounter(StrRef(kReplicaPositionCounter), at, 0, &ignored);
    const char* blank = strchr(at.Text(), ' ');
    if (blank && std::atoi(blank + 1) == current - 1) o.historyMark = blank + 1;
  }
  StrBuf journalPath;
  if (journal) journalPath = *journal;

  // Recorded whole before the counter moves: whoever finds it left knows
  // the number taken and every file made.
  DbRotationRecord r;
  // A counter gone back (an in-place restore of an older checkpoint)
  // numbers past every backup on disk: none is ever written over. A
  // replica's number is its master's: a file in its way is refused.
  r.number = keepCounter ? current : DbFirstFreeCheckpoint(prefix, journalPath, current + 1);
  r.keepCounter = keepCounter || !dm->Journal();
  r.checkpoint = o.checkpoint;
  r.gzJournal = o.gzJournal;
  DbCheckpointNames names;
  DbCheckpointFileNames(prefix, r.number, o.gzJournal, o.gzCheckpoint, &names);
  r.checkpointName = names.checkpoint;
  r.digestName = names.digest;
  r.rotated = names.journal;
  r.journal = journalPath;
  for (const StrBuf* f : {&names.checkpoint, &names.digest, &names.journal}) {
    const bool made = f == &names.journal || o.checkpoint;
    if (made && (Exists(*f) || Exists(DbWithoutGz(*f)))) {
      e->Set(kBackupInTheWay) << *f;
      return;
    }
  }
  if (!keepCounter && r.number != current + 1) {
    Error past;
    past.Set(kNumberedPast) << current << r.number;
    Tell(past);
  }
  DbMarkFile record(kRotationRecord);
  if (!record.Make(r.Text(), e) || e->Test()) {
    Error ignored;
    record.Remove(&ignored);
    DbTables::NothingDone(e);
    return;
  }

  Error told, note, removed;
  if (!keepCounter) dm->SetCounterInt(name, r.number, 1, 0, e);
  if (!e->Test()) DbCheckpointFiles(dm->Tables(), root, journalPath, prefix, r.number, o, e, &told);
  if (e->Test()) {
    Settle(dm, server, root, r, false, &note, e);
    record.Remove(&removed);
    return;
  }
  if (dm->Journal()) {
    dm->JournalCounter(name, e);
    if (!e->Test()) dm->Flush(e);
    if (!e->Test() && server) server->RotateLogs(nullptr, e);
    if (e->Test()) {
      RotatedAnyway(e, keepCounter);
      record.Remove(&removed);
      return;
    }
  }
  if (c == 'c' && !keepCounter) {
    // Written now, under the locks, so that its failure is told: the
    // table and the journal then hold it both, or neither.
    SetLastCheckpointAction(dm, "completed", e);
    if (!e->Test()) dm->Flush(e);
    if (e->Test()) {
      StrBuf reason;
      DbTables::FmtReason(*e, &reason);
      e->Clear();
      if (!told.Test()) told.Set(kActionNotSet) << reason;
    }
  }
  // The work stands: a record left is settled again at the next start,
  // which finds the rotation made. One before whose mode change failed is
  // made read-only now, this one with it.
  DbSealRotated(prefix, journalPath);
  record.Remove(&removed);
  if (removed.Test()) AssertLog.Report(&removed);
  if (told.Test()) *e = told;
}

}  // namespace

int DmHoldFile(const StrPtr& path, const StrPtr& holder, StrBuf& heldBy, Error* e, bool* made) {
  heldBy.Clear();
  // A holder that made the file may remove it as it lets go (DmHeld): one
  // taken at a name it no longer stands at is let go and taken again.
  for (int tries = 0;; ++tries) {
    bool created = true;
    int fd = IoOpen(path.Text(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = IoOpen(path.Text(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
      if (errno == ENOENT && tries < kHoldTries) continue;
      e->Sys("open", path.Text());
      return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat held, named;
      if (fstat(fd, &held) != 0 || stat(path.Text(), &named) != 0 || held.st_ino != named.st_ino ||
          held.st_dev != named.st_dev) {
        close(fd);
        if (tries < kHoldTries) continue;
        errno = ESTALE;
        e->Sys("flock", path.Text());
        return -1;
      }
      StrBuf line(holder);
      line << "\n";
      if (IoFtruncate(fd, 0, path.Text()) != 0 ||
          IoPwrite(fd, line.Text(), line.Length(), 0, path.Text()) != line.Length()) {
        e->Sys("write", path.Text());
        close(fd);
        return -1;
      }
      if (made) *made = created;
      return fd;
    }
    char text[4096];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    text[n > 0 ? n : 0] = 0;
    if (char* nl = strchr(text, '\n')) *nl = 0;
    heldBy = text;
    return -1;
  }
}

bool DmHeldByRestore(const StrPtr& heldBy) {
  return !std::strncmp(heldBy.Text(), kRestoreHolder, sizeof kRestoreHolder - 1);
}

DmHeld::~DmHeld() {
  if (fd >= 0) close(fd);
}

void DmHeld::Drop() {
  if (fd < 0) return;
  if (made) IoUnlink(path.Text());
  close(fd);
  fd = -1;
}

StrBuf DmJournalHoldPath(const StrPtr& journal) {
  // Relative to the working folder, which is the root.
  const StrRef name = journal.Length() ? StrRef(journal.Text(), journal.Length()) : StrRef("journal");
  StrBuf path;
  if (char* real = realpath(name.Text(), nullptr)) {
    path = real;
    free(real);
  } else {
    path = name;
  }
  path << ".lock";
  return path;
}

void SettleCheckpoint(const StrPtr* journal, DmServer* server, const StrPtr& root, Error* e) {
  std::string text;
  bool held = false;
  if (!DbMarkFile::Read(kRotationRecord, &text, &held)) return;
  DmContext dm(DmtTableList());
  if (journal) {
    dm.Tables()->SetJournalPath(*journal);
    dm.OpenJournal(journal, e);
    if (e->Test()) return;
  }
  dm.Tables()->WriteWhileHalted();
  DbQuery q(dm.Tables());
  q.GetDb(kDmtTabCounters, 2);
  if (!q.LockAllTables(1, e)) return;
  SettleLeft(&dm, server, root, e);
}

int JournalHeaderFlags(DmContext* dm, Error* e) {
  int unicode = dm->GetCounterInt(StrRef(kUnicodeCounter), 0, e);
  return DbJournalHeaderFlags(unicode);
}

void WriteDigestFile(MD5& digest, const StrPtr& name, int quiet) {
  DbWriteDigestFile(digest, name, quiet);
}

void SetLastCheckpointAction(DmContext* dm, const char* action, Error* e) {
  bool restored = !std::strcmp(action, "restored");
  long long t = restored ? dm->Tables()->RestoredTime() : DateTime::Now();
  DateTime when(t);
  char date[DateTimeBufSize], zone[DateTimeBufSize];
  when.Fmt(date);
  when.FmtTz(zone);
  StrBuf value;
  value << static_cast<int>(t) << " (" << date << " " << zone << ") checkpoint " << action;
  dm->SetCounter(StrRef(kLastCheckpointCounter), value, 1, 0, e);
}

void ReportNewDatabase(DmContext* dm, const StrPtr& root, ErrorLog* log, Error* e) {
  int level = dm->GetCounterInt(StrRef(kUpgradeCounter), 0, e);
  if (level || e->Test()) return;
  Error notice;
  notice.Set(MsgServer::CreatingDb) << root;
  StrBuf text;
  notice.Fmt(text, Error::FmtNewline);
  if (log) log->Report(&notice);
  std::fputs(text.Text(), stdout);
  std::fflush(stdout);
}

void LoadMessageFormats(DmContext* dm, DmrMessage& row, StrDict* out, const Error& msgs,
                        Error* e) {
  DbQuery q(dm->Tables());
  DbTable* messages = q.GetDb(kDmtTabMessage, 1);
  if (!q.LockAll(e)) return;
  for (int i = 0; i < msgs.GetErrorCount(); ++i) {
    const ErrorId* id = msgs.GetId(i);
    if (!id) continue;
    row.MSid = id->UniqueCode();
    if (!messages->Get(reinterpret_cast<char*>(&row), e)) {
      if (e->Test()) return;
      continue;
    }
    out->SetVar("lfmt", i, row.MSmsg);
  }
}

void JournalMaintenance(const StrPtr* journal, DmServer* server, const StrPtr& option,
                        Options& opts, const StrPtr& root, int argc, const char* const* argv,
                        Error* e, int keepCounter, int prefixFromClient, const DbSay& say) {
  DmContext dm(DmtTableList());
  // A damaged table's cure names the journal only where there is one.
  if (journal) dm.Tables()->SetJournalPath(*journal);
  DbQuery q(dm.Tables());
  // A checkpoint or a restore is what a stop of writes asks for.
  dm.Tables()->WriteWhileHalted();
  if (Flag(opts, 'z') && Flag(opts, 'Z')) {
    e->Set(MsgServer::ZFlagsConflict);
    return;
  }
  dm.Tables()->ResetTrack();
  char c = option.Length() ? option.Text()[0] : 0;
  char second = option.Length() > 1 ? option.Text()[1] : 0;
  // Tables a restore left part-done are written or read by nothing but
  // the restore that finishes them.
  if (c != 'r' && DbRestoreUnfinished(e)) return;
  LogEvent(server, kEventJournalMode, 'j', option);
  // A restore marks the root before anything makes a table (the counters
  // read below), so that one cut before its first row is not served.
  std::unique_ptr<DbRestore> restore;
  std::vector<const char*> files(argv, argv + argc);
  DmHeld journalHold;
  if (c == 'r' && argc) {
    // One refused before it made anything leaves the root as it found it.
    if (!RestoreMayRun(journal, root, argc, files.data(), &journalHold, e)) {
      journalHold.Drop();
      return;
    }
    argv = files.data();
  }
  if (c == 'r' && argc) {
    restore.reset(new DbRestore(argc, argv, RestoreOptions(opts, second, journal, argc, argv)));
    if (!restore->Begin(e)) {
      std::string text;
      bool held = false;
      if (!DbMarkFile::Read(kRestoreMark, &text, &held)) journalHold.Drop();
      return;
    }
  }

  switch (c) {
    case 'd':
      dm.Tables()->SetNoCreate();
      break;
    case 'c':
    case 'j':
      dm.OpenJournal(journal, e);
      if (e->Test()) {
        DbTables::NothingDone(e);
        return;
      }
      q.GetDb(kDmtTabCounters, 2);
      [[fallthrough]];
    case 'r':
      if (c == 'r' && Flag(opts, 's') && journal) {
        dm.OpenJournal(journal, e);
        if (e->Test()) return;
      }
      if (!Flag(opts, 'q')) ReportNewDatabase(&dm, root, nullptr, e);
      if (e->Test()) return;
      break;
    default:
      e->Set(MsgServer::BadJnlFlag);
      return;
  }

  const char* mode = "";
  if (c == 'd') {
    mode = "checkpoint dump";
    if (!argc) {
      e->Set(MsgServer::NoDumpName);
      return;
    }
    if (!q.LockAllTables(1, e)) return;
    DbCheckpointOptions o;
    o.gzCheckpoint = Flag(opts, 'z');
    o.quiet = Flag(opts, 'q');
    o.headerFlags = JournalHeaderFlags(&dm, e);
    if (e->Test()) return;
    int level = opts['p'] ? Number(opts, 'p', 0) : -1;
    DbDumpFile(dm.Tables(), StrRef(argv[0]), root, level, second == 's' ? 1 : 0,
               argc >= 2 ? argv[1] : nullptr, o, e);
  } else if (c == 'r') {
    mode = "journal replay";
    Restore(&dm, restore.get(), opts, e);
  } else {
    mode = c == 'c' ? "checkpoint" : "journal rotation";
    Checkpoint(&dm, server, q, opts, c, journal, root, argc, argv, e, keepCounter,
               prefixFromClient, say);
  }
  if (e->Test()) return;

  int level = qxtunable.Get(DT_TRACK);
  if (level > 0 && dm.Tables()->TrackOver(level)) {
    StrBuf report;
    dm.Tables()->TrackReport(level, &report);
    Error track;
    track.Set(MsgServer::TrackCommand) << mode << report;
    AssertLog.Report(&track);
  }
}

namespace {

// The depot type of a path by the depot rows: the last depot whose tree
// holds it.
class DepotTypes {
 public:
  DepotTypes(DmContext* dm, Error* e) {
    DbArray* depots = dm->GetAllDepots(e);
    if (!depots) return;
    for (int i = 0; i < depots->Count(); ++i) {
      const DmrDepot* d = reinterpret_cast<const DmrDepot*>(depots->Get(i));
      StrBuf tree;
      tree << "//" << d->DPname << "/...";
      map.Insert(tree, tree, MapFlagMap);
      types.push_back(d->DPtype);
    }
    delete depots;
  }
  int TypeOf(const StrPtr& path) {
    MapItem* m = map.Check(LHS, path);
    return m ? types[m->slot] : 0;
  }

 private:
  MapTable map;
  std::vector<int> types;
};

void ServerIdMode(DmServer* server, int argc, const char* const* argv, Error* e) {
  if (!server) return;
  if (argc) {
    if (argc != 1 || !*argv[0]) {
      e->Set(MsgServer::ExtraIDUsage);
      return;
    }
    if (server->ServerId().Length()) {
      e->Set(MsgServer::ServerIDAlreadySet) << server->ServerId();
      return;
    }
    server->WriteServerId(StrRef(argv[0]), e);
    if (!e->Test()) e->Set(MsgServer::ServerID) << argv[0];
    return;
  }
  if (!server->ServerId().Length())
    e->Set(MsgServer::NoServerID);
  else
    e->Set(MsgServer::ServerID) << server->ServerId();
}

void Fixup(DmContext* dm, int argc, const char* const* argv, Error* e) {
  if (!argc) {
    e->Set(MsgServer::BadJnlFlag);
    return;
  }
  static const struct {
    const char* number;
    void (*fix)(DbTables*, int, const char* const*, Error*);
  } kFixups[] = {
      {"18362", DmFixAuthTriggers}, {"12904", DmFixClientSlashes}, {"4164", DmFixLazyCopies},
      {"3104", DmFixReverseIntegs}, {"925", DmFixLockRows},
  };
  bool known = !std::strcmp(argv[0], "857");
  for (const auto& f : kFixups) known = known || !std::strcmp(argv[0], f.number);
  if (!known) {
    e->Set(MsgServer::BadJnlFlag);
    return;
  }
  if (dm->Journal()) {
    WriteHeader(dm, kHeaderFixup, 0, StrRef(argv[0]), e);
    if (e->Test()) return;
  }
  if (!std::strcmp(argv[0], "857")) {
    DmFixTinyDump(argc, argv, e);
    return;
  }
  for (const auto& f : kFixups)
    if (!std::strcmp(argv[0], f.number)) f.fix(dm->Tables(), argc, argv, e);
}

// Whether a failure at the end of one of the mode's lock sets (the
// journal's, a table's write-back), which undid its change or stopped
// writes and which no call handed out, is the mode's outcome: then in e,
// in place of what e said so far.
bool Lost(DmContext* dm, Error* e) {
  Error lost;
  if (!dm->Tables()->TakeUnreported(&lost)) return false;
  *e = lost;
  return true;
}

// tiny.db, outside the journaled tables, when the server keeps one: its
// lock first completes a write of it left part-done.
void ValidateTiny(Error* e) {
  struct stat st;
  if (stat(DbTinyTable()->name, &st) != 0) return;
  DbTableInfo info[2] = {*DbTinyTable(), {nullptr, nullptr, nullptr, 0, 0, 0, 0}};
  DbTables tiny(info);
  tiny.Validate(nullptr, 0, e);
}

// A table sound page by page may still have lost rows its indexes hold (a
// repair that dropped them): the validation of the whole root, or of one
// of these tables, checks that they agree.
void CheckRevIndexes(DmContext* dm, const char* table, Error* e) {
  if (table && std::strcmp(table, "db.rev") && std::strcmp(table, "db.revcx") &&
      std::strcmp(table, "db.revhx") && std::strcmp(table, "db.revdx"))
    return;
  if (DbAtomic::Orphaned()) {
    e->Set(kRevIndexesAwaitRedo);
    return;
  }
  DepotTypes types(dm, e);
  if (e->Test()) return;
  DmDepotTypeOf typeOf = [&types](const StrPtr& p) { return types.TypeOf(p); };
  const int faults = DmCountRevIndexFaults(dm->Tables(), typeOf, e);
  if (faults) e->Set(kRevIndexFaults) << faults;
}

}  // namespace

void DatabaseMaintenance(const StrPtr* journal, const StrPtr& option, DmServer* server,
                         Options&, const StrPtr& root, int argc, const char* const* argv,
                         Error* e) {
  if (DbRestoreUnfinished(e)) return;
  DmContext dm(DmtTableList());
  if (journal) dm.Tables()->SetJournalPath(*journal);
  char c = option.Length() ? option.Text()[0] : 0;
  if (std::strchr("Ufiu", c) && c) {
    dm.OpenJournal(journal, e);
    if (e->Test()) return;
  } else if (!c || !std::strchr("Dorvx", c)) {
    e->Set(MsgServer::BadExtraFlag);
    return;
  }
  ReportNewDatabase(&dm, root, nullptr, e);
  if (e->Test()) return;
  LogEvent(server, kEventDatabaseMode, 'x', option);

  bool unlockCounts = option.Length() > 1 && option.Text()[1] == 'U';
  const char* table = argc ? argv[0] : nullptr;
  switch (c) {
    case 'D':
      ServerIdMode(server, argc, argv, e);
      break;
    case 'U':
      if (!argc) e->Set(MsgServer::BadJnlFlag);
      for (int i = 0; i < argc && !e->Test(); ++i) dm.RunUpgradeStep(StrRef(argv[i]), e);
      break;
    case 'f':
      Fixup(&dm, argc, argv, e);
      break;
    case 'i':
      if (dm.Journal()) {
        WriteHeader(&dm, kHeaderUnicode, 0, StrRef(""), e);
        if (e->Test()) break;
      }
      DmCheckUtf8(dm.Tables(), e);
      if (e->Test()) break;
      dm.SetCounterInt(StrRef(kUnicodeCounter), 1, 1, 0, e);
      if (!e->Test() && !Lost(&dm, e)) {
        std::printf("Server switched to Unicode mode.\n");
        std::fflush(stdout);
      }
      break;
    case 'r':
      if (unlockCounts) {
        dm.Tables()->RepairUnlockCounts(table, e);
      } else {
        StrBuf command;
        RepairCommand(table, command);
        DbRepairTables(dm.Tables(), table, command, e);
      }
      break;
    case 'u':
      dm.Upgrade(0, e);
      break;
    case 'v':
      if (unlockCounts)
        dm.Tables()->CheckUnlockCounts(table, e);
      else
        dm.Tables()->Validate(table, 0, e);
      if (!unlockCounts && !e->Test() && (!table || !std::strcmp(table, DbTinyTable()->name)))
        ValidateTiny(e);
      if (!unlockCounts && !e->Test()) CheckRevIndexes(&dm, table, e);
      break;
    case 'x': {
      if (DbAtomic::Orphaned()) {
        e->Set(kCheckAwaitsRedo);
        break;
      }
      DepotTypes types(&dm, e);
      if (e->Test()) break;
      DmCheckHeader header{JournalHeaderFlags(&dm, e), StrBuf(root)};
      if (e->Test()) break;
      DmDepotTypeOf typeOf = [&types](const StrPtr& p) { return types.TypeOf(p); };
      const int repairs =
          DmCheckTables(dm.Tables(), typeOf, server ? &header : nullptr, argc, argv, e);
      // Each inconsistency is on the log; finding any is no success.
      if (repairs && !e->Test()) e->Set(kCheckFoundFaults) << repairs << kDmFixJournal;
      break;
    }
    case 'o':
      break;
  }
  // No mode tells of a change its tables did not keep.
  if (!e->Test()) Lost(&dm, e);
}

int RunLockedCommand(const StrPtr& command, Error* e) {
  if (DbRestoreUnfinished(e)) return 0;
  DmContext dm(DmtTableList());
  DbQuery q(dm.Tables());
  if (!q.LockAllTables(2, e)) return 0;
  RunArgs args(command);
  RunCommand run;
  return run.Run(args, e);
}
