// DmpConfig: every configurable stored in db.config, in key order (server
// name, then variable), read under one lock set that is gone before the
// constructor returns. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPCONFIG_H
#define QX_SERVER_DM_PROC_DMPCONFIG_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DbPipe;
class DmContext;
class Error;

class DmpConfig {
 public:
  // The outcome is in e; on failure there are no rows.
  DmpConfig(DmContext* dm, Error* e);
  ~DmpConfig();
  DmpConfig(const DmpConfig&) = delete;
  DmpConfig& operator=(const DmpConfig&) = delete;

  DmrConfig* Next() { return rows.Next(); }
  // The row as "server: variable = value".
  static void FormatRow(const DmrConfig& row, Error* e);

 private:
  DbPipe* pipe;
  DmpRows<DmrConfig> rows;
};

#endif
