// DmpFiles: the depot revisions one file argument names, for the files,
// print and sizes commands: head revisions by default, every revision with
// all, with totals of sizes and blocks for the sizes commands. The query
// runs in the constructor under one read lock set, gone before it returns;
// its rows wait in a spill list, so that a listing of the whole depot
// holds a bounded part of it. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPFILES_H
#define QX_SERVER_DM_PROC_DMPFILES_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmpspillrows.h"

class DbPipe;
class DmFileMapper;
class Error;

struct DmpFilesSwitches {
  int all = 0;          // every revision, not only the head
  int sizes = 0;        // deleted revisions skipped
  int summary = 0;      // totals only, no rows
  int noLazy = 0;       // lazy copies left out of the totals
  long long blockSize = 0;
  int max = 0;          // at most this many revisions (0: no limit)
  int shelved = 0;      // from db.revsh
  int archived = 0;     // db.revbx as well
  int print = 0;        // keyword revisions of a shelved change dated from db.rev
  int existingOnly = 0; // deleted revisions skipped, heads of live files only
};

class DmpFiles {
 public:
  // Requires: the mapper holds the argument (DmFileMapper::SetArg).
  DmpFiles(DmFileMapper* fm, const DmpFilesSwitches& s, Error* e);
  ~DmpFiles();
  DmpFiles(const DmpFiles&) = delete;
  DmpFiles& operator=(const DmpFiles&) = delete;

  // Valid until the next call; null at the end, or with e set when the
  // row cannot be read back.
  DmrRev* Next(Error* e) { return rows.Next(e); }
  int Count() const { return rows.Count(); }
  size_t RowsInMemory() const { return rows.InMemory(); }
  // "[arg - no|No] such file(s)." or the source's own reason, when empty.
  void EmptyResult(const StrPtr* arg, Error* e);
  // "%depotFile%%depotRev% - %action% %change% (%type%)".
  static void FormatRow(const DmrRev& row, int actionLevel, Error* e);
  // "%depotFile%%depotRev% %fileSize% bytes [%blockCount% blocks]"; an
  // unknown size (-1) shows "<n/a>" and no block count.
  static void SizeMessage(const DmrRev& row, long long blockSize, Error* e);
  // "%path% %fileCount% files %fileSize% bytes [%blockCount% blocks]".
  void SummaryMessage(const StrPtr& arg, int withBlocks, Error* e) const;
  // Whole blocks of blockSize bytes that size takes; 0 without a block size.
  static long long Blocks(long long size, long long blockSize) {
    return blockSize > 0 && size > 0 ? (size + blockSize - 1) / blockSize : 0;
  }

  int FileCount() const { return fileCount; }
  long long TotalSize() const { return totalSize; }
  long long BlockCount() const { return blockCount; }

 private:
  DbPipe* pipe;
  DmpSpillRows<DmrRev> rows;
  int fileCount;
  long long totalSize;
  long long blockCount;
};

#endif
