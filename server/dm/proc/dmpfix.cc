/*
 * Writes and removes the records that tie jobs to a change, and gathers such records for listing.
 * DmpFix loads its change and status once in the constructor, and Fix and Unfix then reuse both
 * for each job they are given. DmpFixes does its reading in the constructor, choosing between the
 * file pipe, db.fixrev by change and db.fix by job; Next only walks the finished rows. Errors and
 * success messages travel on the same Error, so the steps test it before going on.
 */
#include "server/dm/proc/dmpfix.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmpipechanges.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"

DmpFix::DmpFix(DmFileMapper* fm, int number, const StrPtr* s, JobMgr* jobs, Error* e)
    : fm(fm), jobs(jobs) {
  DmContext* dm = fm->Context();
  // GetChange can fail without setting e, when the change is merely absent; the message is
  // supplied here so that failure always shows on e.
  if (!dm->GetChange(number, change, e)) {
    if (!e->Test()) e->Set(MsgDm::NoSuchChange) << DmtFmtChange(&number);
    return;
  }
  if (s) {
    jobs->CheckFixStatus(*s, e);
    status = *s;
  } else {
    jobs->DefaultFixStatus(status);
  }
}

// The record is written first, the job manager told next and the message set last, each only while
// e is clear, so a failed write never reaches the job.
void DmpFix::Fix(const StrPtr& name, Error* e) {
  DmContext* dm = fm->Context();
  DmrJob job;
  if (!dm->GetJob(name, job, 2, e)) return;
  DmCaller* caller = fm->Caller();
  dm->PutFix(change, job, caller->User().USuser, caller->Client().DOname, status, e);
  if (!e->Test())
    jobs->FixJob(JobMgr::FixAdded, job.JOjob, change.CHchange, change.CHstatus, status, e);
  if (!e->Test())
    e->Set(MsgDm::FixAdd) << job.JOjob << DmtFmtChangeLower(&change.CHchange) << status;
}

void DmpFix::Unfix(const StrPtr& name, Error* e) {
  DmContext* dm = fm->Context();
  DmrJob job;
  if (!dm->GetJob(name, job, 1, e)) return;
  dm->DeleteFix(change, job, e);
  if (!e->Test())
    jobs->FixJob(JobMgr::FixDeleted, job.JOjob, change.CHchange, change.CHstatus, status, e);
  if (!e->Test()) e->Set(MsgDm::FixDelete) << job.JOjob << DmtFmtChangeLower(&change.CHchange);
}

namespace {

// The defaults span every non-negative int, so a bound that is not given excludes nothing.
struct ChangeRange {
  int lower = 0;
  int upper = 0x7fffffff;
};

// Whether the argument's revision part is at most two change-number
// bounds; their range in r.
bool ChangeBoundsOnly(const DmLimitRev& limits, ChangeRange& r) {
  // No limit at all is not a range: such an argument goes through the files instead.
  if (!limits.Count() || limits.Count() > 2) return false;
  for (int i = 0; i < limits.Count(); ++i) {
    const DmLimit* l = limits.Get(i);
    if (l->kind != kDmLimitChange) return false;
    int v = l->value.REchange;
    switch (l->op) {
      // Each bound can only narrow the range: at least 100 with below 200 gives 100 to 199.
      case kDmLimitGe: r.lower = std::max(r.lower, v); break;
      case kDmLimitGt: r.lower = std::max(r.lower, v + 1); break;
      case kDmLimitLe: r.upper = std::min(r.upper, v); break;
      case kDmLimitLt: r.upper = std::min(r.upper, v - 1); break;
      // Any other operator pins both ends to the one change.
      default: r.lower = std::max(r.lower, v); r.upper = std::min(r.upper, v); break;
    }
  }
  return true;
}

// The fixes of one change from db.fixrev.
void FixesOf(DbTable* fixrev, int change, std::vector<DmrFix>& out, Error* e) {
  DbCursor c(fixrev);
  DmrFix k;
  k.FXchange = change;
  // The key has a change but no job, so the scan starts at the change's first fix and stops at the
  // next change.
  c.Pos(Rec(&k));
  DmrFix f;
  while (c.Scan(Rec(&f), e) && f.FXchange == change) {
    out.push_back(f);
    f = DmrFix();
  }
}

}  // namespace

