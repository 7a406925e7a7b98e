// Scans of one key range of a table, for procedures that read a few rows
// beside their main query under the same lock set: the revisions of one
// depot file from a revision downwards (db.rev and the tables of its
// layout), and the opened rows whose client file starts with a prefix
// (db.working, db.workingx). Requires: the table is locked for reading.
// One thread.

#ifndef QX_SERVER_DM_PROC_DMPSCAN_H
#define QX_SERVER_DM_PROC_DMPSCAN_H

#include <string.h>

#include "server/db/dbtable.h"
#include "server/dm/dmrows.h"

// Revisions descend: this one sorts before every revision of a file.
constexpr int kDmpNewestRev = 0x7fffffff;

// Calls each(row) for the file's revisions at or below from, newest first,
// until it returns false.
template <class F>
void DmpEachRev(DbTable* t, const StrPtr& file, int from, Error* e, F each) {
  DbCursor c(t);
  DmrRev key;
  key.REdfile = file;
  key.RErev = from;
  c.Pos(Rec(&key));
  DmrRev r;
  while (c.Scan(Rec(&r), e) && r.REdfile == file) {
    if (!each(r)) return;
    r = DmrRev();
  }
}

// Calls each(row) for the opened rows whose client file begins with prefix.
template <class F>
void DmpEachWorking(DbTable* t, const StrPtr& prefix, Error* e, F each) {
  DbCursor c(t);
  DmrWorking w;
  w.WOcfile = prefix;
  c.Pos(Rec(&w));
  while (c.Scan(Rec(&w), e) && !strncmp(w.WOcfile.Text(), prefix.Text(), prefix.Length())) {
    if (!each(w)) return;
    w = DmrWorking();
  }
}

#endif
