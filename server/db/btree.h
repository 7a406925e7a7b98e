// BTree: the handle on one table file, the only face of the storage engine
// the table layer sees. It owns the descriptor, the page cache, the main
// tree context, one shared cursor for single-key operations and the open
// scans, and runs the protocol by which server processes share the file:
// flock-style file locks, the meta page's generation and writer pid, and
// cache invalidation. Keys and data cross as BTKey/BTData holders; results
// are int codes (below). One thread per handle.
//
// Write order: at unlock (and Flush, and close after a write lock) every
// changed page is written before the pages that record their freeing, and
// the meta page, which then reads clean, goes last. A process killed at any
// point leaves a file whose committed rows are all reachable; what it may
// leave is unreferenced pages, a stale checksum and its pid in the meta
// page, which the next writer counts and validation repairs.

#ifndef QX_SERVER_DB_BTREE_H
#define QX_SERVER_DB_BTREE_H

#include <cstdint>
#include <string>

class BTCache;
class BTCursor;
class BTInFlight;
class BTData;
class BTKey;
class BTMainContext;
class BTMeta;
class BTNode;
class BTScan;
class Error;
class StrBuf;
struct BTStats;

class BTree {
 public:
  // Result codes.
  enum {
    Ok = 0,
    Failed = 1,
    NotFound = 5,
    KeyTooLong = 6,
    ReadOnly = 7,
    NotLocked = 8,  // also: a non-waiting Lock found the file busy
    Replaced = 11,
  };
  // Options: bit 0 the engine's own format (required); bit 2 no writer pid;
  // bit 3 a file that looks like a creation cut short (zeros only) may be
  // made again from empty: only its opener knows that no row of it can be
  // lost. Without it such a file is refused (CreationCut) and left alone.
  enum { OptFormat = 1, OptNoWriterPid = 4, OptRemakeCut = 8 };

  // Opens or creates the file. On failure e says why and every operation
  // of the handle fails; delete it. New files are created 0600 at most:
  // tables hold password and ticket rows.
  BTree(const char* path, int openFlags, int mode, unsigned cacheBytes, int reserved,
        unsigned pageSize, int options, int freePct, Error* e);
  ~BTree();
  BTree(const BTree&) = delete;
  BTree& operator=(const BTree&) = delete;

  int Lock(bool write, bool noWait, Error* e);
  int Unlock(Error* e);
  // Writes the changes so far and keeps the write lock. whole: all of them
  // reach the file or, should the process die on the way, none until the
  // next writer completes them.
  int Flush(Error* e, bool whole = false);
  // Makes what was written to the file durable, unless dbopen.nofsync is 1.
  int Sync(Error* e);
  // Forgets the changes made under this write lock, unwritten: the file
  // keeps what it had. Sound only while none of them reached it.
  void DropChanges();
  bool Changed() const;

  // Before the first journal text of the changes under this write lock
  // goes to the journal (the table layer calls it): marks in the record of
  // pages in flight that the journal's records of the table from offset at
  // (of the journal file of that inode) on may be missing from the file
  // until the clean unlock, and takes the disk space the unlock's writes
  // will need. Ok, or Failed with e set: none of it may be journaled then.
  int MarkJournal(const std::string& journal, uint64_t journalInode, uint64_t at, Error* e);
  bool JournalMarked() const { return journalMarked; }
  // An append of the journal after the mark went whole: from now on the
  // journal may hold changes of this lock that only it can put back.
  void Journaled() { journaled = journalMarked; }
  // Whether the journal holds changes of this lock that the file may lack.
  bool JournaledUnwritten() const { return journaled; }
  // After a write lock: a writer stopped (killed, or its writes failed)
  // before the rows it journaled all reached the file. The journal's
  // records of the table from *at on are to be applied; until RedoStart
  // no row may change. RedoDone(true) once they are in and written back;
  // RedoDone(false) after a pass that failed: what it changed is dropped
  // unwritten and the journal mark stays, so the table is still behind
  // (no row changes under this lock, and the next one completes it).
  bool RedoPending(std::string* journal, uint64_t* journalInode, uint64_t* at) const;
  void RedoStart() { redoing = true; }
  void RedoDone(bool whole);
  // After a read lock: such a completion waits for a writer; the table
  // layer takes the write lock for it.
  bool NeedsWriter() const { return needsWriter; }
  // Whether a completion this lock found is still to be done: until it is,
  // the mark that calls for it stays.
  bool Incomplete() const { return needsWriter || leftForRedo || (redo && !redoing); }

  // Get may leave key and data referring to cached page bytes, valid until
  // the next operation on the handle or the unlock.
  int Get(BTKey& key, BTData& data, Error* e);
  int Put(BTKey& key, BTData& data, Error* e);
  int Delete(BTKey& key, Error* e);
  int Resequence(BTKey& key, double a, double b, unsigned* counter, Error* e);

  BTScan* OpenScan(Error* e, bool sequential = false);
  void CloseScan(BTScan* scan, Error* e);

