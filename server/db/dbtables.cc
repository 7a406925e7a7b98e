#include "server/db/dbtables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "server/db/dbdebug.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "support/errorlog.h"
#include "support/fileio.h"
#include "support/fileiobuffer.h"
#include "support/iofault.h"
#include "support/msgdb.h"
#include "support/tracker.h"
#include "support/tunable.h"

DbTables::DbTables(DbTableInfo* d)
    : count(0),
      descriptors(d),
      slots(nullptr),
      openMode(DbTable::OpenNormal),
      restoredTime(0),
      journal(nullptr),
      blocked(0),
      jnlHooks(nullptr),
      lbrHook(nullptr),
      replay(nullptr) {
  while (d[count].name) ++count;
  slots = new Slot[count]();
}

DbTables::~DbTables() {
  ClearReplay();
  for (int i = 0; i < count; ++i) {
    if (DbDebugLevel() >= 2 && slots[i].highestCount > 0)
      DbDebugPrintf("Table %s maxdepth %d maxlocklevel %d\n", descriptors[i].name,
                    slots[i].highestCount, slots[i].highestMode);
    delete slots[i].table;
  }
  delete[] slots;
  delete[] jnlHooks;
}

int DbTables::Find(const char* name, Error* e) {
  for (int i = 0; i < count; ++i)
    if (!strcmp(descriptors[i].name, name)) return i;
  e->Set(MsgDb::TableUnknown) << name;
  return 0;
}

int DbTables::FindLive(const char* name, Error* e) {
  int i = Find(name, e);
  if (e->Test()) return 0;
  if (descriptors[i].levelObsolete) {
    e->Set(MsgDb::TableObsolete) << name;
    return 0;
  }
  return i;
}

DbTable* DbTables::Table(int i) {
  if (!slots[i].table) {
    slots[i].table = new DbTable(&descriptors[i], journal);
    slots[i].table->SetJournalPath(&journalPath);
    slots[i].heldMode = 0;
    slots[i].lockCount = 0;
  }
  return slots[i].table;
}

void DbTables::Flush(Error* e) {
  if (error.GetSeverity() > E_INFO) {
    HandOut(e);
    return;
  }
  if (!journal) return;
  // A write that fails is undone here as at the end of a lock set, and
  // the caller told what became of it.
  Error failed;
  journal->Flush(&failed);
  if (failed.Test()) {
    JournalFailed(failed);
    HandOut(e);
    return;
  }
  // The tables still held write what the journal took, so that nothing
  // journaled waits in memory past this point (a checkpoint rotates the
  // journal next). A group writes its own at its commit.
  if (groupOpen) return;
  WriteHeldTables(e, true);
}

void DbTables::WriteHeldTables(Error* e, bool whole) {
  for (int i = 0; i < count; ++i) {
    Slot& s = slots[i];
    if (s.heldMode != 2 || !s.table || !s.table->Changed()) continue;
    Error back;
    s.table->Flush(&back, whole);
    if (!back.Test()) continue;
    // The table is completed from the journal at its next lock; the caller
    // (which may rotate the journal next) stops here.
    TableWriteFailed(back, s.table);
    writeBackFailed = true;
    if (!e->Test()) *e = back;
  }
}

void DbTables::AfterStage(void* self) {
  // What fails is told beside the outcome (TableWriteFailed); the
  // transaction goes on, its caches back to their size.
  DbTables* tables = static_cast<DbTables*>(self);
  Error e;
  // Page by page, each under a record of its own: one record of all of
  // them would copy them all once more.
  tables->WriteHeldTables(&e, false);
  for (int i = 0; i < tables->count; ++i) {
    Slot& s = tables->slots[i];
    if (s.heldMode == 2 && s.table) s.table->TrimCache();
  }
}

const char DbTables::kHaltFile[] = "db.halt";

namespace {

const ErrorId kNoneTookEffect = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    // The error above it says what failed: not always the journal.
    "None of this command's changes took effect: they were undone."};

const ErrorId kWritesHalted = {
    ErrorCode(E_FATAL, 0, GenericFault, 0, 0),
    "Writes refused: a journal write failed after table changes reached the table files, so the "
    "tables may hold changes the journal lacks. Once there is space again, take a checkpoint "
    "(qxd -jc) and remove db.halt."};

const ErrorId kHaltedFor = {ErrorCode(E_FATAL, 1, GenericFault, 0, 0), "%reason%"};

// Info, not a failure: the command's work stands.
const ErrorId kTableBehind = {
    ErrorCode(E_INFO, 0, GenericNone, 0, 0),
    "The changes were made and journaled, but %table% could not be written (%reason%): its rows "
    "are put in from the journal at its next use."};

