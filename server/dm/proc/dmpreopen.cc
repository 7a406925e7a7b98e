/*
 * Works out new opened rows for the files of an argument, given another change, file type or
 * owner, without writing them. The constructor does the work under one lock set: it collects the
 * opened rows, sorts them by depot path, pairs each with its lock row and builds the changed copy
 * beside the old one. Next then hands the rows out, and FormatRow or EmptyResult words the
 * outcome.
 */
#include "server/dm/proc/dmpreopen.h"

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"

DmpReopen::DmpReopen(DmFileMapper* fm, int changeGiven, int change, int fileType,
                     int clientTypeLevel, Error* e) {
  DmContext* dm = fm->Context();
  DmCaller* caller = fm->Caller();
  const StrPtr& user = caller->User().USuser;

  DbQuery q(dm->Tables(), caller);
  std::unique_ptr<DbPipe> opened(DmPipeWorking(&q, fm, 0));
  DbTable* locks = q.GetDb(kDmtTabLocks, 1);
  if (!q.LockAll(e)) return;

  std::vector<DmrWorking> found;
  DmrWorking w;
  while (opened->Fetch(Rec(&w), e)) found.push_back(w);
  if (e->Test()) return;
  if (found.empty()) emptyReason = opened->EmptyReason(0);
  std::stable_sort(found.begin(), found.end(), [](const DmrWorking& a, const DmrWorking& b) {
    return a.WOdfile.SCompare(b.WOdfile) < 0;
  });

  for (const DmrWorking& f : found) {
    DmpReopenRow row;
    row.old = f;
    row.lock.LOdfile = f.WOdfile;
    row.lock.LOclient = f.WOclient;
    // An opened row without its lock row fails the whole call. Rows gathered before it stay in
    // place, so e is to be tested first.
    if (!locks->Get(Rec(&row.lock), e)) {
      if (!e->Test()) e->Set(MsgDm::WorkingVsLocked);
      return;
    }
    row.work = f;
    DmtMergeFileType(row.work.WOtype, &fileType, clientTypeLevel);
    if (changeGiven && row.work.WOchange != change) {
      row.work.WOchange = change;
      row.changed |= DmpReopenChange;
    }
    // Compared after the merge, so asking for the type the file already has sets no bit.
    if (row.work.WOtype != f.WOtype) row.changed |= DmpReopenType;
    // The workspace keeps a link as a link: the file stays as it was.
    if (!f.WOvirtual && DmtFileTypeIsLink(f.WOtype) != DmtFileTypeIsLink(row.work.WOtype)) {
      row.refused = true;
      row.changed = 0;
      // Starting again from the old row drops the change number set above; the wanted type is
      // merged in once more because FormatRow names it in the refusal.
      row.work = f;
      DmtMergeFileType(row.work.WOtype, &fileType, clientTypeLevel);
    }
    if (row.work.WOuser.SCompare(user)) {
      row.work.WOuser = user;
      row.changed |= DmpReopenUser;
    }
    rows.push_back(row);
  }
}

DmpReopen::~DmpReopen() {}

DmpReopenRow* DmpReopen::Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }

void DmpReopen::FormatRow(const DmpReopenRow& row, Error* e) {
  const DmrWorking& w = row.work;
  if (row.refused) {
    StrBuf was(DmtFmtFileType(&row.old.WOtype, 0));
    e->Set(MsgDm::RetypeLink) << w.WOdfile << was << DmtFmtFileType(&w.WOtype, 0);
    return;
  }
  // A field that did not change is passed empty, so the arguments keep their positions.
  e->Set(row.changed ? MsgDm::ReopenData : MsgDm::ReopenDataNoChange)
      << w.WOdfile << DmtFmtRev(&w.WOwrev)
      << (row.changed & DmpReopenUser ? StrRef(w.WOuser) : StrRef())
      << (row.changed & DmpReopenType ? DmtFmtFileType(&w.WOtype, 0) : StrRef())
      << (row.changed & DmpReopenChange ? DmtFmtChangeLower(&w.WOchange) : StrRef());
}

void DmpReopen::EmptyResult(const StrPtr* arg, Error* e) {
  e->Set(emptyReason ? *emptyReason : MsgDm::ExOPENCLIENT) << (arg ? *arg : StrRef());
}
