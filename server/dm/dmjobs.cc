// Jobs (db.job), their body texts (db.bodtext) with the word index of those
// texts (db.ixtext), the descriptions of jobs kept before the body-text
// layout (db.jobdesc), and fixes, kept by job in db.fix and by change in
// db.fixrev: a fix is in both tables or in neither.

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/qryparse.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/msgdm.h"

namespace {

// Job names: blanks become underscores, '/' is a plain character and a
// number is a name; a lookup that must find the job also takes an empty one.
constexpr int kJobNewName = kDmtNameBlanksToUnderscore | kDmtNameAllowSlash |
                            kDmtNameNoPathChecks | kDmtNameAllowNumber;
constexpr int kJobLookupName = kJobNewName | kDmtNameAllowEmpty;

const DmrBodText& BodyAt(const DbArray& rows, int i) {
  return *reinterpret_cast<const DmrBodText*>(rows.Get(i));
}

// One word of the index by its put or delete; a word too long for a key
// is skipped, which clears the error it left.
void IndexWord(DbTable* ix, bool put, const char* word, int attr, const StrPtr& name, Error* e) {
  DmrIxText row;
  row.ITword = word;
  row.ITattr = attr;
  row.ITvalue = name;
  if (put)
    ix->Put(CRec(&row), e);
  else
    ix->Del(CRec(&row), e);
  // Without this the callers' loops, which stop on an error, would leave the remaining words
  // unindexed.
  if (e->CheckId(MsgDb::KeyTooBig)) e->Clear();
}

}  // namespace

// Mode 0 reports a missing job by the return value alone; modes 1 and 2 add a message. On a miss
// row.JOjob still holds the checked name, with "my job" turned into "my_job", and JobMgr::Validate
// relies on that for a new job.
int DmContext::GetJob(const StrPtr& name, DmrJob& row, int mode, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabJob, 1);
  if (!q.LockAll(e)) return 0;
  row.JOjob = name;
  DmtCheckName(row.JOjob, mode ? kJobLookupName : kJobNewName, e);
  if (e->Test()) return 0;
  if (t->Get(Rec(&row), e)) return 1;
  if (e->Test()) return 0;
  if (mode == 1) e->Set(MsgDm::NoSuchJob) << name;
  if (mode == 2) e->Set(MsgDm::NoSuchJob2) << name;
  return 0;
}

// Without force, a stored row with the same user and status is left alone and not logged. The
// result is 1 only when the row was written, so 0 covers both a skipped write and a failure; look
// at e to tell them apart.
int DmContext::PutJob(DmrJob& row, int force, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabJob, 2);
  if (!q.LockAll(e)) return 0;
  if (!force) {
    DmrJob stored;
    stored.JOjob = row.JOjob;
    bool found = t->Get(Rec(&stored), e);
    if (e->Test()) return 0;
    if (found && !stored.JOuser.SCompare(row.JOuser) && stored.JOstatus == row.JOstatus)
      return 0;
  }
  LogJob(row);
  t->Put(CRec(&row), e);
  return e->Test() ? 0 : 1;
}

void DmContext::DeleteJob(const DmrJob& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabJob, 2);
  if (!q.LockAll(e)) return;
  LogJob(row);
  t->Del(CRec(&row), e);
}

// Appends to rows without clearing them, so the caller must pass an empty array, as DmxBody::Load
// does. A job with no rows is not an error.
void DmContext::GetJobText(const StrPtr& name, DbArray& rows, Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabBodtext, 1);
  if (!q.LockAll(e)) return;
  DmrBodText probe;
  probe.BTkey = name;
  DbPipeProbe body(tables->Info(kDmtTabBodtext)->schema, new DbPipeDb(&q, kDmtTabBodtext),
                   "BTkey", CRec(&probe));
  DmrBodText row;
  while (body.Fetch(Rec(&row), e)) rows.Add(CRec(&row));
}

void DmContext::PutJobText(DbArray& oldRows, DbArray& newRows, Error* e) {
  DbQuery q(tables);
  DbTable* body = q.GetDb(kDmtTabBodtext, 2);
  q.GetDb(kDmtTabIxtext, 2);
  if (!q.LockAll(e)) return;
  // Deletes come before puts because a changed field has a row in both arrays; if the two share a
  // key, the other order would remove the new row.
  for (int i = 0; i < oldRows.Count(); ++i) body->Del(oldRows.Get(i), e);
  for (int i = 0; i < newRows.Count(); ++i) body->Put(newRows.Get(i), e);

  // Both arrays come in attribute order: a merge walk pairs each
  // attribute's old and new text.
  int o = 0, n = 0;
  while (o < oldRows.Count() || n < newRows.Count()) {
    const DmrBodText* oldRow = o < oldRows.Count() ? &BodyAt(oldRows, o) : nullptr;
    const DmrBodText* newRow = n < newRows.Count() ? &BodyAt(newRows, n) : nullptr;
    // The lower attribute goes first and the other side waits for the next round. With old 102,
    // 105 and new 102, 103, the rounds are 102 with 102, then 103 as new alone, then 105 as old
    // alone.
    if (oldRow && newRow && oldRow->BTattr != newRow->BTattr) {
      if (oldRow->BTattr < newRow->BTattr)
        newRow = nullptr;
      else
        oldRow = nullptr;
    }
    const DmrBodText& row = newRow ? *newRow : *oldRow;
    // Bulk text is not indexed, so it counts as no text here. A null on one side makes
    // UpdateWordIndex purely add or purely remove.
    const StrPtr* oldText = oldRow && !oldRow->BTbulk ? &oldRow->BTtext : nullptr;
    const StrPtr* newText = newRow && !newRow->BTbulk ? &newRow->BTtext : nullptr;
    UpdateWordIndex(newText, oldText, row.BTattr, row.BTkey, e);
    if (oldRow) ++o;
    if (newRow) ++n;
    if (e->Test()) return;
  }
}

