/*
 * Joins the trigger table's path lines with path-sorted file rows and returns the trigger rows of
 * the groups that match. The files come either from a caller's array or from the working rows that
 * the calling user and client hold in one change. Both ways need their lock set locked before
 * NewArray fetches.
 */
#include "server/dm/dmpipetriggers.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipesort.h"
#include "server/dm/dmtables.h"
#include "support/error.h"

DbArray* DmPipeTriggersForFiles(DbArray& files, DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabTrigger, 1);
  if (!q.LockAll(e)) return nullptr;
  // The scan positions by path: it needs the files in path order.
  files.Sort(files);
  DbPipeMapSets sets(new DbPipeDb(&q, kDmtTabTrigger), new DbPipeArray(&files, 0),
                     "TRname,TRtrigger", "TRdfile", "TRmapflag", "INtfile");
  return sets.NewArray(e);
}

DbArray* DmFileMapper::MatchTriggers(int change, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabTrigger, 1);
  DmrWorking probe;
  probe.WOclient = caller->Client().DOname;
  probe.WOuser = caller->User().USuser;
  probe.WOchange = change;
  DbPipe* opened = new DbPipeRestrict(DmPipeWorking(&q, this, 2),
                                      reinterpret_cast<const char*>(&probe),
                                      "WOclient,WOuser,WOchange");
  // The scan positions by path: it needs the files in path order.
  opened = new DbPipeSort(opened, "WOdfile");
  DbPipeMapSets sets(new DbPipeDb(&q, kDmtTabTrigger), opened, "TRname,TRtrigger", "TRdfile",
                     "TRmapflag", "WOdfile");
  // Locked only after the pipes are built, since DmPipeWorking opens its tables through q as well.
  if (!q.LockAll(e)) return nullptr;
  return sets.NewArray(e);
}