DmpFixes::DmpFixes(DmFileMapper* fm, int hasFiles, const StrPtr* job, int hasChange, int change,
                   int integrations, int max, Error* e) {
  DmContext* dm = fm->Context();
  ChangeRange range;
  const bool path = hasFiles && fm->ArgLength() > 0;
  const bool bounds = hasFiles && !path && ChangeBoundsOnly(fm->Limits(), range);
  // A bare change range can skip the files, unless integrations are wanted, since only the file
  // pipe takes that switch.
  const bool byFiles = hasFiles && (path || integrations || !bounds);
  DbQuery q(dm->Tables(), fm->Caller());
  DbTable* fix = q.GetDb(kDmtTabFix, 1);
  DbTable* fixrev = q.GetDb(kDmtTabFixrev, 1);
  std::unique_ptr<DbPipe> changes;
  if (byFiles) changes.reset(DmPipeChangesOfFiles(&q, fm, integrations));
  if (!q.LockAll(e)) return;

  auto byJob = [](const DmrFix& a, const DmrFix& b) { return a.FXjob.SCompare(b.FXjob) < 0; };
  auto otherJobs = [&] {
    if (job)
      rows.erase(std::remove_if(rows.begin(), rows.end(),
                                [&](const DmrFix& r) { return r.FXjob != *job; }),
                 rows.end());
  };
  if (byFiles) {
    std::set<int> seen;
    char* buf = changes->layout->New();
    const DbField* f = changes->layout->Field("REchange");
    while (changes->Fetch(buf, e)) {
      int n = 0;
      std::memcpy(&n, buf + f->offset, sizeof n);
      if (hasChange && n != change) continue;
      // Many files can share one change; without the set its fixes would be listed once for each.
      if (seen.insert(n).second) FixesOf(fixrev, n, rows, e);
    }
    changes->layout->Free(buf);
    otherJobs();
    // The sort is stable, so the fixes of one job stay in the order they were gathered.
    std::stable_sort(rows.begin(), rows.end(), byJob);
  } else if (hasChange) {
    FixesOf(fixrev, change, rows, e);
    otherJobs();
    std::stable_sort(rows.begin(), rows.end(), byJob);
  } else if (bounds) {
    DbCursor c(fixrev);
    DmrFix f;
    while (c.Scan(Rec(&f), e)) {
      if (f.FXchange >= range.lower && f.FXchange <= range.upper) rows.push_back(f);
      f = DmrFix();
    }
    // -j holds on this way too.
    otherJobs();
    std::stable_sort(rows.begin(), rows.end(), byJob);
  } else {
    DbCursor c(fix);
    DmrFix f;
    if (job) {
      // Changes descend: the job's newest fix comes first.
      f.FXjob = *job;
      // The largest number sorts first within a job, so the cursor lands ahead of all its fixes.
      f.FXchange = 0x7fffffff;
      c.Pos(Rec(&f));
    }
    while (c.Scan(Rec(&f), e)) {
      // A job's fixes lie together, so the first other job ends the scan; db.fix is in job order
      // and needs no sort.
      if (job && f.FXjob != *job) break;
      rows.push_back(f);
      f = DmrFix();
    }
  }
  // Cut only after filtering and sorting, so max counts the rows actually listed.
  if (max > 0 && static_cast<int>(rows.size()) > max) rows.resize(static_cast<size_t>(max));
}

void DmpFixes::FormatRow(const DmrFix& row, Error* e) {
  StrBuf change(DmtFmtChangeLower(&row.FXchange));
  StrBuf day(DmtFmtDay(&row.FXdate));
  e->Set(MsgDm::FixesData) << row.FXjob << change << day << row.FXuser << row.FXclient
                           << row.FXstatus;
}
