// Changes and descriptions of the data-manager object.

#include <string.h>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"

namespace {

// Bits of CHstatus.
constexpr unsigned char kChSubmitted = 1;
// CommitChange drops this bit, so it has meaning on a pending row only.
constexpr unsigned char kChShelved = 2;
// Outlives the other state bits: committing, shelving and unshelving all carry it over.
constexpr unsigned char kChRestricted = 4;

// The description's head kept in the change row.
constexpr int kShortDescLength = 31;

// Upper bound of the search in GetChangeChecked.
const char kChangeCounter[] = "change";

const char* Rec(const void* row) { return static_cast<const char*>(row); }

const StrPtr& Title(int change) { return DmtFmtChangeTitle(&change); }

// The row of a change that must exist and still be pending.
bool GetPendingRow(DbTable* ch, int change, DmrChange& row, Error* e) {
  // Callers lock the table for writing first, so the state tested here still holds when they put
  // the row back. A false return leaves e set, and a read error is kept instead of being covered
  // by NoSuchChange.
  row.CHchange = change;
  if (!ch->Get(Rec(&row), e)) {
    if (!e->Test()) e->Set(MsgDm::NoSuchChange) << Title(change);
    return false;
  }
  if (row.CHstatus & kChSubmitted) {
    e->Set(MsgDm::AlreadyCommitted) << Title(change);
    return false;
  }
  return true;
}

}  // namespace

// The caller fills desc.DEkey beforehand. That key is the CHkey of the change row, which can
// differ from the number the change has now.
int DmContext::GetDesc(DmrDesc& desc, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabDesc, 1);
  if (!q.LockAll(e)) return 0;
  if (t->Get(Rec(&desc), e)) return 1;
  if (!e->Test()) e->Set(MsgDm::DescMissing) << Title(desc.DEkey);
  return 0;
}

int DmContext::GetChange(int change, DmrChange& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabChange, 1);
  if (!q.LockAll(e)) return 0;
  row.CHchange = change;
  if (t->Get(Rec(&row), e)) return 1;
  if (!e->Test()) e->Set(MsgDm::NoSuchChange) << Title(change);
  return 0;
}

// Also finds a change that was committed under a higher number, since CommitChange moves the row
// but leaves CHkey alone. If a row with CHkey 12 was committed as 15 and the counter stands at 20,
// rows 12, 13 and 14 are tried and row 15 matches by its key. A number above the counter is
// refused without reading any row.
int DmContext::GetChangeChecked(int change, DmrChange& row, Error* e) {
  if (!change) {
    e->Set(MsgDm::NoSuchChange) << Title(0);
    return 0;
  }
  int last = GetCounterInt(StrRef(kChangeCounter), 0, e);
  if (e->Test()) return 0;

  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabChange, 1);
  if (!q.LockAll(e)) return 0;
  // n is 64-bit so a counter at the largest int cannot wrap the loop.
  for (long long n = change; n <= last; ++n) {
    // Set again in each round, because a successful Get fills the row with the record it found.
    row.CHchange = static_cast<int>(n);
    if (t->Get(Rec(&row), e) && (row.CHchange == change || row.CHkey == change)) return 1;
    if (e->Test()) return 0;
  }
  e->Set(MsgDm::NoSuchChange) << Title(change);
  return 0;
}

// The caller must have set CHkey, which ties the description to the change. Both desc.DEkey and
// row.CHdesc are overwritten here.
void DmContext::PutChange(DmrChange& row, DmrDesc& desc, Error* e) {
  DbQuery q(tables);
  DbTable* ch = q.GetDb(kDmtTabChange, 2);
  DbTable* chx = q.GetDb(kDmtTabChangex, 2);
  DbTable* de = q.GetDb(kDmtTabDesc, 2);
  if (!q.LockAll(e)) return;
  LogChange(row.CHchange);
  desc.DEkey = row.CHkey;
  // A 10-byte description is kept whole in the row, one of 50 bytes is cut to its first 31; the
  // full text goes to the description table.
  int n = desc.DEdesc.Length() < kShortDescLength ? desc.DEdesc.Length() : kShortDescLength;
  row.CHdesc.Set(desc.DEdesc.Text(), n);
  ch->Put(Rec(&row), e);
  de->Put(Rec(&desc), e);
  // This table lists pending changes only, so a submitted row is not added to it.
  if (!(row.CHstatus & kChSubmitted)) chx->Put(Rec(&row), e);
}

