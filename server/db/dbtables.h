// DbTables: one process's view of the server database over the table
// catalogue. It creates each table object on first request, records which
// file lock the process holds on each table and how many lock sets share
// it, and carries the journal that every change goes to. It owns its table
// objects; the catalogue, the journal and the hooks stay their owners'.
// One thread.

#ifndef QX_SERVER_DB_DBTABLES_H
#define QX_SERVER_DB_DBTABLES_H

#include <string>
#include <vector>

#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "support/error.h"

class DbJournal;
class DbJournalFile;
class DbJnlHook;
class DbLbrHook;
class DbQuery;
struct DbJournalHeader;
struct DbJournalLbr;
struct DbReplayState;

struct ErrorId;

class DbTables {
 public:
  struct Slot {
    DbTable* table;
    int heldMode;   // 0 none, 1 read, 2 write
    int lockCount;  // lock sets sharing the file lock
    int highestMode;
    int highestCount;
    // Write-locked and changed under an open atomic group when its last
    // lock set ended: the lock stays until the group has written it back.
    bool kept;
  };

  explicit DbTables(DbTableInfo* descriptors);
  ~DbTables();
  DbTables(const DbTables&) = delete;
  DbTables& operator=(const DbTables&) = delete;

  // The index of the table of that exact name; 0 with an error when none.
  int Find(const char* name, Error* e);
  // As Find, and an error for an obsolete table.
  int FindLive(const char* name, Error* e);

  void SetNoCreate() { openMode = DbTable::OpenNoCreate; }
  void SetReplayMode() { openMode = DbTable::OpenReplay; }
  int OpenMode() const { return openMode; }
  void SetOpenMode(int mode) { openMode = mode; }

  // Set before tables are created; tables created later journal to it.
  // Before each block of the live journal goes to its file, every table
  // changed under a write lock is marked as possibly behind it from there
  // (DbTable::MarkJournal), so that a writer stopped before its pages all
  // reached the file leaves its rows to be completed from the journal.
  void SetJournal(DbJournalFile* j);
  DbJournalFile* Journal() const { return journal; }
  // The journal file's name, also where the tables journal to none.
  void SetJournalPath(const StrPtr& path) { journalPath.Set(path); }

  // Opens and read-locks, one at a time, every table whose file is there,
  // as a command would: false at the first that is damaged, with the error
  // that names it and the cure. For a server's start.
  bool OpenExisting(Error* e);

  // Writes what the journal holds, and the tables still held what it took
  // (a table that cannot be written is an error here, WriteBackFailed).
  void Flush(Error* e);
  bool WriteBackFailed() const { return writeBackFailed; }
  // Makes what was written to every open table file durable (fsync).
  void Sync(Error* e);
  void FlushJournal();
  // The journal could not take what the write locks changed. When none of
  // it reached a table file, the changes are dropped unwritten and the
  // tables stay as the journal says; otherwise the tables may hold what
  // the journal lacks, and every process refuses writes (HaltFile) until
  // an administrator acts. Either way the error stays for the command:
  // every lock set it asks for fails with it.
  void JournalFailed(const Error& why);
  // Pages of a table could not be written when its lock went back, after
  // the journal took their changes: the change is made (the journal holds
  // it), and the table is completed from the journal at its next lock. The
  // command is told so beside its outcome (Notice). Nothing is told of a
  // table whose changes the journal does not hold (dropped when the
  // journal failed): they were not made, and that failure says so.
  void TableWriteFailed(const Error& why, DbTable* t);
  // Under the lock just taken on table i (mode wanted): completes what a
  // writer left unfinished there (DbTable::Incomplete), the journal's rows
  // put in again and written back, under a write lock taken for it.
  // False, with e set, when it could not be: the table is not locked then.
  bool Complete(int i, int wanted, Error* e);
  // Copies the kept failure into e (nothing when there is none).
  void HandOut(Error* e);
  // The same into a clear e, once, while the command has not told its
  // client of it: before the command reports its own outcome, which the
  // failure (its changes undone, or writes stopped) makes untrue. An e that
  // already holds the failure (the journal's, met by one of its writes)
  // gets what became of the command's changes added.
  bool HandOutUnreported(Error* e);
  // What the command told its client: once that holds the kept failure, it
  // is reported; told without what became of the changes, that alone is
  // left for TakeUnreported.
  void NoteReported(const Error& told);
  // Where a command ends: true, with the failure in e, when the command did
  // not tell its client (the lock set it failed in ended without an error
  // object, or the one it was handed to was dropped), or with what became of
  // its changes when that was not told; forgets it either way, so the next
  // command writes again.
  bool TakeUnreported(Error* e);
  // What a command is to be told beside its outcome, which it does not
  // change; the newest one kept. TakeNotice copies it into e and forgets
  // it; false when there was none.
  void Notice(const Error& what) { notice = what; }
  bool TakeNotice(Error* e) {
    if (notice.GetSeverity() == E_EMPTY) return false;
    *e = notice;
    notice.Clear();
    return true;
  }
  // What a command is told at once, while it goes on (a commit that waits
  // for another's): through the teller its connection set, if any.
  typedef void (*Teller)(void* context, const Error& what);
  void SetTeller(Teller t, void* context) {
    teller = t;
    tellerContext = context;
  }
  void Tell(const Error& what) {
    if (teller) teller(tellerContext, what);
  }
  // Present while writes are refused, holding why.
  static const char kHaltFile[];
  // What the halt file names as the cure where a server mends its tables
  // another way than from its own checkpoint and journal (a replica, from
  // its master), for tables that may hold what the journal lacks.
  // Process-wide, set before serving; never set, the server's own cure.
  static void SetHaltCure(const ErrorId* journalFailed);
  static bool Halted();
  static void RefuseWrites(Error* e);
  // The administrator's cure (a checkpoint, a restore) writes while the
  // halt file stands.
  void WriteWhileHalted() { cure = true; }
  bool Cure() const { return cure; }
  // Adds to e, once, that nothing the command asked for took effect: for a
  // failure before any of it was written (the journal could not be opened).
  static void NothingDone(Error* e);
  static bool SaysNothingDone(const Error& e);
  static void SayNothingDone(Error* e);
  // The error as one line, for another message's %reason%.
  static void FmtReason(const Error& e, StrBuf* out);

