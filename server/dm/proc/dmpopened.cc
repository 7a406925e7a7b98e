/*
 * Scans the opened-file table through one of four sources, filters the rows, puts them in
 * depot-file order and joins each to its lock row, plus its resolves and have row in journal mode.
 * The constructor packs each joined row, and Next unpacks them one at a time into a single current
 * row. NextHave and NextResolve then walk the side rows of that current row. Whose files were
 * asked for is remembered from the constructor, because it decides the message form in FormatRow
 * and the reason in EmptyResult.
 */
#include "server/dm/proc/dmpopened.h"

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipedomains.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpopen.h"
#include "server/dm/proc/dmpworkingorder.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

constexpr int kChangeCommitted = 1;

// May be null when the limit map is: Listed then refuses the file, and the constructor scans the
// whole table instead of visiting clients by view.
MapTable* ArgMap(DmFileMapper* fm) {
  return fm->ClientSyntax() && fm->ClientMap() ? fm->ClientMap() : fm->LimitMap();
}

// Whether the depot file passes the argument (when one restricts the
// rows) and the caller's access.
bool Listed(DmFileMapper* fm, int hasFileArg, const StrPtr& dfile) {
  if (hasFileArg) {
    MapTable* arg = ArgMap(fm);
    if (!arg || !arg->Check(LHS, dfile)) return false;
  }
  MapTable* access = fm->AccessMap();
  return access && access->Check(LHS, dfile);
}

}  // namespace

DmpOpened::DmpOpened(DmFileMapper* fm, int all, int hasFileArg, const StrPtr* client,
                     int hasUser, const StrPtr& user, int hasChange, int change, int max,
                     int journal, Error* e) {
  DmContext* dm = fm->Context();
  StrBuf listed;
  if (client) listed = *client;
  // A nonzero change narrows the scan to the client that owns it. Change 0, or a change given
  // along with a client, is not looked up and only filters on WOchange.
  if (hasChange && change && !client) {
    DmrChange c;
    Error unknown;
    // A submitted or unknown change has nothing open: no rows, no warning.
    if (!dm->GetChange(change, c, &unknown) || (c.CHstatus & kChangeCommitted)) {
      noInput = 1;
      return;
    }
    listed = c.CHclient;
  }
  // A change alone still counts as an own listing, though its client may be another one; FormatRow
  // therefore compares each row's client and user as well.
  ownListing = !all && !client && !hasUser;
  anywhere = !ownListing;
  if (ownListing) {
    ownClient = fm->Caller()->Client().DOname;
    ownUser = fm->Caller()->User().USuser;
  }

  DbQuery q(dm->Tables(), fm->Caller());
  DbTable* locks = q.GetDb(kDmtTabLocks, 1);
  DbTable* revs = q.GetDb(kDmtTabRev, 1);
  DbTable* resolveTable = journal ? q.GetDb(kDmtTabResolve, 1) : nullptr;
  DbTable* haveDb = journal ? q.GetDb(dm->HaveTable(), 1) : nullptr;
  std::unique_ptr<DbPipe> source;
  MapTable clientMap;
  bool checked = true;
  if (listed.Length()) {
    StrBuf wild;
    DmtMakeDepotWildPath(wild, listed);
    // Mapping the client's wildcard path to itself only serves to match WOcfile, which limits the
    // scan to that client's files.
    clientMap.Insert(wild, wild);
    source.reset(new DbPipeMapScan(new DbPipeDb(&q, kDmtTabWorking), "WOcfile", &clientMap, LHS));
  } else if (all && hasFileArg && !hasUser && ArgMap(fm)) {
    // Only the clients whose views map the files are visited.
    source.reset(new DmPipeAllClients(&q, fm, kDmtTabWorking, ArgMap(fm), 0));
  } else if (hasUser || all) {
    source.reset(new DbPipeDb(&q, kDmtTabWorking));
  } else {
    source.reset(DmPipeWorking(&q, fm, 0));
    checked = false;  // the pipe checks the argument and access itself
  }
  // The tables are requested and the source is built before this call, so that one lock set covers
  // the scan and the lookups that follow.
  if (!q.LockAll(e)) return;

  DmpWorkingByFile found("opened-found.spill");
  DmrWorking w;
  while (!e->Test() && source->Fetch(Rec(&w), e)) {
    if (listed.Length() && w.WOclient != listed) continue;
    if (hasUser && w.WOuser != user) continue;
    if (hasChange && w.WOchange != change) continue;
    if (checked && !Listed(fm, hasFileArg, w.WOdfile)) continue;
    found.Add(w, e);
    w = DmrWorking();
  }
  if (e->Test()) return;
  found.Seal();
  foundInMemory = found.InMemory();
  size_t count = found.Count();
  // The limit applies after ordering, so it keeps the first files in depot order: with max 10 and
  // 25 found, 10 are kept and the other 15 cost no lookups.
  if (max > 0 && count > static_cast<size_t>(max)) count = static_cast<size_t>(max);
  haveTable = dm->HaveTable();

  for (size_t i = 0; i < count; ++i) {
    // An error from here on leaves the rows packed so far in place, so a caller must test e before
    // relying on Count.
    if (!found.Get(i, w, e)) return;
    DmpOpenedRow row;
    row.work = w;
    DmrLocks l;
    l.LOdfile = row.work.WOdfile;
    l.LOclient = row.work.WOclient;
    // Copied only on a hit; otherwise the key filled in above would look like a lock row.
    if (locks->Get(Rec(&l), e)) row.lock = l;
    if (e->Test()) return;
    row.exclusive = DmpExclusiveType(row.work.WOtype);
    // An open holds the file while its head is exclusive, whatever type
    // the open has taken since: another open of it is refused.
    DmrRev head;
    if (!row.exclusive && DmpHeadRevision(revs, row.work.WOdfile, head, e))
      row.exclusive = DmpExclusiveType(DmpLiveHeadType(head));
    if (e->Test()) return;
    resolves.clear();
    haves.clear();
    if (journal) {
      DbCursor rc(resolveTable);
      DmrResolve r;
      r.RStfile = row.work.WOcfile;
      rc.Pos(Rec(&r));
      // The cursor starts at the file's first resolve and stops at the first row of another file.
      while (rc.Scan(Rec(&r), e) && r.RStfile == row.work.WOcfile) {
        resolves.push_back(r);
        r = DmrResolve();
      }
      DmrHave h;
      h.HAcfile = row.work.WOcfile;
      if (haveDb->Get(Rec(&h), e)) haves.push_back(h);
      if (e->Test()) return;
    }
    // The order of these puts is the row's format, and Next must read it back in the same order.
    // Empty lists and an empty lock are packed too.
    StrBuf& packed = rows.Begin();
    DmpPackedRows::PutRecord(kDmtTabWorking, &row.work, packed);
    DmpPackedRows::PutRecord(kDmtTabLocks, &row.lock, packed);
    StrOps::PackInt(packed, row.exclusive);
    DmpPackedRows::PutRecords(kDmtTabResolve, resolves, packed);
    DmpPackedRows::PutRecords(haveTable, haves, packed);
    rows.End();
  }
  resolves.clear();
  haves.clear();
}

