// DmpBucket: the archive, restore and purge procedure. Over the revisions
// of one file argument it classifies each: may it be moved into the
// archive depot, or does it already have a bucket row there (db.revbx) to
// restore or purge. The handler walks the rows with Next, moves the
// content, then one write operation rewrites db.rev, db.revbx and the head
// indexes in batches of short lock sets. Owns its pipes and rows; the
// mapper and the archive mapping are the caller's and must outlive it.
// One thread.

#ifndef QX_SERVER_DM_PROC_DMPBUCKET_H
#define QX_SERVER_DM_PROC_DMPBUCKET_H

#include <vector>

#include "server/db/dbrecord.h"
#include "server/dm/dmrows.h"

class DbArray;
class DbPipe;
class DbTable;
class DmContext;
class DmFileMapper;
class Error;
class MapTable;

// Modes of DmpBucket.
enum DmpBucketMode { DmpBucketArchiveMode = 0, DmpBucketRestoreMode = 1, DmpBucketPurgeMode = 2 };

// What may be done with a revision.
enum DmpBucketState {
  DmpBucketNone = 0,
  DmpBucketArchivable = 1,
  DmpBucketInBucket = 2,  // restorable or purgeable
  DmpBucketHead = 3,
  DmpBucketDeltas = 4,
  DmpBucketLazy = 5,
  DmpBucketShared = 6,
  DmpBucketTraitSet = 7,
  DmpBucketDeleted = 8,
};

// A result row: the revision, its path in the archive depot, its bucket
// row (for a revision not yet archived, the revision itself with dfile
// and afile in the archive depot), whether it is the head, its state.
struct DmpBucketRow {
  DmrRev revision;
  StrBuf BUdfile;
  DmrRev bucket;
  int head = 0;
  int state = 0;
};

// The mapping of every local and stream depot file to its path below the
// archive depot named depot (the caller's), or null with e set when no
// archive depot has that name.
MapTable* CheckArchiveDepot(DmContext* dm, const StrPtr& depot, Error* e);

class DmpBucket {
 public:
  DmpBucket(DmFileMapper* fm, const StrPtr& depot, MapTable* archiveMap, int mode,
            int allowDeltas, int archiveHeads, Error* e);
  ~DmpBucket();
  DmpBucket(const DmpBucket&) = delete;
  DmpBucket& operator=(const DmpBucket&) = delete;

  DmpBucketRow* Next();

  static const char* StateName(int state);
  static void ArchivingMessage(const DmpBucketRow& row, Error* e);
  static void RestoringMessage(const DmpBucketRow& row, Error* e);
  static void PurgedMessage(const DmpBucketRow& row, Error* e);
  // States 3 to 7 only; e is left alone for the others.
  static void SkipMessage(const DmpBucketRow& row, Error* e);

  void CheckResult(const StrPtr* arg, Error* e);

  // Each writes the rows of its state, at most batch of them per lock set.
  // A row that changed since it was classified is passed over, and
  // afterwards every row of the state that was not written (passed over,
  // or not reached because of an error) has state 0: its content must
  // stay where the tables still find it.
  void Archive(int batch, Error* e);
  void Restore(int batch, Error* e);
  void Purge(int batch, Error* e);

  int ArchivableCount() const { return archivable; }
  int BucketCount() const { return restorable; }

 private:
  int IsHead(DbTable* revhx, DbTable* revdx, const StrPtr& file, int rev, Error* e);
  void Write(int mode, int batch, Error* e);

  DmFileMapper* fm;
  DmContext* dm;
  int mode;
  DbPipe* pipe;  // the classification chain, kept for the empty reason
  DbRecord layout;
  DbArray* rows;
  int cursor;
  int archivable;
  int restorable;
  StrBuf headFile;
  int headRev;
};

#endif