// Changing "fix crash early" to "fix crash late" puts an index row for "late" and deletes the one
// for "early"; "fix" and "crash" are not touched. The result counts the words on both lists,
// including those skipped as too long for a key.
int DmContext::UpdateWordIndex(const StrPtr* newText, const StrPtr* oldText, int attr,
                               const StrPtr& name, Error* e) {
  DbQuery q(tables);
  DbTable* ix = q.GetDb(kDmtTabIxtext, 2);
  if (!q.LockAll(e)) return 0;
  WordList added, removed;
  if (newText) added.Set(*newText);
  if (oldText) removed.Set(*oldText);
  // Words in both texts keep their index rows.
  if (newText && oldText) added.Diff(VVarArray::OpSubtract, removed);

  if (newText)
    for (int i = 0; i < added.Count() && !e->Test(); ++i)
      IndexWord(ix, true, added.Word(i), attr, name, e);
  if (oldText)
    for (int i = 0; i < removed.Count() && !e->Test(); ++i)
      IndexWord(ix, false, removed.Word(i), attr, name, e);
  return added.Count() + removed.Count();
}

// A missing description is an error here, so UpgradeJob stops before it has changed anything.
int DmContext::GetJobDesc(const StrPtr& name, DmrJobDesc& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabJobdesc, 1);
  if (!q.LockAll(e)) return 0;
  row.JDjob = name;
  if (t->Get(Rec(&row), e)) return 1;
  if (!e->Test()) e->Set(MsgDm::DescMissing) << name;
  return 0;
}

void DmContext::DeleteJobDesc(const DmrJob& job, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabJobdesc, 2);
  if (!q.LockAll(e)) return;
  DmrJobDesc row;
  row.JDjob = job.JOjob;
  t->Del(CRec(&row), e);
}

// The job is looked up under the same locks as the writes, so a fix cannot be recorded for a job
// that does not exist. An existing job is logged before the fix is stored, and db.fixrev is
// written only if db.fix succeeded.
void DmContext::PutFix(const DmrChange& change, const DmrJob& job, const StrPtr& user,
                       const StrPtr& client, const StrPtr& status, Error* e) {
  DbQuery q(tables);
  DbTable* jobs = q.GetDb(kDmtTabJob, 1);
  DbTable* fix = q.GetDb(kDmtTabFix, 2);
  DbTable* fixrev = q.GetDb(kDmtTabFixrev, 2);
  if (!q.LockAll(e)) return;
  DmrJob stored;
  stored.JOjob = job.JOjob;
  if (!jobs->Get(Rec(&stored), e)) {
    if (!e->Test()) e->Set(MsgDm::NoSuchJob) << job.JOjob;
    return;
  }
  LogJob(stored);
  LogChange(change.CHchange);

  DmrFix row;
  row.FXjob = stored.JOjob;
  row.FXchange = change.CHchange;
  row.FXdate = static_cast<int>(DateTime::Now());
  row.FXstatus = status;
  row.FXclient = client;
  row.FXuser = user;
  if (e->Test()) return;
  fix->Put(CRec(&row), e);
  if (!e->Test()) fixrev->Put(CRec(&row), e);
}

// Job and change are enough to name the fix, so the other columns stay unset. If db.fix has no
// such row, the call reports NoSuchFix and leaves db.fixrev alone; logging waits until the row is
// known to have existed.
void DmContext::DeleteFix(const DmrChange& change, const DmrJob& job, Error* e) {
  DbQuery q(tables);
  DbTable* fix = q.GetDb(kDmtTabFix, 2);
  DbTable* fixrev = q.GetDb(kDmtTabFixrev, 2);
  if (!q.LockAll(e)) return;
  DmrFix row;
  row.FXjob = job.JOjob;
  row.FXchange = change.CHchange;
  if (!fix->Del(CRec(&row), e)) {
    if (!e->Test()) e->Set(MsgDm::NoSuchFix);
    return;
  }
  if (e->Test()) return;
  LogJob(job);
  LogChange(change.CHchange);
  fixrev->Del(CRec(&row), e);
}

// Both deletes must run while row still has the old change number, because that number is part of
// what identifies the fix. Moving from change 12 to 15 removes the rows for 12, sets FXchange to
// 15 and puts both rows again with date, user and status intact. The caller's row is left with the
// new number.
void DmContext::RenumberFix(DmrFix& row, int newChange, Error* e) {
  DbQuery q(tables);
  DbTable* fix = q.GetDb(kDmtTabFix, 2);
  DbTable* fixrev = q.GetDb(kDmtTabFixrev, 2);
  if (!q.LockAll(e)) return;
  fix->Del(CRec(&row), e);
  if (!e->Test()) fixrev->Del(CRec(&row), e);
  if (!e->Test()) {
    row.FXchange = newChange;
    fix->Put(CRec(&row), e);
  }
  if (!e->Test()) fixrev->Put(CRec(&row), e);
  DmrJob job;
  job.JOjob = row.FXjob;
  LogJob(job);
}
