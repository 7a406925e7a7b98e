#include "server/dm/dmpipetriggers.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"

DbArray* DmPipeTriggersForFiles(const DbArray& files, DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabTrigger, 1);
  if (!q.LockAll(e)) return nullptr;
  // The scan positions by path: it needs the files in path order.
  DbArray* sorted = new DbArray(&files);
  sorted->AddAll(files);
  sorted->Sort(*sorted);
  DbPipeMapSets sets(new DbPipeDb(&q, kDmtTabTrigger), new DbPipeArray(sorted, 1),
                     "TRname,TRtrigger", "TRdfile", "TRmapflag", "INtfile");
  return sets.NewArray(e);
}
