/*
 * Drains the have input into a spill list while the query's locks are held, so that later reads
 * need no table.
 */
#include "server/dm/proc/dmphave.h"

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"

DmpHave::DmpHave(DmFileMapper* fm, Error* e)
    : have(nullptr), rows(fm->Context()->HaveTable(), "have.spill") {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  have = DmPipeHave(&q, fm, 0);
  if (!q.LockAll(e)) return;
  // Each fetch starts from a fresh row, so no field of the previous one carries over.
  for (DmrHave row; have->Fetch(Rec(&row), e); row = DmrHave()) rows.Put(row);
  // Released while the query still exists, but not deleted: EmptyResult passes it on for the
  // reason.
  have->Release();
}

DmpHave::~DmpHave() { delete have; }

void DmpHave::FormatRow(const DmrHave& row, const StrPtr& local, Error* e) {
  e->Set(MsgDm::HaveData) << row.HAdfile << DmtFmtRev(&row.HArev) << local;
}

void DmpHave::EmptyResult(const StrPtr* arg, Error* e) {
  if (rows.Count()) return;
  DmtSetEmptyError(e, have, 0, MsgDm::ExHAVE, arg, nullptr);
}