DmpOpenedRow* DmpOpened::Next(Error* e) {
  if (cursor >= rows.Count()) return nullptr;
  StrRef in = rows.Get(cursor++);
  // A row that cannot be read back comes as empty bytes, which would unpack into blank columns, so
  // this test has to precede the unpacking.
  if (rows.Lost(e)) return nullptr;
  current = DmpOpenedRow();
  DmpPackedRows::GetRecord(kDmtTabWorking, in, &current.work);
  DmpPackedRows::GetRecord(kDmtTabLocks, in, &current.lock);
  current.exclusive = StrOps::UnpackInt(in) != 0;
  resolves.clear();
  haves.clear();
  DmpPackedRows::GetRecords(kDmtTabResolve, in, resolves);
  DmpPackedRows::GetRecords(haveTable, in, haves);
  // The first indexes stay 0, so the ends are plain counts: two resolves give the range [0, 2),
  // and the third NextResolve returns null.
  current.endResolve = static_cast<int>(resolves.size());
  current.endHave = static_cast<int>(haves.size());
  haveCursor = 0;
  haveEnd = current.endHave;
  resolveCursor = 0;
  resolveEnd = current.endResolve;
  return &current;
}

// The pointer leads into haves, which the following Next refills.
DmrHave* DmpOpened::NextHave() {
  return haveCursor < haveEnd ? &haves[static_cast<size_t>(haveCursor++)] : nullptr;
}

DmrResolve* DmpOpened::NextResolve() {
  return resolveCursor < resolveEnd ? &resolves[static_cast<size_t>(resolveCursor++)] : nullptr;
}

void DmpOpened::FormatRow(const DmpOpenedRow& row, int actionLevel, Error* e) const {
  const DmrWorking& w = row.work;
  bool own = ownListing && w.WOclient == ownClient && w.WOuser == ownUser;
  bool locked = row.lock.LOislocked != 0;
  const bool exclusive = row.exclusive;
  // Locked wins over exclusive when both hold. A lock row by itself is not enough: LOislocked must
  // be set.
  const ErrorId& id = own ? (locked      ? MsgDm::OpenedLocked
                             : exclusive ? MsgDm::OpenedXData
                                         : MsgDm::OpenedData)
                          : (locked      ? MsgDm::OpenedOtherLocked
                             : exclusive ? MsgDm::OpenedXOther
                                         : MsgDm::OpenedOther);
  StrBuf rev(DmtFmtRev(&w.WOwrev));
  StrBuf action(DmtFmtAction(w.WOaction, actionLevel));
  StrBuf change(DmtFmtChangeLower(&w.WOchange));
  StrBuf type(DmtFmtFileType(&w.WOtype, 0));
  e->Set(id) << w.WOdfile << rev << action << change << type;
  if (!own) *e << w.WOuser << w.WOclient;
}

// Stays silent when there are rows or when the named change had nothing to list; a null argument
// is reported as empty text.
void DmpOpened::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!rows.Empty() || noInput) return;
  StrRef none("");
  e->Set(anywhere ? MsgDm::ExOPENALL : MsgDm::ExOPENCLIENT) << (arg ? *arg : none);
}
