// DmpCounters: every counter in name order: the rows of db.counters with
// the configurables that stand in for counters, or the rows of db.nameval
// alone. Read under one lock set that is gone before the constructor
// returns. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPCOUNTERS_H
#define QX_SERVER_DM_PROC_DMPCOUNTERS_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DbPipe;
class DmContext;
class Error;

class DmpCounters {
 public:
  // The outcome is in e; on failure there are no rows.
  DmpCounters(DmContext* dm, int useNameval, Error* e);
  ~DmpCounters();
  DmpCounters(const DmpCounters&) = delete;
  DmpCounters& operator=(const DmpCounters&) = delete;

  DmrCounters* Next() { return rows.Next(); }
  // The row as "name = value".
  static void FormatRow(const DmrCounters& row, Error* e);

 private:
  DbPipe* pipe;
  DmpRows<DmrCounters> rows;
};

#endif
