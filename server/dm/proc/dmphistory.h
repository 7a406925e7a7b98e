// The walks of a file's history that the history and annotation procedures
// share: its revisions from one downwards, and the integration records whose
// target it is. Requires: the tables are locked for reading. One thread.

#ifndef QX_SERVER_DM_PROC_DMPHISTORY_H
#define QX_SERVER_DM_PROC_DMPHISTORY_H

#include <vector>

#include "server/db/dbtable.h"
#include "server/dm/dmrows.h"

// each(const DmrRev&) for the file's revisions from `from` down (db.rev
// keeps them newest first); it returns false to stop.
template <class F>
void DmpRevisionsDown(DbTable* rev, const StrPtr& file, int from, Error* e, F each) {
  DbCursor c(rev);
  DmrRev key;
  key.REdfile = file;
  key.RErev = from;
  c.Pos(Rec(&key));
  DmrRev r;
  while (c.Scan(Rec(&r), e) && r.REdfile == file)
    if (!each(r)) return;
}

// The db.integed records whose target is the file, in key order.
inline std::vector<DmrInteged> DmpIntegedInto(DbTable* integed, const StrPtr& file, Error* e) {
  std::vector<DmrInteged> out;
  DbCursor c(integed);
  DmrInteged key;
  key.INtfile = file;
  c.Pos(Rec(&key));
  DmrInteged r;
  while (c.Scan(Rec(&r), e) && r.INtfile == file) out.push_back(r);
  return out;
}

#endif