const ErrorId kUnsyncedStands = {
    ErrorCode(E_WARN, 0, GenericNone, 0, 0),
    "The changes were made and journaled, but the journal could not be synced (%reason%) and "
    "its new records could not be taken off it again: they stand, safe from a power cut only "
    "once the system has written the journal out."};

const ErrorId kMarkGone = {
    ErrorCode(E_WARN, 0, GenericNone, 0, 0),
    "%table% was marked as behind %journal%, which is no longer that file: the mark is dropped."};

const ErrorId* journalFailedCure = &kWritesHalted;

// Whether e holds the message id: by its text too, as the messages made
// here, outside the catalogue, share one code.
bool Holds(const Error& e, const ErrorId& id) {
  for (int i = 0; i < e.GetErrorCount(); ++i) {
    const ErrorId* m = e.GetId(i);
    if (m->code == id.code && (m->fmt == id.fmt || (m->fmt && id.fmt && !strcmp(m->fmt, id.fmt))))
      return true;
  }
  return false;
}

}  // namespace

void DbTables::SetHaltCure(const ErrorId* journalFailed) {
  journalFailedCure = journalFailed ? journalFailed : &kWritesHalted;
}

void DbTables::SetJournal(DbJournalFile* j) {
  if (journal) journal->SetAppendGuard(nullptr, nullptr, nullptr);
  journal = j;
  if (j && j->CanSpill())
    j->SetAppendGuard(&DbTables::BeforeAppend, &DbTables::AfterAppend, this, &DbTables::AfterStage);
}

bool DbTables::BeforeAppend(void* tables, Error* e) {
  return static_cast<DbTables*>(tables)->MarkChanged(e);
}

void DbTables::AfterAppend(void* self) {
  DbTables* tables = static_cast<DbTables*>(self);
  for (int i = 0; i < tables->count; ++i) {
    Slot& s = tables->slots[i];
    if (s.heldMode == 2 && s.table) s.table->Journaled();
  }
  Error why;
  if (!tables->journal->TakeUnsynced(&why)) return;
  StrBuf reason;
  FmtReason(why, &reason);
  Error stands;
  stands.Set(kUnsyncedStands) << reason;
  tables->Notice(stands);
}

bool DbTables::MarkChanged(Error* e) {
  bool known = false;
  uint64_t inode = 0, at = 0;
  for (int i = 0; i < count; ++i) {
    Slot& s = slots[i];
    if (s.heldMode != 2 || !s.table || !s.table->NeedsJournalMark()) continue;
    if (!known) {
      // Where this append will begin: at or before its own first byte, in
      // the file it goes to (past a torn part it cuts, or a rotation a
      // handle opened before it follows, the table would be completed from
      // the middle of a record, or from another file).
      FileIOAppend* f = dynamic_cast<FileIOAppend*>(journal->File());
      long long size = 0;
      unsigned long long ino = 0;
      if (f) {
        if (!f->NextAppendAt(&size, &ino, e)) return false;
      } else {
        struct stat st;
        size = journal->File()->GetSize();
        if (size < 0 || stat(journal->Name(), &st) < 0) {
          e->Sys("stat", journal->Name());
          return false;
        }
        ino = static_cast<unsigned long long>(st.st_ino);
      }
      inode = static_cast<uint64_t>(ino);
      at = static_cast<uint64_t>(size);
      known = true;
    }
    s.table->MarkJournal(journal->Name(), inode, at, e);
    if (e->Test()) return false;
  }
  return true;
}

bool DbTables::Complete(int i, int wanted, Error* e) {
  DbTable* t = Table(i);
  Error ignored;
  // Each pass takes what the last found; a writer that completed it
  // meanwhile leaves nothing for the next.
  for (int pass = 0; pass < 3 && t->Incomplete(); ++pass) {
    if (t->LockMode() != 2) {
      t->Lock(0, 1, e);
      if (e->Test() || t->Lock(2, 0, e)) {
        if (!e->Test()) e->Set(MsgDb::Locking) << t->Name();
        return false;
      }
    }
    std::string file;
    uint64_t inode = 0, at = 0;
    if (t->RedoPending(&file, &inode, &at) && !RedoTable(i, file, inode, at, e)) {
      t->Lock(0, 1, &ignored);
      return false;
    }
    if (wanted != 2) {
      t->Lock(0, 1, e);
      if (e->Test() || t->Lock(wanted, 0, e)) {
        if (!e->Test()) e->Set(MsgDb::Locking) << t->Name();
        return false;
      }
    }
  }
  return true;
}