// The row must carry CHkey as well as CHchange, because the description is filed under the former.
void DmContext::DeleteChange(const DmrChange& row, Error* e) {
  DbQuery q(tables);
  DbTable* ch = q.GetDb(kDmtTabChange, 2);
  DbTable* chx = q.GetDb(kDmtTabChangex, 2);
  DbTable* de = q.GetDb(kDmtTabDesc, 2);
  if (!q.LockAll(e)) return;
  LogChange(row.CHchange);
  ch->Del(Rec(&row), e);
  chx->Del(Rec(&row), e);
  DmrDesc desc;
  desc.DEkey = row.CHkey;
  de->Del(Rec(&desc), e);
}

void DmContext::CommitChange(int change, int newChange, int date, const StrPtr& root,
                             Error* e) {
  DbQuery q(tables);
  DbTable* ch = q.GetDb(kDmtTabChange, 2);
  DbTable* chx = q.GetDb(kDmtTabChangex, 2);
  if (!q.LockAll(e)) return;
  DmrChange row;
  if (!GetPendingRow(ch, change, row, e)) return;
  // A shelved and restricted change (2 + 4 = 6) becomes submitted and restricted (1 + 4 = 5).
  row.CHstatus = kChSubmitted | (row.CHstatus & kChRestricted);
  row.CHroot = root;
  row.CHdate = date;
  LogChange(row.CHchange);
  // Must come before CHchange takes the new number, since the pending entry is filed under the old
  // one. The same holds for the Del below.
  chx->Del(Rec(&row), e);
  if (newChange != change) {
    ch->Del(Rec(&row), e);
    row.CHchange = newChange;
    LogChange(newChange);
  }
  ch->Put(Rec(&row), e);
}

// Works on submitted changes only; a pending one is reported as NoSuchChange, just like a missing
// one.
void DmContext::SetChangeRoot(int change, const StrPtr& root, Error* e) {
  DbQuery q(tables);
  DbTable* ch = q.GetDb(kDmtTabChange, 2);
  if (!q.LockAll(e)) return;
  DmrChange row;
  row.CHchange = change;
  if (ch->Get(Rec(&row), e) && (row.CHstatus & kChSubmitted)) {
    row.CHroot = root;
    ch->Put(Rec(&row), e);
    return;
  }
  if (!e->Test()) e->Set(MsgDm::NoSuchChange) << Title(change);
}

// Returns 1 for a pending change, 2 for one that is also shelved, and 0 with e set when it is
// missing, submitted or belongs to another client or user. The client is compared first, so it is
// the one reported when both differ.
int DmContext::GetOwnPendingChange(int change, const StrPtr& client, const StrPtr& user,
                                   Error* e) {
  DmrChange row;
  if (!GetChange(change, row, e)) return 0;
  if (row.CHstatus & kChSubmitted) {
    e->Set(MsgDm::AlreadyCommitted) << Title(change);
    return 0;
  }
  if (row.CHclient.SCompare(client)) {
    e->Set(MsgDm::WrongClient) << Title(change) << row.CHclient;
    return 0;
  }
  if (row.CHuser.SCompare(user)) {
    e->Set(MsgDm::WrongUser) << Title(change) << row.CHuser;
    return 0;
  }
  return (row.CHstatus & kChShelved) ? 2 : 1;
}

// Returns the same 1 and 2 as GetOwnPendingChange, but a missing or submitted change gives 0
// without setting an error here.
int DmContext::ChangeState(int change, Error* e) {
  DbQuery q(tables);
  DbTable* ch = q.GetDb(kDmtTabChange, 1);
  if (!q.LockAll(e)) return 0;
  DmrChange row;
  row.CHchange = change;
  if (!ch->Get(Rec(&row), e) || (row.CHstatus & kChSubmitted)) return 0;
  return (row.CHstatus & kChShelved) ? 2 : 1;
}

// With clear 0 the shelved bit is set, otherwise it is removed. Shelving a change that is already
// shelved writes nothing.
void DmContext::SetChangeShelved(int change, int clear, Error* e) {
  DbQuery q(tables);
  DbTable* ch = q.GetDb(kDmtTabChange, 2);
  DbTable* chx = q.GetDb(kDmtTabChangex, 2);
  if (!q.LockAll(e)) return;
  DmrChange row;
  if (!GetPendingRow(ch, change, row, e)) return;
  unsigned char restricted = row.CHstatus & kChRestricted;
  if (!clear) {
    if (row.CHstatus & kChShelved) return;
    row.CHstatus = kChShelved | restricted;
  } else {
    row.CHstatus = restricted;
  }
  ch->Put(Rec(&row), e);
  // The pending table holds a copy of the row, so it has to receive the new status too.
  chx->Put(Rec(&row), e);
}
