/*
 * Collects the table locks a piece of work asks for, takes them in ascending table number and
 * gives them back. GetDb only notes a request; LockAll checks that work may go on and has Take run
 * TryLock passes that turn pending requests into held locks. The requests belong to one lock set,
 * while the slots (heldMode, lockCount, kept) are shared by the lock sets on the same DbTables. A
 * file lock goes back when the last lock set counted in its slot ends, unless an open atomic group
 * keeps it for ReleaseKept.
 */
#include "server/db/dbquery.h"

#include "server/db/dbatomic.h"
#include "server/db/dbdebug.h"
#include "server/db/dbfatal.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/tunable.h"

// The creator answers each call; at multiples of the tunable it is also asked about the lock time.
// With the tunable at 1000, a Scanned count of 3000 asks twice and 3001 once. A tunable of 0 turns
// the second question off and keeps the modulo from dividing by zero.
bool DbQueryKeepAlive::IsAlive(Opt opt, int count, Error* e) {
  bool alive = creator->IsAlive(opt, count, e);
  int every = qxtunable.Get(TUN_DB_ISALIVE);
  if (e->GetSeverity() <= E_INFO && (opt == Scanned || opt == Progress) && every > 0 &&
      count % every == 0)
    alive = creator->IsAlive(LockTime, started ? timer.Time() : 0, e) && alive;
  return alive && e->GetSeverity() <= E_INFO;
}

// The first lock only starts the clock; each later one reports the milliseconds since then. The
// answer itself is dropped: a creator stops the locking by setting e, which TryLock looks at
// before its next table.
void DbQueryKeepAlive::Locked(Error* e) {
  if (!started) {
    timer.Start();
    started = 1;
    return;
  }
  creator->IsAlive(LockTime, timer.Time(), e);
}

// The () zeroes the requests: no uses, nothing pending. The caller's keep-alive is wrapped, so the
// destructor deletes the wrapper and leaves the caller's object alone.
DbQuery::DbQuery(DbTables* t, DbKeepAlive* k)
    : tables(t),
      keepAlive(k ? new DbQueryKeepAlive(k) : nullptr),
      lockTimeCheck(1),
      requests(new Request[t->Count()]()) {}

DbQuery::~DbQuery() {
  UnlockAll();
  delete[] requests;
  delete keepAlive;
}

// Takes no lock. The strongest mode asked for wins, so a read and then a write request before
// LockAll lock once, for write. Only the first use sets pending, and mode 0 returns the table
// without any request.
DbTable* DbQuery::GetDb(int i, int mode) {
  DbTable* t = tables->Table(i);
  if (DbDebugLevel() >= 2) DbDebugPrintf("GetDb %s mode %d\n", t->Name(), mode);
  if (mode > 0) {
    Request& r = requests[i];
    if (mode > r.wanted) r.wanted = mode;
    if (r.uses++ == 0) r.pending = 1;
  }
  return t;
}

DbTable* DbQuery::GetDb(const char* name, int mode, Error* e) {
  int i = tables->Find(name, e);
  if (e->Test()) return nullptr;
  return GetDb(i, mode);
}

DbTableInfo* DbQuery::TableInfo(int i) { return tables->Info(i); }

// A file lock that cannot be given back leaves the process holding a lock
// nobody will release: stop here. Pages that could not be written as the
// lock went back (a full disk) leave the table behind the journal, which
// holds their changes already: the tables refuse writes from then on.
static void ReleaseOrDie(DbTables* tables, DbTable* t, int dontCount) {
  // A local Error, so that a failed release does not mix with what the caller is reporting.
  Error e;
  if (t->Lock(0, dontCount, &e) || e.Test()) {
    if (!t->FileLocked()) {
      tables->TableWriteFailed(e, t);
      return;
    }
    StrBuf msg;
    e.Fmt(msg);
    if (!msg.Length()) msg.Set(t->Name());
    DbFatal(msg);
  }
}

void DbQuery::ReleaseFile(int i, int dontCount) {
  DbTables::Slot& s = tables->GetSlot(i);
  s.heldMode = 0;
  s.kept = false;
  ReleaseOrDie(tables, s.table, dontCount);
}

// Only a write lock on a changed table, or one kept before, stays. heldMode remains 2 with
// lockCount 0, so the next lock set finds the table held and merely counts itself in.
bool DbQuery::KeptForGroup(int i) {
  DbTables::Slot& s = tables->GetSlot(i);
  if (!tables->GroupOpen() || s.heldMode != 2 || !(s.kept || s.table->Changed())) return false;
  s.kept = true;
  return true;
}

void DbQuery::ReleaseKept(DbTables* tables) {
  bool flushed = false;
  for (int i = 0; i < tables->Count(); ++i) {
    DbTables::Slot& s = tables->GetSlot(i);
    if (!s.kept) continue;
    s.kept = false;
    // Held again by a lock set: the mark goes but the lock stays, and that lock set gives it back.
    if (s.lockCount > 0) continue;
    // The journal before the pages it vouches for.
    if (!flushed) {
      tables->FlushJournal();
      flushed = true;
    }
    s.heldMode = 0;
    ReleaseOrDie(tables, s.table, 0);
  }
}

