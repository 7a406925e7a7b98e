/*
 * Reads and writes group rows and the protection table, and picks the protection lines that hold
 * for one user at one address. Each method that touches a table opens its own lock set and returns
 * early when locking fails. Protection lines are keyed by position, PRseq, which PutProtections
 * assigns. CheckProtections walks them in table order, testing the name first and then the host.
 */
#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/hostmatch.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

constexpr int kExcludeLine = 1;

const DmrGroup& GroupAt(const DbArray& a, int i) {
  return *reinterpret_cast<const DmrGroup*>(a.Get(i));
}

}  // namespace

int DmContext::GetGroupRow(DmrGroup& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabGroup, 1);
  if (!q.LockAll(e)) return 0;
  return t->Get(Rec(&row), e) ? 1 : 0;
}

int DmContext::GetGroupRow(const StrPtr& member, const StrPtr& group, DmrGroup& row, Error* e) {
  row.GRuser = member;
  row.GRgroup = group;
  return GetGroupRow(row, e);
}

void DmContext::PutGroup(DbArray& oldRows, DbArray& newRows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabGroup, 2);
  if (!q.LockAll(e)) return;
  // Deletes come first, so a key found in both arrays ends up with its new row.
  for (int i = 0; i < oldRows.Count(); ++i) t->Del(oldRows.Get(i), e);
  for (int i = 0; i < newRows.Count(); ++i) t->Put(newRows.Get(i), e);
}

void DmContext::GetProtections(DbArray& out, Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabProtect, 1);
  if (!q.LockAll(e)) return;
  DbPipeDb lines(&q, kDmtTabProtect);
  lines.Collect(&out, e);
}

// Rows before the first difference are skipped. Cutting five lines to their first three puts
// nothing, deletes positions 3 and 4, stops when 5 is not there, and returns 1; an identical table
// returns 0.
int DmContext::PutProtections(DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabProtect, 2);
  if (!q.LockAll(e)) return 0;
  int changed = 0;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrProtect& row = *reinterpret_cast<DmrProtect*>(rows.Get(i));
    row.PRseq = i;
    if (!changed) {
      DmrProtect stored;
      stored.PRseq = i;
      if (t->Get(Rec(&stored), e) && !stored.Differs(row)) continue;
      if (e->Test()) return 0;
    }
    t->Put(Rec(&row), e);
    if (e->Test()) return 0;
    changed = 1;
  }
  for (int i = rows.Count();; ++i) {
    DmrProtect gone;
    gone.PRseq = i;
    if (!t->Del(Rec(&gone), e)) break;
    changed = 1;
  }
  return e->Test() ? 0 : changed;
}

// A group line matches name directly only when groupKind is nonzero; otherwise it matches through
// groups, where "*" needs at least one membership.
int DmContext::ProtectLineApplies(const DmrProtect& line, const StrPtr& name, int groupKind,
                                  const DbArray* groups) {
  bool groupLine = line.PRgroup != 0;
  if (groupLine == (groupKind != 0) && MapTable::Match(line.PRuser, name)) return 1;
  if (!groupLine || !groups || !groups->Count()) return 0;
  if (line.PRuser == "*") return 1;
  for (int i = 0; i < groups->Count(); ++i)
    if (MapTable::Match(line.PRuser, GroupAt(*groups, i).GRgroup)) return 1;
  return 0;
}

bool DmContext::ProtectHostApplies(const DmrProtect& line, const StrPtr& address,
                                   const HostMatch& host) {
  if (MapTable::Match(line.PRhost, address) || host.Match(line.PRhost)) return true;
  // An exclusion with an unreadable host applies at any address, so a bad pattern does not lift
  // it; a grant gets no such treatment.
  return line.PRmapflag == kExcludeLine && !HostMatch::Readable(line.PRhost);
}

void DmContext::CheckProtections(DbArray& out, const StrPtr& address, const StrPtr& user,
                                 const DbArray* groups, DbArray* extra, Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabProtect, 1);
  if (!q.LockAll(e)) return;
  DbPipeDb lines(&q, kDmtTabProtect);
  HostMatch host(address);
  int read = 0;
  DmrProtect line;
  while (lines.Fetch(Rec(&line), e)) {
    ++read;
    if (!ProtectLineApplies(line, user, 0, groups)) continue;
    if (!ProtectHostApplies(line, address, host)) continue;
    if (!out.Put(Rec(&line), e)) return;
  }
  if (e->Test()) return;
  if (extra) out.Transfer(*extra);
  // An empty table with nothing from extra restricts nobody. If the table has lines, at least one
  // non-exclusion must end up in out.
  if (!read && !out.Count()) return;
  for (int i = 0; i < out.Count(); ++i)
    if (reinterpret_cast<const DmrProtect*>(out.Get(i))->PRmapflag != kExcludeLine) return;
  e->Set(MsgDm::NoProtect) << user;
}
