#include "server/db/dbtables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "server/db/dbdebug.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "support/errorlog.h"
#include "support/fileio.h"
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
  if (journal) journal->Flush(e);
}

const char DbTables::kHaltFile[] = "db.halt";

namespace {

const ErrorId kNoneTookEffect = {
    ErrorCode(E_FAILED, 0, GenericFault, 0, 0),
    "None of this command's changes took effect: they were undone, as the journal could not "
    "take them."};

const ErrorId kWritesHalted = {
    ErrorCode(E_FATAL, 0, GenericFault, 0, 0),
    "Writes refused: a journal write failed after table changes reached the table files, so the "
    "tables may hold changes the journal lacks. Once there is space again, take a checkpoint "
    "(qxd -jc) and remove db.halt."};

const ErrorId kHaltedFor = {ErrorCode(E_FATAL, 1, GenericFault, 0, 0), "%reason%"};

const ErrorId kTablesBehind = {
    ErrorCode(E_FATAL, 0, GenericFault, 0, 0),
    "Writes refused: table pages could not be written after the journal took their changes, so "
    "the tables may lack changes the journal holds. Once there is space again, restore the tables "
    "from the last checkpoint and the journal (qxd -jr) and remove db.halt."};

}  // namespace

void DbTables::FlushJournal() {
  if (!journal) return;
  Error e;
  journal->Flush(&e);
  if (e.Test()) JournalFailed(e);
}

void DbTables::TableWriteFailed(const Error& why) {
  error = why;
  handedOut = false;
  if (!journal) return;
  error.Set(kTablesBehind);
  Halt();
}

void DbTables::JournalFailed(const Error& why) {
  if (!journal) return;
  const bool undo = journal->Undoable();
  journal->Forget();
  error = why;
  handedOut = false;
  if (undo) {
    for (int i = 0; i < count; ++i)
      if (slots[i].heldMode == 2 && slots[i].table) slots[i].table->DropChanges();
    // What the command reported along the way (lines per file) must not
    // read as done: when nothing of it reached the journal, nothing did.
    if (!journal->Written() && !error.CheckId(kNoneTookEffect))
      error.Set(kNoneTookEffect);
    return;
  }
  error.Set(kWritesHalted);
  Halt();
}

void DbTables::Halt() {
  StrBuf text;
  error.Fmt(text, Error::FmtNewline);
  int fd = IoOpen(kHaltFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    FdWriteAll(fd, text.Text(), static_cast<size_t>(text.Length()), kHaltFile);
    FdSync(fd, false, kHaltFile);
    close(fd);
  }
  AssertLog.Report(&error);
}

void DbTables::HandOut(Error* e) {
  if (error.GetSeverity() <= E_INFO) return;
  *e = error;
  handedOut = true;
}

bool DbTables::TakeUnreported(Error* e) {
  const bool unreported = error.GetSeverity() > E_INFO && !handedOut;
  if (unreported) *e = error;
  error.Clear();
  handedOut = false;
  return unreported;
}

bool DbTables::Halted() { return access(kHaltFile, F_OK) == 0; }

void DbTables::RefuseWrites(Error* e) {
  // The halt file's first line says what stopped writes and what mends it
  // (the failure under it was reported where it happened).
  StrBuf why;
  int fd = open(kHaltFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n > 0) {
      text[n] = 0;
      why.Set(text, static_cast<int>(strcspn(text, "\n")));
    }
  }
  if (why.Length()) e->Set(kHaltedFor) << why;
  else e->Set(kWritesHalted);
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

int DbTables::Walk(const char* name, int mode, Error* e) {
  int found = 0;
  int lockMode = (mode == 1 || mode == 2) ? 1 : 2;
  for (int i = 0; i < count && !e->Test(); ++i) {
    DbQuery q(this);
    DbTable* t = q.GetDb(i, lockMode);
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

int DbTables::RepairUnlockCounts(const char* name, Error* e) { return Walk(name, 4, e); }
