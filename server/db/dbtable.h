// One open server table (DbTable) over one B-tree file named after the
// table, and a key-order scan of it (DbCursor). A table packs newest-layout
// records into a key and a versioned data part, unpacks rows of older
// versions, journals every change and counts its work. Records passed in
// stay the caller's. A table belongs to one table set and one thread.

#ifndef QX_SERVER_DB_DBTABLE_H
#define QX_SERVER_DB_DBTABLE_H

#include <cstdint>
#include <string>

#include "server/db/btkey.h"
#include "support/timer.h"

class BTree;
class BTScan;
class DbJournal;
class DbRecordDb;
class DbSchema;
class Error;
class StrBuf;
struct DbTableInfo;

// Packed bytes of one key or data part; ordered by the table's key layout
// when it has one, bytewise otherwise.
class DbThang : public BTBytes {
 public:
  explicit DbThang(const DbRecordDb* key = nullptr) : layout(key) {}
  int compare(const unsigned char* b, int length) const override;
  const char* Bytes() const { return reinterpret_cast<const char*>(data()); }

 private:
  const DbRecordDb* layout;
};

struct DbTableStats {
  int reported;
  const char* name;
  int nameLength;
  unsigned pagesRead, pagesWritten, pagesCached, reorderedInternal, reorderedLeaf;
  int gets, puts, deletes, positions, scans;
  int readLocks, writeLocks;
  int waitRead, waitWrite, heldRead, heldWrite;
  int maxWaitRead, maxWaitWrite, maxHeldRead, maxHeldWrite;
};

class DbTable {
 public:
  // OpenExisting: as OpenNoCreate, but the handle is writable, so that its
  // locks complete a write of the table that failed or was killed part-way
  // (its record of pages in flight) before rows are read; a file this
  // process may not write is opened to be read only.
  enum { OpenNormal = 0, OpenNoCreate = 1, OpenReplay = 2, OpenExisting = 3 };

  DbTable(DbTableInfo* info, DbJournal* journal);
  ~DbTable();
  DbTable(const DbTable&) = delete;
  DbTable& operator=(const DbTable&) = delete;

  const char* Name() const;
  DbTableInfo* Info() const { return info; }
  DbSchema* Schema() const { return schema; }
  bool IsOpen() const { return tree != nullptr; }
  int LockMode() const { return lockMode; }

  void Open(int openMode, Error* e);
  // Where the journal file is when the table journals to none (a
  // maintenance mode): looked at before a file of zeros is made again.
  void SetJournalPath(const StrBuf* path) { journalPath = path; }
  // Mode 1 read, 2 write, 0 release. flag: when taking, do not wait; when
  // releasing, do not count the held time. 0 success, 1 failure or busy.
  // The first lock of an opened file looks at its shape (BTree::ShapeSound):
  // a damaged file fails it and every later one, naming the cure.
  int Lock(int mode, int flag, Error* e);
  // For the validator, which reports damage in full: no look at the shape.
  void SkipShapeCheck() { checkShape = false; }

  bool Get(char* record, Error* e);
  void Put(const char* record, Error* e);
  bool Del(const char* record, Error* e);
  void Verify(const char* record, Error* e);
  // whole: the changes reach the file all or none (BTree::Flush).
  void Flush(Error* e, bool whole = false);
  // Gives back the memory its page cache grew to beyond its limit.
  void TrimCache();
  // What was written to the file made durable (BTree::Sync).
  void Sync(Error* e);
  // The changes of this write lock not yet written, dropped unwritten.
  void DropChanges();
  bool Changed() const;

  // Whether the table changed under its write lock and journals, and the
  // journal was not yet told (MarkJournal) since the lock was taken.
  bool NeedsJournalMark() const;
  // Before the first journal text of this write lock's changes goes to the
  // journal file named: the table may lack its records from offset at of
  // it on until its clean unlock; and the disk space its write-back needs
  // is taken now (BTree::MarkJournal). e set: none of it may be journaled.
  void MarkJournal(const std::string& journal, uint64_t inode, uint64_t at, Error* e);
  // After a lock: a writer left the table behind its journal, or a write
  // of its pages unfinished, which DbTables::Complete completes first.
  bool Incomplete() const;
  // After an append of the journal: what the table's changes under this
  // lock the journal took so far is in the journal file.
  void Journaled();
  // Whether the journal holds changes of this lock that its file may lack
  // (a write of them failed, or has yet to be made).
  bool JournaledUnwritten() const;
  bool RedoPending(std::string* journal, uint64_t* inode, uint64_t* at) const;
  // Around applying the journal's rows again: they change the table
  // without being journaled a second time.
  void BeginRedo();
  // whole: the rows are all in and written; otherwise the table stays
  // behind its journal mark (BTree::RedoDone).
  void EndRedo(bool whole);
  // Whether the table file's lock is held.
  bool FileLocked() const;
  int Validate(Error* e, int repair);
  // Whether its last repair left out rows it held (BTree::RepairLost).
  bool RepairLost() const;
  int UnlockCount();
  uint32_t Checksum();
  // BTree::PeekGeneration, the table opened first when its file exists; 0
  // when there is none (or it cannot be opened).
  uint32_t PeekGeneration();
  void ClearUnlockCount(Error* e);
  void Reorder(StrBuf* out, int kind, int pageLimit, Error* e);
  void PrintStats(StrBuf* out, int option, Error* e);
  long long FileSize();
  void Unlink(Error* e);

  bool TrackOver(int level);
  void TrackReport(int level, StrBuf* out);
  void ResetTrack();
  void Stats(int level, DbTableStats* s);

 private:
  friend class DbCursor;
  bool Locked() const { return lockMode != 0; }
  // Fills the record from a stored key and data; false after an error.
  bool Unpack(const DbThang& k, const DbThang& d, char* record, bool keyToo,
              const struct ErrorId& formatMsg, Error* e);
  void PackKey(const char* record, DbThang& k);
  void Trace(const char* what, const char* record);
  // The journal's path, or null when no journal is kept.
  const char* JournalFile() const;
  // Makes the missing table file whole aside and links it in; false, with
  // the system's error in e, when it could not.
  bool MakeAside(unsigned pageSize, Error* e);

  DbSchema* schema;
  DbRecordDb* keyLayout;
  DbTableInfo* info;
  BTree* tree;
  DbJournal* journal;
  DbJournal* redoSaved = nullptr;  // the journal while BeginRedo holds it back
  const StrBuf* journalPath = nullptr;
  bool checkShape = true;
  bool shapeChecked = false;
  StrBuf damage;  // what the shape check found wrong
  int lockMode;
  DbThang key;
  DbThang data;
  StrBuf packed;  // kept, so that packing a row allocates nothing
  Timer timer;
  int keyCount;
  int fieldCount;
  int gets, puts, deletes, positions, scans, readLocks, writeLocks;
  int totalWait[2], totalHeld[2], maxWait[2], maxHeld[2];
  int lockStart;
  int createdForReplay;
  int btOptions;
};

class DbCursor {
 public:
  // kind 0 key order; 1 leaf-page order (read-only, forward only).
  explicit DbCursor(DbTable* table, int kind = 0);
  virtual ~DbCursor();
  DbCursor(const DbCursor&) = delete;
  DbCursor& operator=(const DbCursor&) = delete;

  // The next record; false at the end or after an error.
  bool Scan(char* record, Error* e);
  // The next Scan starts at the record's key (the first key when null).
  void Pos(const char* record);

 private:
  DbTable* table;
  BTScan* scan;
  DbThang key;
  DbThang data;
  int state;
  int kind;
};

#endif
