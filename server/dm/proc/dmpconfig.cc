#include "server/dm/proc/dmpconfig.h"

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/msgdm.h"

DmpConfig::DmpConfig(DmContext* dm, Error* e) : pipe(nullptr) {
  DbQuery q(dm->Tables());
  pipe = new DbPipeDb(&q, kDmtTabConfig);
  if (!q.LockAll(e)) return;
  rows.Adopt(pipe->NewArray(e), "DmpConfig");
}

DmpConfig::~DmpConfig() { delete pipe; }

void DmpConfig::FormatRow(const DmrConfig& row, Error* e) {
  e->Set(MsgDm::ConfigData) << row.CFsname << row.CFname << row.CFvalue;
}
