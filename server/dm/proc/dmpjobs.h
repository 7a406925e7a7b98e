// DmpJobs: the jobs of the jobs listing - all of them, those a query
// expression matches, those fixed by changes that touched the argument's
// files, or the jobs in both of the last two - as db.job rows in name
// order (or reversed). The query runs in the constructor; the job manager
// is the command's and evaluates the query against its spec. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPJOBS_H
#define QX_SERVER_DM_PROC_DMPJOBS_H

#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DmFileMapper;
class Error;
class JobMgr;
class StrPtr;

class DmpJobs {
 public:
  // query (may be null or empty): a job search expression. Requires: with
  // hasFiles, the mapper holds the argument.
  DmpJobs(DmFileMapper* fm, int hasFiles, const StrPtr* query, int integrations, int reverse,
          int max, JobMgr* jobs, Error* e);

  DmrJob* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  // The job's list line, or with longForm its summary and description.
  void FormatRow(const DmrJob& row, int longForm, Error* e);

 private:
  JobMgr* jobs;
  DmpRows<DmrJob> rows;
};

#endif
