/*
 * Builds the job list from a pipe whose start depends on the arguments: jobs a query found, jobs
 * tied to files through changes and fixes, the join of both, or all of db.job. The constructor
 * searches first, then locks and collects; FormatRow later asks the job manager for a line by job
 * name.
 */
#include "server/dm/proc/dmpjobs.h"

#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/qryparse.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmjobsearch.h"
#include "server/dm/dmpipechanges.h"
#include "server/dm/dmtables.h"
#include "server/db/dbtableinfo.h"
#include "support/error.h"

DmpJobs::DmpJobs(DmFileMapper* fm, int hasFiles, const StrPtr* query, int integrations,
                 int reverse, int max, JobMgr* jobs, Error* e)
    : jobs(jobs) {
  DmContext* dm = fm->Context();
  // The search reads the word index under its own lock set, before ours.
  std::unique_ptr<DbArray> found;
  if (query && query->Length()) {
    QryParser parser;
    std::unique_ptr<QryParse> tree(parser.Parse(query->Text(), e, 1));
    if (e->Test()) return;
    JobSearch search(dm, jobs->GetSpec());
    found.reset(tree ? search.Run(tree.get(), e) : nullptr);
    if (e->Test()) return;
    // An empty array still counts as a query result. Left null, it would make the code below list
    // every job.
    if (!found) found.reset(new DbArray(DmtTableList()[kDmtTabJob].schema));
  }

  DbQuery q(dm->Tables(), fm->Caller());
  DbPipe* fixed = nullptr;
  if (hasFiles) {
    DbPipe* p = DmPipeChangesOfFiles(&q, fm, integrations);
    p = new DbPipeJoin(p, new DbPipeDb(&q, kDmtTabFixrev), "REchange/FXchange", DbPipeJoin::Subst);
    // Several changes can fix one job, so the fixes are sorted to bring its repeats together
    // before they are reduced to one row.
    p = new DbPipeSort(p, "FXjob");
    p = new DbPipeJoin(p, new DbPipeDb(&q, kDmtTabJob), "FXjob/JOjob", DbPipeJoin::Subst);
    fixed = new DbPipeUniq(p, "JOjob");
  }
  DbPipe* p;
  if (found) {
    p = new DbPipeJoin(new DbPipeArray(found.release(), 1), new DbPipeDb(&q, kDmtTabJob),
                       "JOjob/JOjob", DbPipeJoin::Subst);
    if (fixed) p = new DbPipeJoin(p, fixed, "JOjob/JOjob", DbPipeJoin::Subst);
  } else {
    p = fixed ? fixed : new DbPipeDb(&q, kDmtTabJob);
  }
  if (reverse) p = new DbPipeSort(p, "JOjob=d");
  std::unique_ptr<DbPipe> pipe(p);
  if (!q.LockAll(e)) return;
  // The cut comes after the sort: reverse with max 5 keeps the last five names. A max of 0 or less
  // means no limit.
  DbArray* out = max > 0 ? pipe->NewArrayMax(fm->Caller(), max, e)
                         : pipe->NewArrayKeepAlive(fm->Caller(), e);
  rows.Adopt(out, "DmrJob");
  if (e->Test()) rows.Adopt(nullptr, "DmrJob");
}

void DmpJobs::FormatRow(const DmrJob& row, int longForm, Error* e) {
  if (longForm)
    jobs->JobSummaryLine(row.JOjob, e);
  else
    jobs->JobListLine(row.JOjob, e);
}
