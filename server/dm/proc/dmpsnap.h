// DmpSnap: the lazy copies among the revisions of a file argument (their
// archive belongs to another file), optionally only those whose archive
// file lies under a second argument; the command then gives each an archive
// of its own. Read under one lock set gone before the constructor returns.
// Owns its rows and the pipe that found them. One thread.

#ifndef QX_SERVER_DM_PROC_DMPSNAP_H
#define QX_SERVER_DM_PROC_DMPSNAP_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DbPipe;
class DmFileMapper;
class Error;

class DmpSnap {
 public:
  // Requires: fm holds the file argument and, with archiveGiven, archive
  // the archive-path argument. A failed query leaves its error in e.
  DmpSnap(DmFileMapper* fm, DmFileMapper* archive, int archiveGiven, Error* e);
  ~DmpSnap();
  DmpSnap(const DmpSnap&) = delete;
  DmpSnap& operator=(const DmpSnap&) = delete;

  DmrRev* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  // "%depotFile%%depotRev% - copy from %lbrFile% %lbrRev%".
  static void FormatRow(const DmrRev& row, Error* e);
  // The revision row once it owns its archive: the archive named after its
  // own file and change, no longer lazy.
  static DmrRev Snapped(const DmrRev& row);

 private:
  DbPipe* pipe;
  DmpRows<DmrRev> rows;
};

#endif