bool DbTables::RedoTable(int index, const std::string& file, uint64_t inode, uint64_t at,
                         Error* e) {
  DbTable* t = Table(index);
  t->BeginRedo();
  struct stat st;
  if (stat(file.c_str(), &st) < 0 || static_cast<uint64_t>(st.st_ino) != inode ||
      static_cast<unsigned long long>(st.st_size) < at) {
    // Every table is completed before a journal is rotated (a rotation
    // locks them all): a mark into another file is one its writer's
    // clean unlock failed to end, with nothing behind it.
    Error note;
    note.Set(kMarkGone) << t->Name() << file.c_str();
    AssertLog.Report(&note);
  } else {
    DbJournalFileLimited r(StrRef(file.c_str()), FileText);
    r.Open(OpenRead, e);
    // A block a writer killed on the way (or whose failed append could
    // not be cut off) left without its end was never journaled: the next
    // append cuts it off, and none of it is put in.
    long long end = 0;
    if (!e->Test()) {
      end = FileIOAppend::WholeBlocksEnd(r.File()->GetFd(), static_cast<long long>(at),
                                         static_cast<long long>(st.st_size), &DbJournalFile::IsBlockEnd);
      if (end < 0) e->Sys("read", r.Name());
    }
    if (!e->Test()) r.SetRange(static_cast<long long>(at), end, e);
    StrBuf name;
    while (!e->Test()) {
      int op = 0;
      r.BeginGet(e);
      if (!r.GetOp(&op, e)) break;
      if (op == DbJnlNx) {
        DbJournalHeader h;
        if (!r.GetHeader(&h, e) && !e->Test()) e->Set(MsgDb::JnlBadMarker);
      } else if (op == DbJnlMx || op == DbJnlEx) {
        int writer = 0, time = 0;
        if (!r.GetMarker(&writer, &time, e) && !e->Test()) e->Set(MsgDb::JnlBadMarker);
      } else if (op == DbJnlDl) {
        DbJournalLbr lbr;
        if (!r.FetchLbr(op, &lbr, e) && !e->Test()) e->Set(MsgDb::JnlBadMarker);
      } else {
        int version = 0;
        if (!r.GetTable(op, &name, &version, e)) {
          if (op != DbJnlVer && !e->Test()) e->Set(MsgDb::JnlNoName);
        } else {
          const int of = Find(name.Text(), e);
          DbSchema* newest = e->Test() ? nullptr : descriptors[of].schema;
          DbSchema* layout = newest ? newest->FindVersion(version) : nullptr;
          if (newest && !layout) e->Set(MsgDb::JnlBadVers);
          if (layout) {
            // Other tables' rows are read only to pass them.
            char* row = newest->New();
            newest->Reset(row);
            layout->ReadJournal(row, &r, e);
            if (!e->Test() && of == index) {
              if (DbJnlIsPut(op)) t->Put(row, e);
              else if (DbJnlIsDel(op)) t->Del(row, e);
            }
            newest->Free(row);
          }
        }
      }
      r.EndGet(e);
    }
    if (e->Test()) e->Set(MsgDb::JnlFileBad) << r.Name() << r.WordLine();
  }
  if (!e->Test()) t->Flush(e, true);
  t->EndRedo(!e->Test());
  return !e->Test();
}

void DbTables::Sync(Error* e) {
  for (int i = 0; i < count && !e->Test(); ++i)
    if (slots[i].table) slots[i].table->Sync(e);
}

void DbTables::FlushJournal() {
  if (!journal) return;
  Error e;
  journal->Flush(&e);
  if (e.Test()) JournalFailed(e);
}

void DbTables::TableWriteFailed(const Error& why, DbTable* t) {
  if (!journal) {
    error = why;
    handedOut = false;
    unsaid = nullptr;
    return;
  }
  if (!t->JournaledUnwritten()) return;
  StrBuf reason;
  FmtReason(why, &reason);
  Error behind;
  behind.Set(kTableBehind) << t->Name() << reason;
  Notice(behind);
}

void DbTables::JournalFailed(const Error& why) {
  if (!journal) return;
  const bool undo = journal->Undoable();
  journal->Forget();
  error = why;
  handedOut = false;
  unsaid = nullptr;
  if (undo) {
    for (int i = 0; i < count; ++i)
      if (slots[i].heldMode == 2 && slots[i].table) slots[i].table->DropChanges();
    // What the command reported along the way (lines per file) must not
    // read as done: when nothing of it reached the journal, nothing did.
    if (!journal->Written() && !Holds(error, kNoneTookEffect))
      error.Set(kNoneTookEffect);
    return;
  }
  error.Set(*journalFailedCure);
  Halt();
}

