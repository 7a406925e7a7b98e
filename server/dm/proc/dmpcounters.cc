#include "server/dm/proc/dmpcounters.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/msgdm.h"

namespace {

// Configurables listed as counters, in the order they are read.
const char* const kConfigCounters[] = {"monitor", "security", "unicode", "minClient",
                                       "minClientMessage"};

}  // namespace

DmpCounters::DmpCounters(DmContext* dm, int useNameval, Error* e) : pipe(nullptr) {
  DbQuery q(dm->Tables());
  // The configurables are read through lock sets of their own, which may
  // only count further uses of what this one holds.
  if (!useNameval) q.GetDb(kDmtTabConfig, 1);
  pipe = new DbPipeDb(&q, useNameval ? kDmtTabNameval : kDmtTabCounters);
  if (!q.LockAll(e)) return;
  rows.Adopt(pipe->NewArray(e), "DmpCounters");
  if (useNameval || e->Test()) return;

  StrRef any("any");
  for (const char* name : kConfigCounters) {
    DmrCounters row;
    row.COname = name;
    if (!dm->GetConfig(any, row.COname, row.COvalue, 1, e)) {
      if (e->Test()) return;
      continue;
    }
    rows.Array()->Put(Rec(&row), e);
    if (e->Test()) return;
  }
  DbRecord key;
  key.SetOrder(*rows.Array(), "COname");
  rows.Array()->Sort(key);
}

DmpCounters::~DmpCounters() { delete pipe; }

void DmpCounters::FormatRow(const DmrCounters& row, Error* e) {
  e->Set(MsgDm::CountersData) << row.COname << row.COvalue;
}