// Returns 0 on an error as well as on success, so callers must look at e. By default only the
// first new lock waits: with tables 0, 3 and 5 pending, 0 waits while 3 and 5 are merely tried,
// and a busy 5 returns 6.
int DbQuery::TryLock(int b, Error* e) {
  int previous = -1;
  for (int i = 0; i < tables->Count(); ++i) {
    if (e->GetSeverity() > E_INFO) return 0;
    DbTables::Slot& s = tables->GetSlot(i);
    Request& r = requests[i];
    // A held table after a newly locked one breaks the ascending order, which is what keeps
    // waiting processes from a deadlock. With table 5 held, a new request for table 2 ends here
    // when the pass reaches 5.
    if (previous >= 0 && s.heldMode) {
      e->Set(MsgDb::LockOrder) << tables->Info(previous)->name << tables->Info(i)->name;
      return 0;
    }
    if (!r.pending) continue;
    if (s.heldMode) {
      // A held read lock is not raised to a write lock; the work must ask for the stronger mode
      // first.
      if (s.heldMode < r.wanted) {
        e->Set(MsgDb::LockUpgrade) << tables->Info(i)->name;
        return 0;
      }
      ++s.lockCount;
      if (s.lockCount > s.highestCount) s.highestCount = s.lockCount;
      r.pending = 0;
      continue;
    }
    DbTable* t = s.table;
    t->Open(tables->OpenMode(), e);
    if (e->Test()) return 0;
    int noWait = b == BlockNever ? 1 : b == BlockAlways ? 0 : previous >= 0;
    int failed = t->Lock(r.wanted, noWait, e);
    if (e->Test()) return 0;
    if (failed) {
      if (noWait) return i + 1;
      continue;
    }
    // What a writer left unfinished is done before anyone reads it.
    if (t->Incomplete() && !tables->Complete(i, r.wanted, e)) return 0;
    r.pending = 0;
    s.heldMode = r.wanted;
    ++s.lockCount;
    if (s.heldMode > s.highestMode) s.highestMode = s.heldMode;
    if (s.lockCount > s.highestCount) s.highestCount = s.lockCount;
    previous = i;
    if (keepAlive && lockTimeCheck) keepAlive->Locked(e);
  }
  return 0;
}

bool DbQuery::LockAll(Error* e, int b) {
  if (tables->GetError().GetSeverity() > E_INFO) {
    tables->HandOut(e);
    return false;
  }
  bool holding = false, writes = false;
  // The loop stops at the first held table, so writes is complete only when holding is false, the
  // one case in which it is used.
  for (int i = 0; i < tables->Count() && !holding; ++i) {
    holding = tables->GetSlot(i).heldMode != 0;
    writes = writes || (requests[i].pending && requests[i].wanted == 2);
  }
  if (!holding && writes && tables->Journal() && !tables->Cure() && DbTables::Halted()) {
    DbTables::RefuseWrites(e);
    return false;
  }
  if (holding || !tables->Journal()) return Take(e, b, holding);
  // A writer that died inside an atomic commit left tables that only its
  // redo file completes: no one writes, nor reads, before that (a reader
  // would see the group missing that the next writer makes stand). It may
  // have died while this one waited for its locks, so the look comes once
  // they are held and before anything is read through them. A server whose
  // writes are refused reads what its tables hold.
  for (;;) {
    if (!Take(e, b, false)) return false;
    if ((!writes && DbTables::Halted()) || !DbAtomic::Orphaned()) return true;
    GiveBack();
    DbAtomic::Recover(tables, e);
    if (e->GetSeverity() > E_INFO) return false;
  }
}

// Every lock this query took goes back, its requests pending again.
void DbQuery::GiveBack() {
  for (int i = 0; i < tables->Count(); ++i) {
    Request& r = requests[i];
    DbTables::Slot& s = tables->GetSlot(i);
    if (!r.uses || r.pending || !s.heldMode) continue;
    r.pending = 1;
    // The file lock goes back without a look at the count: LockAll comes here only if no table was
    // held at its start, so the count was this lock set's own.
    --s.lockCount;
    ReleaseFile(i, 1);
  }
}