namespace {

// This process's reason for the halt file, while the file could not take
// it (a full disk): its later refusals write it there.
StrBuf* haltPending = nullptr;

const ErrorId kHaltUnwritten = {
    ErrorCode(E_WARN, 1, GenericFault, 0, 0),
    "Writes stop, but db.halt could not take why (%reason%): it is written there once there is "
    "space, and the refusals name this cure meanwhile."};

// Writes text into the halt file whole, or leaves it there empty (which
// still stops writes, and no reason half written reads as another). False,
// with e set, when it could not take the text.
bool WriteHaltFile(const StrPtr& text, Error* e) {
  int fd = IoOpen(DbTables::kHaltFile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    e->Sys("open", DbTables::kHaltFile);
    return false;
  }
  bool ok = IoFtruncate(fd, 0, DbTables::kHaltFile) == 0;
  if (ok) ok = FdWriteAll(fd, text.Text(), static_cast<size_t>(text.Length()), DbTables::kHaltFile);
  if (ok) ok = FdSync(fd, false, DbTables::kHaltFile);
  if (!ok) {
    e->Sys("write", DbTables::kHaltFile);
    if (IoFtruncate(fd, 0, DbTables::kHaltFile) < 0) {}
  }
  close(fd);
  return ok;
}

}  // namespace

void DbTables::Halt() {
  StrBuf text;
  error.Fmt(text, Error::FmtNewline);
  Error unwritten;
  if (!WriteHaltFile(text, &unwritten)) {
    if (!haltPending) haltPending = new StrBuf;
    haltPending->Set(text);
    StrBuf reason;
    FmtReason(unwritten, &reason);
    Error note = error;
    note.Set(kHaltUnwritten) << reason;
    AssertLog.Report(&note);
    return;
  }
  AssertLog.Report(&error);
}

void DbTables::HandOut(Error* e) {
  if (error.GetSeverity() <= E_INFO) return;
  *e = error;
}

// What the table set made of a journal failure (its work undone, or
// writes stopped) that a report of the failure alone lacks; null when it
// lacks nothing.
const ErrorId* DbTables::Unsaid(const Error& told) const {
  if (Holds(error, kNoneTookEffect) && !Holds(told, kNoneTookEffect)) return &kNoneTookEffect;
  if (Holds(error, *journalFailedCure) && !Holds(told, *journalFailedCure)) return journalFailedCure;
  return nullptr;
}

bool DbTables::HandOutUnreported(Error* e) {
  if (error.GetSeverity() <= E_INFO || handedOut) return false;
  if (e->Test()) {
    // The command stopped at this same failure, as the journal told it (a
    // transaction's text appended once its held pages passed their
    // bound): what became of its work goes with it.
    const ErrorId* first = error.GetId(0);
    if (!first || !e->CheckId(*first)) return false;
    if (const ErrorId* more = Unsaid(*e)) e->Set(*more);
    handedOut = true;
    return true;
  }
  *e = error;
  return true;
}

void DbTables::NoteReported(const Error& told) {
  if (error.GetSeverity() <= E_INFO || !error.GetErrorCount()) return;
  const ErrorId* first = error.GetId(0);
  if (!first || !told.CheckId(*first)) return;
  // The failure was told; what it did to the command's work is told at
  // the command's end, alone.
  unsaid = Unsaid(told);
  if (!unsaid) handedOut = true;
}

bool DbTables::TakeUnreported(Error* e) {
  const bool unreported = error.GetSeverity() > E_INFO && !handedOut;
  if (unreported && unsaid) {
    e->Clear();
    e->Set(*unsaid);
  } else if (unreported) {
    *e = error;
  }
  error.Clear();
  handedOut = false;
  unsaid = nullptr;
  return unreported;
}

bool DbTables::Halted() { return access(kHaltFile, F_OK) == 0; }

void DbTables::NothingDone(Error* e) {
  if (e->Test() && !Holds(*e, kNoneTookEffect)) e->Set(kNoneTookEffect);
}

bool DbTables::SaysNothingDone(const Error& e) { return Holds(e, kNoneTookEffect); }

void DbTables::SayNothingDone(Error* e) { e->Set(kNoneTookEffect); }

void DbTables::FmtReason(const Error& e, StrBuf* out) {
  out->Clear();
  e.Fmt(*out);
  while (out->Length() && out->Text()[out->Length() - 1] == '\n') out->SetLength(out->Length() - 1);
  out->Terminate();
}

