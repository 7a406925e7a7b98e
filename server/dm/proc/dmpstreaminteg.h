// DmpStreamInteg: for one stream and one direction (to its parent, or from
// it), whether changes may flow that way, whether copy or merge is the
// operation expected, and whether changes are still to flow. The stream
// record's cached answer is used while the stream's view and its parent's
// change are those it was computed for; otherwise, unless only the cache
// may answer, an integration query under a lock set of its own stops at
// the first change still to flow. Reads only; the caller writes the cache
// back (WriteCache). One thread.

#ifndef QX_SERVER_DM_PROC_DMPSTREAMINTEG_H
#define QX_SERVER_DM_PROC_DMPSTREAMINTEG_H

#include "server/dm/dmrows.h"

class DmContext;
class DmFileMapper;
class Error;

// Status bits of the stream record.
enum : int {
  kStreamCopyOutstanding = 1,
  kStreamCopyNone = 2,
  kStreamMergeOutstanding = 4,
  kStreamMergeNone = 8,
};

class DmpStreamInteg {
 public:
  // extraMapper (may be null) takes the high-water limit of a merge.
  DmpStreamInteg(DmFileMapper* sourceMapper, DmFileMapper* targetMapper,
                 DmFileMapper* extraMapper, const StrPtr& stream, const StrPtr* parent,
                 int toParent, int fromParent, int cacheOnly, int reportOnly, int reverseCheck,
                 Error* e);

  // After a query: the answer into the stream record's cache.
  void WriteCache(Error* e);

  DmrStream record;
  DmrStream parentBase;
  StrBuf parentPath;
  int hasParentBase = 0;
  int notConfigured = 1;
  int copyDirection = 0;
  int parentOverridden = 0;
  int isVirtual = 0;
  int queried = 0;
  int outstanding = 0;
  int nothingOutstanding = 0;
  // The high-water change a merge may start from, or 0.
  int highChange = 0;

 private:
  void Query(DmFileMapper* source, DmFileMapper* target, int toParent, int reverseCheck,
             Error* e);

  DmContext* dm = nullptr;
  unsigned viewHash = 0;
  int counter = 0;
  int toParent = 0;
};

#endif