bool DbQuery::Take(Error* e, int b, bool holding) {
  // When some table is already held the set cannot back off to nothing, so one waiting pass is
  // made.
  if (b == BlockAlways || holding) {
    TryLock(BlockAlways, e);
    return !e->Test();
  }
  int rounds = qxtunable.Get(TUN_DB_TRYLOCK);
  for (int round = 0; round < rounds; ++round) {
    int busy = TryLock(b, e);
    if (e->GetSeverity() > E_INFO) return false;
    if (!busy) return true;
    // busy is the table number plus one: 6 means table 5 is busy, and tables 0 to 4 are given
    // back, so that the wait below holds up nobody.
    for (int j = 0; j <= busy - 2; ++j) {
      DbTables::Slot& s = tables->GetSlot(j);
      Request& r = requests[j];
      if (!s.heldMode || r.pending || !r.uses) continue;
      if (DbDebugLevel() >= 2) DbDebugPrintf("Blocked! free up lock on '%s'\n", s.table->Name());
      r.pending = 1;
      r.wanted = s.heldMode;
      --s.lockCount;
      ReleaseFile(j, 1);
    }
    if (b == BlockNever) return false;
    DbTable* t = tables->GetSlot(busy - 1).table;
    if (DbDebugLevel() >= 2) DbDebugPrintf("Blocking... wait for lock on '%s'\n", t->Name());
    // The lock is taken only to sleep until the table is free, then dropped; the next round starts
    // again from the lowest table.
    if (t->Lock(requests[busy - 1].wanted, 0, e) || e->Test()) return false;
    ReleaseOrDie(tables, t, 1);
  }
  // All rounds lost: a last pass waits at each table in turn and keeps what it has.
  tables->SetBlocked();
  TryLock(BlockAlways, e);
  return !e->Test();
}

bool DbQuery::LockAllTables(int mode, Error* e) {
  for (int i = 0; i < tables->Count(); ++i) GetDb(i, mode);
  return LockAll(e, BlockAlways);
}

void DbQuery::Release(int i) {
  Request& r = requests[i];
  // Uses are counted per lock set; only the last one goes on, and surplus calls do nothing.
  if (r.uses <= 0 || --r.uses > 0) return;
  if (r.pending) {
    r.pending = 0;
    r.wanted = 0;
    return;
  }
  r.wanted = 0;
  DbTables::Slot& s = tables->GetSlot(i);
  // Another lock set may still count on this table, or the open group may keep it.
  if (--s.lockCount > 0 || KeptForGroup(i)) return;
  if (DbDebugLevel() >= 2) DbDebugPrintf("Unlocking %s (early release).\n", s.table->Name());
  ReleaseFile(i, 0);
}

void DbQuery::UnlockAll() {
  bool flushed = false;
  for (int i = 0; i < tables->Count(); ++i) {
    Request& r = requests[i];
    if (r.uses > 0 && !r.pending) {
      DbTables::Slot& s = tables->GetSlot(i);
      // A lock set counts once per table however many uses it has: three GetDb calls make uses 3
      // but add 1 to lockCount, so one step down is right.
      if (--s.lockCount == 0 && !KeptForGroup(i)) {
        if (DbDebugLevel() >= 2) DbDebugPrintf("Unlocking %s.\n", s.table->Name());
        if (!flushed) {
          tables->FlushJournal();
          flushed = true;
        }
        ReleaseFile(i, 0);
      }
    }
    // Cleared requests make a second call harmless and let the lock set be used again.
    r.uses = r.pending = r.wanted = 0;
  }
}

bool DbQuery::Keep(const DbQuery& other, Error* e) {
  for (int i = 0; i < tables->Count(); ++i) {
    const Request& r = other.requests[i];
    if (r.uses > 0 && !r.pending) GetDb(i, tables->GetSlot(i).heldMode);
  }
  return LockAll(e);
}

// Requests of the other that are still pending count too; a lock set that names no table is
// covered.
bool DbQuery::Covers(const DbQuery& other) const {
  for (int i = 0; i < tables->Count(); ++i) {
    const Request& o = other.requests[i];
    if (o.uses <= 0) continue;
    const Request& r = requests[i];
    if (r.uses <= 0 || r.pending || tables->GetSlot(i).heldMode < o.wanted) return false;
  }
  return true;
}

// 0 means free, 1 read-locked, 2 write-locked; an error or an obsolete table also gives 0. For a
// table not held here, a write lock is tried without waiting: success means nobody holds it. If
// that fails, a read lock that succeeds shows readers, and one that fails shows a writer. Each
// probe lock goes back at once.
int DbQuery::LockState(int i, Error* e) {
  DbTables::Slot& s = tables->GetSlot(i);
  if (tables->Info(i)->levelObsolete) return 0;
  if (s.heldMode) return s.heldMode;
  DbTable* t = tables->Table(i);
  t->Open(tables->OpenMode(), e);
  if (e->Test()) return 0;
  if (!t->Lock(2, 1, e)) {
    ReleaseOrDie(tables, t, 1);
    return 0;
  }
  if (e->Test()) return 0;
  if (t->Lock(1, 1, e)) return e->Test() ? 0 : 2;
  ReleaseOrDie(tables, t, 1);
  return 1;
}

long long DbQuery::TableFileSize(int i, Error* e) {
  DbTable* t = tables->Table(i);
  t->Open(tables->OpenMode(), e);
  if (e->Test()) return 0;
  return t->FileSize();
}