  void SetJnlHook(int table, DbJnlHook* hook);
  DbJnlHook* JnlHook(int table) const { return jnlHooks ? jnlHooks[table] : nullptr; }
  void SetLbrHook(DbLbrHook* hook) { lbrHook = hook; }
  DbLbrHook* LbrHook() const { return lbrHook; }

  // Every record of every journalled table (or of the named one) as "pv"
  // records; scan kind 0 key order, 1 leaf-page order; level 0 current.
  void Checkpoint(DbJournal* w, int scanKind, Error* e, int level = 0,
                  const char* table = nullptr);
  // Records of r written to w, table records in their newest version;
  // limit 0 copies all.
  void CopyJournal(DbJournal* r, DbJournal* w, int limit, Error* e);
  // Applies r to the tables; flags are the DbReplay bits; *counter (when
  // given) goes up once per row applied.
  void Replay(DbJournal* r, int flags, int batchSize, int* counter, Error* e);
  // phase 1 before locking, 0 after applying; false when replay must stop.
  bool ReplayHeader(DbJournalHeader* h, int flags, int phase, DbQuery* q, Error* e);
  bool ReplayLbr(DbJournalLbr* lbr, int flags, DbQuery* q, Error* e);
  void ClearReplay();

  bool TrackOver(int level);
  void TrackReport(int level, StrBuf* out);
  void ResetTrack();
  bool TableStats(int level, int table, DbTableStats* s);

  int CheckUnlockCounts(const char* name, Error* e);
  int Validate(const char* name, int repair, Error* e);
  // The repair of Validate; lost gets the names of the tables whose repair
  // left out rows they held.
  int Repair(const char* name, std::vector<std::string>* lost, Error* e);
  int RepairUnlockCounts(const char* name, Error* e);

  int Count() const { return count; }
  DbTableInfo* Info(int i) const { return descriptors + i; }
  Slot& GetSlot(int i) { return slots[i]; }
  // The table object, created on first use.
  DbTable* Table(int i);
  Error& GetError() { return error; }
  // While an atomic group is open, a changed table's write lock outlives
  // its lock sets (Slot::kept), so none of its pages is written before
  // the group's journal text is.
  void SetGroupOpen(bool open) { groupOpen = open; }
  bool GroupOpen() const { return groupOpen; }
  int Blocked() const { return blocked; }
  void SetBlocked() { blocked = 1; }
  int RestoredTime() const { return restoredTime; }
  void SetRestoredTime(int t) { restoredTime = t; }
  // What the last start header replayed said of the history: 1 a
  // checkpoint's, with the mark of the journal end it follows (empty when
  // it carries none), 2 a journal's (its end is not known), 0 none.
  int RestoredStart() const { return restoredStart; }
  const StrBuf& RestoredMark() const { return restoredMark; }
  void ClearRestoredStart() {
    restoredStart = 0;
    restoredMark.Clear();
  }

 private:
  // Writes the kept error into the halt file and the error log.
  void Halt();
  static bool BeforeAppend(void* tables, Error* e);
  static void AfterAppend(void* tables);
  static void AfterStage(void* tables);
  // The tables held for writing write what the journal took back to their
  // files (whole: all of a table's pages under one record of pages in
  // flight); a table that could not is completed from the journal later.
  void WriteHeldTables(Error* e, bool whole);
  bool MarkChanged(Error* e);
  // The table's records in the journal file (of that inode) from offset
  // at on, applied to it again and written back.
  bool RedoTable(int i, const std::string& journal, uint64_t inode, uint64_t at, Error* e);
  // mode 1 check counts, 2 validate, 3 repair validate, 4 repair counts.
  int Walk(const char* name, int mode, Error* e, std::vector<std::string>* lost = nullptr);

  int count;
  DbTableInfo* descriptors;
  Slot* slots;
  int openMode;
  int restoredTime;
  int restoredStart = 0;
  StrBuf restoredMark;
  DbJournalFile* journal;
  StrBuf journalPath;
  Error error;
  Error notice;
  Teller teller = nullptr;
  void* tellerContext = nullptr;
  bool handedOut = false;
  // What a report of the failure alone did not say (NoteReported).
  const ErrorId* unsaid = nullptr;
  const ErrorId* Unsaid(const Error& told) const;
  bool groupOpen = false;
  bool cure = false;
  bool writeBackFailed = false;
  int blocked;
  DbJnlHook** jnlHooks;
  DbLbrHook* lbrHook;
  DbReplayState* replay;
};

#endif
