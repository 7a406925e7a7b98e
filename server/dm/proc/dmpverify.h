// DmpVerify: one batch of the revisions of a file argument whose archives
// verify reads and digests: those missing a digest or size, every one with
// content, or every one, optionally one per archive revision. A batch ends
// at its size with the first revision not taken kept for the next batch,
// a new DmpVerify under a fresh lock set, so that a long verification
// never holds the tables. Read under one lock set gone before the
// constructor returns. Owns its rows and the pipe that found them. One
// thread.

#ifndef QX_SERVER_DM_PROC_DMPVERIFY_H
#define QX_SERVER_DM_PROC_DMPVERIFY_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DbPipe;
class DmFileMapper;
class Error;

// Which revisions a batch keeps.
enum : int {
  kDmpVerifyMissing = 0,  // content, and no digest or no size
  kDmpVerifyContent = 1,  // every revision with content
  kDmpVerifyAll = 2,
};

class DmpVerify {
 public:
  // maxRevs: the batch ends for good at that many (0: no limit); batch:
  // it ends there with more to come (0: no batches). start (may be null)
  // is where the previous batch stopped; resume receives where this one
  // did when More().
  DmpVerify(DmFileMapper* fm, int mode, int onePerArchive, int maxRevs, int batch,
            const DmrRev* start, DmrRev* resume, Error* e);
  ~DmpVerify();
  DmpVerify(const DmpVerify&) = delete;
  DmpVerify& operator=(const DmpVerify&) = delete;

  DmrRev* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  int More() const { return more; }
  // status may be null; a row with a status is a failure. level: the
  // client's action-name level.
  void FormatRow(const DmrRev& row, const StrPtr* status, int level, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  DbPipe* pipe;
  DmpRows<DmrRev> rows;
  int more;
  StrBuf digest;
};

#endif
