// DbAtomic: a group of table changes made all-or-nothing across a crash.
//
// While a group is open its journal records stay in the journal's buffer
// (past a few megabytes, in its spill file: DbJournalBuf::Hold) and no
// changed page of any table is written to make room, nor when a lock set
// inside the group gives back a table it changed: that lock stays until
// the group has written the table back (DbTables::Slot::kept). Commit then
// writes the group's journal text to the redo file "db.redo" (in the
// table folder), appends the same text to the journal in one write,
// writes the changed pages of every write-locked table back and removes
// the redo file. A writer killed before the redo file is in place leaves
// the tables and the journal as they were; one killed after it leaves a
// redo file that Recover completes: the journal gets the text when it
// lacks it, and the tables get the records again (they are final images,
// so applying them twice changes nothing). The next writer does so once
// it holds its table locks and before it reads through them
// (DbQuery::LockAll), so no group is made over tables half written back.
//
// The redo file is synced before its name appears and the folder after;
// the journal is synced once it holds the group, so a group Commit
// returned from survives a power cut in the journal. The tables are not
// synced here: the journal is what a restore after a power cut replays.
//
// Without a journal a group has nothing to complete from: its changes go
// to the tables as any others do.

#ifndef QX_SERVER_DB_DBATOMIC_H
#define QX_SERVER_DB_DBATOMIC_H

class DbTables;
class Error;

class DbAtomic {
 public:
  static const char kRedoFile[];

  // crashPoints: whether the tests' crash points stop inside this group.
  explicit DbAtomic(DbTables* tables, bool crashPoints = true);
  // A group neither committed nor undone is dropped as Undo drops it, so
  // a caller that returns early on a failure inside it leaves none of it;
  // the caller's failure is what it reports. One that changed nothing
  // just ends.
  ~DbAtomic();
  DbAtomic(const DbAtomic&) = delete;
  DbAtomic& operator=(const DbAtomic&) = delete;

  // The write locks of every table the group changed are held until the
  // call returns (the caller's, or kept by the group). Another group's
  // redo file in place (a writer of other tables, still committing) is
  // waited for, up to a bound. When the redo file or the journal cannot be
  // written, that bound is reached, or the redo file in place is a dead
  // writer's (killed while this group was open: only a writer holding
  // every table completes it), the group is undone: its records and its
  // table changes are dropped, or, should a page have reached a table
  // file meanwhile, writes are refused (DbTables::JournalFailed). A group
  // that changed nothing just ends.
  void Commit(Error* e);
  // Drops a group whose work failed before its Commit, as a Commit that
  // could not write it would: nothing of it reaches the journal or the
  // tables, and e gets the command's failure. Does nothing without a
  // journal (the changes went to the tables as they were made).
  void Undo(Error* e);

  // Completes the group that a dead writer left in the redo file; true
  // when there was one. A redo file whose writer still runs is left alone.
  // Takes every table's write lock while it works: the caller holds none.
  static bool Recover(DbTables* tables, Error* e);
  // Whether a redo file is there that no live writer holds, for Recover
  // (none while it works).
  static bool Orphaned();

 private:
  void End();
  void Drop();
  void Fail(Error* e);
  void Stands(int fd, const Error& why);

  DbTables* tables;
  int open;
  int before;  // the journal buffer's length when the group began
};

#endif