void DbTables::RefuseWrites(Error* e) {
  // The halt file's first line says what stopped writes and what mends it
  // (the failure under it was reported where it happened).
  StrBuf why;
  int fd = IoOpen(kHaltFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd >= 0) {
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n > 0) {
      text[n] = 0;
      why.Set(text, static_cast<int>(strcspn(text, "\n")));
    }
  }
  // Made on a full disk: the reason this process kept, written now if
  // there is space again. Without one, the only halt written here is a
  // journal failure's.
  if (!why.Length() && haltPending) {
    Error again;
    if (WriteHaltFile(*haltPending, &again)) {
      delete haltPending;
      haltPending = nullptr;
    } else {
      why.Set(haltPending->Text(), static_cast<int>(strcspn(haltPending->Text(), "\n")));
    }
    if (!why.Length()) return RefuseWrites(e);
  }
  if (why.Length()) e->Set(kHaltedFor) << why;
  else e->Set(*journalFailedCure);
}

void DbTables::SetJnlHook(int table, DbJnlHook* hook) {
  if (table < 0 || table >= count) return;
  if (!jnlHooks) jnlHooks = new DbJnlHook*[count]();
  jnlHooks[table] = hook;
}

bool DbTables::TrackOver(int level) {
  if (Tracker(level).Over(TT_BLOCKED, blocked ? 1 : 0)) return true;
  for (int i = 0; i < count; ++i)
    if (slots[i].table && slots[i].table->TrackOver(level)) return true;
  return false;
}

void DbTables::TrackReport(int level, StrBuf* out) {
  if (Tracker(level).Over(TT_BLOCKED, blocked ? 1 : 0)) {
    out->Append("locks acquired by blocking after ");
    *out << qxtunable.Get(TUN_DB_TRYLOCK);
    out->Append(" non-blocking attempts\n");
  }
  for (int i = 0; i < count; ++i)
    if (slots[i].table) slots[i].table->TrackReport(level, out);
}

void DbTables::ResetTrack() {
  blocked = 0;
  for (int i = 0; i < count; ++i)
    if (slots[i].table) slots[i].table->ResetTrack();
}

bool DbTables::TableStats(int level, int table, DbTableStats* s) {
  if (table < 0 || table >= count) return false;
  s->reported = 0;
  if (slots[table].table) slots[table].table->Stats(level, s);
  return true;
}

bool DbTables::OpenExisting(Error* e) {
  for (int i = 0; i < count; ++i) {
    struct stat st;
    if (stat(descriptors[i].name, &st) != 0) continue;
    DbQuery q(this);
    q.GetDb(i, 1);
    if (!q.LockAll(e)) return false;
  }
  return true;
}

int DbTables::Walk(const char* name, int mode, Error* e, std::vector<std::string>* lost) {
  int found = 0;
  int lockMode = (mode == 1 || mode == 2) ? 1 : 2;
  for (int i = 0; i < count && !e->Test(); ++i) {
    DbQuery q(this);
    DbTable* t = q.GetDb(i, lockMode);
    // The validation reports damage in full, and the repair mends it.
    if (mode == 2 || mode == 3) t->SkipShapeCheck();
    if (!q.LockAll(e)) break;
    if (name && strcmp(name, t->Name())) continue;
    switch (mode) {
      case 1:
        DbDebugPrintf("Validating %s\n", t->Name());
        if (t->UnlockCount()) {
          DbDebugPrintf("\t**** UnlockCount=%d **** possible server crash\n", t->UnlockCount());
          ++found;
        }
        break;
      case 2:
      case 3:
        found += t->Validate(e, mode == 3);
        if (mode == 3 && lost && t->RepairLost()) lost->push_back(t->Name());
        break;
      default:
        if (t->UnlockCount()) {
          ++found;
          DbDebugPrintf("Repairing %s\n", t->Name());
          t->ClearUnlockCount(e);
        }
        break;
    }
  }
  if (found) e->Set(MsgDb::ValidationFoundProblems) << found;
  return found;
}

int DbTables::CheckUnlockCounts(const char* name, Error* e) { return Walk(name, 1, e); }

int DbTables::Validate(const char* name, int repair, Error* e) {
  return Walk(name, repair ? 3 : 2, e);
}

int DbTables::Repair(const char* name, std::vector<std::string>* lost, Error* e) {
  return Walk(name, 3, e, lost);
}

int DbTables::RepairUnlockCounts(const char* name, Error* e) { return Walk(name, 4, e); }