  int CaseOrder() const { return caseOrder; }
  void SetCaseOrder(int value);
  int Generation();
  // The generation the file holds now, read from its shared map without a
  // lock: a writer bumps it as its last step, so an unchanged value says no
  // write finished since it was read. 0 when it cannot be read that way.
  uint32_t PeekGeneration();
  int UnlockCount();
  void ClearUnlockCount();
  uint32_t Checksum();

  // 0 sound; 1 problems left the tree or the free list incomplete.
  int Validate(int repair, BTKey* key);
  // Whether the last repairing Validate left out rows the tree held: a
  // root it made again empty, pages of the tree it could not reach, or
  // rows whose checksum no longer matched.
  bool RepairLost() const { return repairLost; }
  // A look that costs a page read, not the validation: whether the file
  // holds its root page whole as a tree page, and every page that the root
  // names lies whole inside it. When not,
  // what is wrong goes to why. Requires: locked.
  bool ShapeSound(StrBuf* why);
  void PrintStats(StrBuf& buf, int histogram, Error* e);
  void DumpPage(uint32_t n);

  unsigned PageSize() const { return pageSize; }
  bool IsReadOnly() const { return readOnly; }
  bool ByteSwapped() const { return byteSwapped; }
  bool Created() const { return created; }
  // Whether the open was refused because the file holds what a creation
  // cut short leaves, and OptRemakeCut was not given.
  bool CreationCut() const { return cut; }
  bool WriteLocked() const { return writeLocked; }
  // Whether the file lock is held (an Unlock whose writes failed has
  // still given it back).
  bool Locked() const;
  BTMainContext* Context() const { return ctx; }
  BTCache* Cache() const { return cache; }

  // Page counters at a tracking level: {pages read, pages written, buffers
  // cached, internal nodes resequenced, pages moved}; the cache's three and
  // the reorder pair are each zero unless over their thresholds.
  void Counts(int level, unsigned out[5]) const;
  // Appends the trace line of each group that is over its thresholds.
  void PrintCounts(int level, StrBuf* out) const;
  bool CountsOver(int level) const;
  void ClearCounts();

 private:
  friend class BTScan;
  int ReadMeta(unsigned asked, unsigned* recorded, Error* e);
  // Initialise, noting a failure of the system's (createFailed).
  int Create(unsigned asked, unsigned* recorded, Error* e);
  int Initialise(unsigned asked, unsigned* recorded, Error* e);
  // Whether the file is what a creation killed before its end leaves.
  bool Unfinished();
  int FinishWrites(Error* e, bool whole = false);
  // Under a new lock: completes a page write a dead writer was in. 0 done
  // or nothing to do, else the Lock result.
  int CompleteWrites(bool write, bool noWait, Error* e);
  bool AbandonChanges();
  bool Usable(Error* e);
  // Whether rows may change: not while the journal's are still to be put in.
  bool Changeable(Error* e);
  // Takes the disk space of the file up to page last, its size unchanged.
  bool ReserveTo(uint32_t last, Error* e);
  BTCursor* Shared();
  void DropCursors();
  int WalkTree(BTNode* node, int depth, BTStats* st, BTKey* key, int* levels);
  void WalkFile(BTMeta* meta, BTStats* st, BTKey* key, bool fix, int* levels, bool* stopped,
                bool* rootBad, uint32_t* mainSum, Error* e);
  // Under the write lock that found a stopped writer's mark in page 0: the
  // pages it wrote that no tree reaches (nor the free list) join the free
  // list, the end page comes back to the file's end and the checksum to
  // the rows the tree holds; a tree that does not walk whole is left to
  // -xv and -xr. Takes page 0's mark. The pages reclaimed; e says why a
  // walk could not be made.
  int Reclaim(Error* e);
  void CloseFd();

  int fd;
  bool repairLost = false;
  unsigned pageSize;
  bool readOnly;
  BTMainContext* ctx;
  BTCache* cache;
  BTInFlight* inFlight;  // writable handles only
  BTCursor* shared;
  BTScan* scans;
  bool byteSwapped;
  bool created;
  bool cut = false;
  bool createFailed = false;  // a write or lock of the creation failed
  bool upgraded = false;  // a read lock took the write lock to complete a write
  bool writeLocked;
  int caseOrder;
  int options;
  bool journalMarked = false;
  bool needsWriter = false;
  bool redo = false;
  bool redoing = false;
  // What this lock changed, dropped from memory unwritten.
  void DiscardCached();
  bool leftForRedo = false;  // changes dropped that the journal may hold in part
  bool journaled = false;
  std::string redoJournal;
  uint64_t redoInode = 0;
  uint64_t redoAt = 0;
};

class BTScan {
 public:
  int Seek(BTKey& key, Error* e);
  int SeekStart(Error* e);
  bool AtEnd();
  // The next entry: key and data may refer to cached page bytes.
  int Next(BTData& key, BTData& data, Error* e);
  bool NeedsReposition() const { return needsReposition; }
  bool HasCursor() const { return cursor != nullptr; }

 private:
  friend class BTree;
  BTScan(BTMainContext* ctx, bool sequential);
  ~BTScan();
  bool Usable(Error* e);

  BTCursor* cursor;
  BTScan* next;
  bool deletedUnder;
  bool needsReposition;
  bool sequential;
  BTMainContext* ctx;
};

#endif
