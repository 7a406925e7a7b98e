#include "server/dm/proc/dmpsync.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "server/db/btcache.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpresolves.h"
#include "server/dm/proc/integ/dminteg.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// Marks a decision that keeps no row.
constexpr int kSkip = -1;

bool Deleted(const DmrRev& r) { return DmtIsDeleting(r.REaction); }

std::string Key(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// The arguments select no revision at all ("#none" and the like).
bool NothingSelected(const DmLimitRev& limits) {
  if (!limits.Count() || limits.HasRange()) return false;
  const DmLimit* l = limits.Get(0);
  return l->kind == kDmLimitRevision && l->op == kDmLimitEq && l->value.RErev == 0 &&
         !l->label.Length();
}

bool HasOverlayLines(MapTable* map) {
  if (!map) return false;
  // Overlay lines let several depot files reach one client file.
  for (int i = 0; i < map->Count(); ++i)
    if (map->Get(i)->IsOverlayLike()) return true;
  return false;
}

}  // namespace

bool DmSyncDigestUnset(const unsigned char* d) {
  for (int i = 0; i < kDmtDigestSize; ++i)
    if (d[i]) return false;
  return true;
}

// The inputs of one constructor run, under its lock set.
class DmSyncData::Query {
 public:
  explicit Query(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}
  DbQuery q;
  DbTable* rev = nullptr;
  DbTable* revhx = nullptr;
  DbTable* revdx = nullptr;
  std::unique_ptr<DmpPendingResolves> resolver;
  // The have rows mostly name revisions in db.rev's own order (a switch
  // between streams names one file after another): a scan that gives the
  // next row spares each look-up its search. peek is the row it gives next.
  std::unique_ptr<DbCursor> revScan;
  DmrRev peek;
  bool peeked = false;
};

DmSyncData::DmSyncData(DmFileMapper* fm, int force, int populate, int safe, int attrLevel,
                       Error* e)
    : fm(fm),
      force(force),
      populate(populate),
      safe(safe),
      attrLevel(attrLevel),
      ranged(0),
      query(nullptr),
      pass(0),
      cursor(0),
      checkCursor(0),
      resolveCursor(0),
      resolveEnd(0),
      transferSize(0),
      transferCount(0),
      highChange(0),
      openedSeen(0),
      movedFound(0),
      emptyReason(nullptr),
      byTarget(kDmtTabRev, true, "sync.spill") {
  const DmLimitRev& limits = fm->Limits();
  ranged = limits.HasRange() || fm->LazyCopies() != nullptr;
  int none = NothingSelected(limits);
  DmContext* dm = fm->Context();
  Query qs(dm, fm->Caller());
  query = &qs;
  DbQuery* q = &qs.q;

  std::unique_ptr<DbPipe> have(DmPipeHave(q, fm, 1));
  MapTable* client = fm->ClientMap();
  std::unique_ptr<DbPipe> targets(
      none ? nullptr : DmPipeRevisions(q, fm, fm, client, 0, kDmHeadWithDeleted));
  std::unique_ptr<DbPipe> working(DmPipeWorking(q, fm, 1));
  qs.rev = q->GetDb(kDmtTabRev, 1);
  qs.revhx = q->GetDb(kDmtTabRevhx, 1);
  qs.revdx = q->GetDb(kDmtTabRevdx, 1);

  // The resolve engine: pending resolves of this client credit what an
  // opened file already has.
  qs.resolver.reset(new DmpPendingResolves(q));

  if (!q->LockAll(e)) {
    query = nullptr;
    return;
  }
  qs.resolver->PreFill(e);

  // One row per client file of each input; with overlay lines the first
  // depot file reaching a client file wins. The target revisions and the
  // have rows (one of each per file of a whole workspace) are kept packed,
  // past a bound in a spill file while they come in client-file order; the
  // rows name their target there.
  // Client files are matched as the tables match them, in the server's
  // case mode: where it folds, a file opened or had under one spelling is
  // the file a revision names under another.
  DmpPackedIndex byHave(kDmtTabHave, true, "sync.spill");
  struct ByCase {
    bool operator()(const std::string& a, const std::string& b) const {
      return DmpPackedIndex::CaseCompare(StrRef(a.data(), static_cast<int>(a.size())),
                                         StrRef(b.data(), static_cast<int>(b.size()))) < 0;
    }
  };
  std::map<std::string, DmrWorking, ByCase> byOpened;
  if (targets) {
    char* buf = targets->layout->New();
    StrBuf cfile;
    while (!e->Test() && targets->Fetch(buf, e)) {
      const DmrRev& r = *reinterpret_cast<DmrRev*>(buf);
      if (!client->Translate(LHS, r.REdfile, cfile)) continue;
      byTarget.Add(cfile, &r);
    }
    targets->layout->Free(buf);
    byTarget.Seal(HasOverlayLines(client));
  }
  {
    DmrHave h;
    while (!e->Test() && have->Fetch(Rec(&h), e)) byHave.Add(h.HAcfile, &h);
    byHave.Seal();
    DmrWorking w;
    while (!e->Test() && working->Fetch(Rec(&w), e)) byOpened[Key(w.WOcfile)] = w;
  }

  // The three inputs in one pass of client-file order; the opened rows
  // are let go as their row is made. Each index's key is copied: a
  // spilled one lasts only until the index is read again.
  size_t ti = 0, hi = 0;
  DmrRev target;
  DmrHave haveRow;
  StrBuf tKey, hKey;
  auto keyOf = [&](const DmpPackedIndex& index, size_t i, StrBuf& k) {
    if (i < index.Count()) k.Set(index.Key(i));
    return i < index.Count();
  };
  bool tMore = keyOf(byTarget, ti, tKey), hMore = keyOf(byHave, hi, hKey);
  while (!e->Test() && (tMore || hMore || !byOpened.empty())) {
    auto wi = byOpened.begin();
    // The least file name at the three positions.
    StrRef key;
    bool any = false;
    auto consider = [&](const StrRef& c) {
      if (!any || DmpPackedIndex::CaseCompare(c, key) < 0) key = c;
      any = true;
    };
    const StrRef wKey = wi != byOpened.end()
                            ? StrRef(wi->first.data(), static_cast<int>(wi->first.size()))
                            : StrRef();
    if (tMore) consider(tKey);
    if (hMore) consider(hKey);
    if (wi != byOpened.end()) consider(wKey);
    const bool hasT = tMore && !DmpPackedIndex::CaseCompare(tKey, key);
    const bool hasH = hMore && !DmpPackedIndex::CaseCompare(hKey, key);
    const bool hasW = wi != byOpened.end() && !DmpPackedIndex::CaseCompare(wKey, key);
    if (qxdebug.Level(DT_DMC) > 2) {
      const std::string k(key.Text(), static_cast<size_t>(key.Length()));
      qxdebug.printf("sync %d: %s\n", (hasT ? 1 : 0) | (hasH ? 2 : 0) | (hasW ? 4 : 0), k.c_str());
    }
    if (hasT) {
      indexedAt = ti;
      byTarget.Get(ti++, &target);
    }
    indexedTarget = hasT ? &target : nullptr;
    if (hasH) byHave.Get(hi++, &haveRow);
    if (byTarget.Lost(e) || byHave.Lost(e)) break;
    Decide(hasT ? &target : nullptr, hasH ? &haveRow : nullptr, hasW ? &wi->second : nullptr, e);
    if (hasW) byOpened.erase(wi);
    // Read after the row is made: key may be either index's.
    if (hasT) tMore = keyOf(byTarget, ti, tKey);
    if (hasH) hMore = keyOf(byHave, hi, hKey);
  }
  haveInMemory = byHave.InMemory();
  indexedTarget = nullptr;
  if (e->Test()) {
    rows.Clear();
    states.Clear();
    resolves.clear();
  }
  // Why the targets came out empty ("no such file(s)", "not in client
  // view" ...), kept for the empty result once the pipes are gone.
  if (targets && !e->Test()) emptyReason = targets->EmptyReason(0);
  query = nullptr;
}

DmSyncData::~DmSyncData() {}

bool DmSyncData::HaveRev(const DmrHave& have, DmrRev& out, Error* e) {
  Query& qs = *query;
  // Only a row of the same bytes is the one a look-up would give: with
  // case-folded names the search may find another spelling.
  auto named = [&] {
    return qs.peeked && qs.peek.RErev == have.HArev && qs.peek.REdfile.Same(have.HAdfile);
  };
  auto take = [&] {
    std::swap(out, qs.peek);
    qs.peeked = qs.revScan->Scan(Rec(&qs.peek), e);
    return !e->Test();
  };
  if (named()) return take();
  if (!qs.revScan) qs.revScan.reset(new DbCursor(qs.rev));
  out.REdfile = have.HAdfile;
  out.RErev = have.HArev;
  qs.revScan->Pos(Rec(&out));
  qs.peeked = qs.revScan->Scan(Rec(&qs.peek), e);
  if (e->Test()) return false;
  if (named()) return take();
  out.REdfile = have.HAdfile;
  out.RErev = have.HArev;
  return qs.rev->Get(Rec(&out), e);
}

void DmSyncData::Decide(const DmrRev* t, const DmrHave* h, const DmrWorking* w, Error* e) {
  int which = (t ? 1 : 0) | (h ? 2 : 0) | (w ? 4 : 0);
  switch (which) {
    case 1:
      if (Deleted(*t)) {
        if (force || (populate && ranged)) AddRow(kSyncDelete, t, nullptr, nullptr, 0, e);
      } else {
        AddRow(kSyncAdd, t, nullptr, nullptr, 0, e);
      }
      return;
    case 2:
      if (ranged || populate) return;
      {
        StrBuf unused;
        if (fm->LimitMap()->Translate(LHS, h->HAdfile, unused))
          AddRow(kSyncDelete, nullptr, h, nullptr, 0, e);
      }
      return;
    case 3:
      if (populate)
        AddRow(kSyncPopulateHave, t, h, nullptr, 0, e);
      else if (Deleted(*t))
        AddRow(kSyncDelete, t, h, nullptr, 0, e);
      else if (t->REdfile.SCompare(h->HAdfile))
        AddRow(kSyncReplace, t, h, nullptr, 0, e);
      else if (t->RErev == h->HArev) {
        if (force) AddRow(kSyncRefresh, t, h, nullptr, 0, e);
      } else {
        AddRow(kSyncUpdate, t, h, nullptr, 0, e);
      }
      return;
    case 4: {
      ++openedSeen;
      if (w->WOaction != DmtActMoveAdd) return;
      DmrRev head;
      head.REdfile = w->WOmfile;
      bool live = query->revhx->Get(Rec(&head), e);
      bool found = live;
      if (!live && !e->Test()) {
        head.REdfile = w->WOmfile;
        found = query->revdx->Get(Rec(&head), e);
      }
      if (e->Test()) return;
      if (!found) {
        AddRow(kSyncMovedNoSource, nullptr, nullptr, w, 0, e);
        return;
      }
      ++movedFound;
      OpenedRule(live ? head.RErev : 0, &head, nullptr, *w, e);
      return;
    }
    case 5:
      ++openedSeen;
      if (Deleted(*t)) return;
      if (w->WOdfile.SCompare(t->REdfile))
        AddRow(kSyncOpenedNoReplace, t, nullptr, w, 0, e);
      else if (populate)
        AddRow(kSyncPopulateOpened, t, nullptr, w, 0, e);
      else
        OpenedRule(t->RErev, t, nullptr, *w, e);
      return;
    case 6:
      ++openedSeen;
      if (!ranged) AddRow(kSyncOpenedNoDelete, nullptr, h, w, 0, e);
      return;
    case 7:
      ++openedSeen;
      if (populate)
        AddRow(kSyncPopulateOpened, t, h, w, 0, e);
      else if (h->HAdfile.SCompare(t->REdfile))
        AddRow(kSyncOpenedNoReplace, t, h, w, 0, e);
      else
        OpenedRule(Deleted(*t) ? 0 : t->RErev, t, h, *w, e);
      return;
    default:
      return;
  }
}

void DmSyncData::OpenedRule(int t, const DmrRev* target, const DmrHave* have,
                            const DmrWorking& w, Error* e) {
  if (t == w.WOhrev) return;
  int state;
  switch (w.WOaction) {
    case DmtActAdd:
    case DmtActBranch:
    case DmtActImport:
      state = kSyncOpenedNoReplace;
      break;
    case DmtActDelete:
    case DmtActPurge:
    case DmtActMoveDelete:
    case DmtActArchive:
      state = kSyncOpenedDeleted;
      break;
    default:  // edit, integrate, move/add
      state = !t ? kSyncOpenedDeleted : w.WOwrev <= t ? kSyncOpenedResolve : kSyncOpenedLater;
      break;
  }
  AddRow(state, target, have, &w, t, e);
}

// As a fresh row, but the texts keep their memory: a switch between streams
// builds one row for every file.
void DmSyncData::ResetRow(DmSyncRow& row) {
  // Copied, not moved: a copy keeps the destination's buffers.
  static const DmSyncRow fresh;
  row = fresh;
}

void DmSyncData::AddRow(int state, const DmrRev* target, const DmrHave* have,
                        const DmrWorking* opened, int t, Error* e) {
  // Every kept row counts against the caller's result limit, as the rows of
  // a result array do.
  if (DbKeepAlive* k = query->q.KeepAlive())
    if (!k->IsAlive(DbKeepAlive::Returned, static_cast<int>(rows.Count()) + 1, e)) return;
  if (e->GetSeverity() > E_INFO) return;
  DmSyncRow& row = building;
  ResetRow(row);
  row.state = state;
  if (target) row.target = *target;
  if (opened) row.opened = *opened;

  if (state == kSyncReplace || (safe && (state == kSyncUpdate || state == kSyncDelete))) {
    memset(row.opened.WOdigest, 0, sizeof row.opened.WOdigest);
    DmrRev& hr = haveRev;
    if (!force && have && HaveRev(*have, hr, e)) {
      memcpy(row.opened.WOdigest, hr.REdigest, sizeof hr.REdigest);
      row.opened.WOsize = hr.REsize;
      row.opened.WOtype = hr.REtype;
    }
    if (e->Test()) {
      Keep(row, opened != nullptr, false);
      return;
    }
  }

  switch (state) {
    case kSyncDelete:
      row.target.REchange = 0;
      row.target.REsize = -1;
      if (populate || force) {
        if (!target && have) {
          row.target.REdfile = have->HAdfile;
          row.target.RErev = have->HArev;
          row.target.REtype = have->HAtype;
        }
        row.have.HAcfile = have ? have->HAcfile : StrBuf();
        row.have.HAdfile = row.target.REdfile;
        row.have.HArev = row.target.RErev;
        row.have.HAtype = row.target.REtype;
        if (have) row.oldType = have->HAtype;
        if (!have && target) {
          StrBuf cfile;
          fm->ClientMap()->Translate(LHS, target->REdfile, cfile);
          row.have.HAcfile = cfile;
        }
      } else {
        row.have = *have;
        row.oldType = have->HAtype;
      }
      break;
    case kSyncAdd:
    case kSyncReplace:
    case kSyncUpdate:
    case kSyncPopulateHave: {
      if (state != kSyncAdd && have) row.oldType = have->HAtype;
      if (have)
        row.have.HAcfile = have->HAcfile;
      else
        fm->ClientMap()->Translate(LHS, target->REdfile, row.have.HAcfile);
      row.have.HAdfile = target->REdfile;
      row.have.HArev = target->RErev;
      row.have.HAtype = target->REtype;
      if (state != kSyncPopulateHave) {
        ++transferCount;
        if (target->REsize >= 0) transferSize += target->REsize;
        if (target->REchange > highChange) highChange = target->REchange;
      }
      break;
    }
    case kSyncRefresh:
      row.have = *have;
      row.have.HAcfile = have->HAcfile;
      ++transferCount;
      if (target->REsize >= 0) transferSize += target->REsize;
      if (target->REchange > highChange) highChange = target->REchange;
      break;
    case kSyncOpenedResolve:
    case kSyncOpenedDeleted:
    case kSyncOpenedLater:
      row.opened.WOvirtual = 0;
      row.have.HAcfile = opened->WOcfile;
      row.have.HAdfile = opened->WOdfile;
      row.have.HArev = opened->WOhrev;
      row.have.HAtype = target ? target->REtype : opened->WOtype;
      break;
    default:  // 3, 4, 5, 12
      if (have) row.have.HAcfile = have->HAcfile;
      else if (opened) row.have.HAcfile = opened->WOcfile;
      break;
  }

  row.firstResolve = static_cast<int>(resolves.size());
  if (DmSyncLeavesOpened(row)) {
    // Nothing is synced underneath.
  } else if (state == kSyncOpenedDeleted || state == kSyncOpenedLater) {
    row.opened.WOhrev = t;
    row.have.HArev = t;
  } else if (state == kSyncOpenedResolve) {
    query->resolver->Collect(&row.opened, row.opened.WOwrev, t, resolves, e);
    if (e->Test()) return;
    row.opened.WOhrev = t;
    row.opened.WOwrev = t;
    row.have.HArev = t;
    if (attrLevel && static_cast<int>(resolves.size()) > row.firstResolve && target)
      DmIntegExtraResolves(resolves.back(), row.opened, *target);
  }
  row.endResolve = static_cast<int>(resolves.size());
  // Only a delete changes the target it was given.
  Keep(row, opened != nullptr, target && target == indexedTarget && state != kSyncDelete);
}

// A row is packed small, as a switch between streams makes one for every
// file: a target revision as it came is named by its place in the target
// index, a have row that only takes the target's file, revision and type
// keeps just its client file, and a row without an opened file carries
// only the have revision's digest, size and type (see AddRow).
namespace {
enum : int { kRowWithOpened = 1, kRowIndexedTarget = 2, kRowHaveOfTarget = 4 };
}  // namespace

void DmSyncData::Keep(const DmSyncRow& row, bool withOpened, bool targetIndexed) {
  const DmrRev& t = row.target;
  const DmrHave& h = row.have;
  // Byte for byte: a case-folding comparison would let the have row take
  // the target's spelling.
  const bool haveOfTarget =
      h.HArev == t.RErev && h.HAtype == t.REtype && !DmpPackedIndex::Compare(h.HAdfile, t.REdfile);
  const int flags = (withOpened ? kRowWithOpened : 0) | (targetIndexed ? kRowIndexedTarget : 0) |
                    (haveOfTarget ? kRowHaveOfTarget : 0);
  StrBuf& p = rows.Begin();
  StrOps::PackInt(p, flags);
  StrOps::PackInt(p, row.oldType);
  StrOps::PackInt(p, row.firstResolve);
  StrOps::PackInt(p, row.endResolve);
  if (targetIndexed)
    StrOps::PackInt(p, static_cast<int>(indexedAt));
  else
    DmpPackedRows::PutRecord(kDmtTabRev, &t, p);
  if (haveOfTarget)
    StrOps::PackString(p, h.HAcfile);
  else
    DmpPackedRows::PutRecord(kDmtTabHave, &h, p);
  if (withOpened) {
    DmpPackedRows::PutRecord(kDmtTabWorking, &row.opened, p);
  } else {
    p.Append(reinterpret_cast<const char*>(row.opened.WOdigest), kDmtDigestSize);
    StrOps::PackInt64(p, row.opened.WOsize);
    StrOps::PackInt(p, row.opened.WOtype);
  }
  rows.End();
  states.Push(row.state);
}

namespace {
// Bytes of the states' full blocks kept in memory before the list's file
// takes them: a sync of tens of thousands of files writes none.
constexpr size_t kStatesMemory = 64 << 10;
}  // namespace

DmSyncData::States::States()
    : list("sync-states.spill",
           std::max<size_t>(1, std::min<size_t>(kStatesMemory, static_cast<size_t>(BTCache::MemoryBound() / 8)))) {}

void DmSyncData::States::Push(int state) {
  tail.push_back(static_cast<char>(state));
  ++count;
  if (tail.size() < kPerBlock) return;
  list.Append(tail);
  tail.clear();
}

char* DmSyncData::States::Place(size_t i, Error* e) {
  const size_t b = i / kPerBlock;
  if (b >= list.Size()) return &tail[i - list.Size() * kPerBlock];
  Cached* c = nullptr;
  for (Cached& k : cache)
    if (k.block == b) c = &k;
  if (!c) {
    // The block used least recently makes room, written back when changed.
    c = &cache[0];
    for (Cached& k : cache)
      if (k.used < c->used) c = &k;
    if (c->dirty) list.Set(c->block, c->bytes);
    *c = Cached();
    if (!list.Get(b, c->bytes, e)) return nullptr;
    if (c->bytes.size() != kPerBlock) {
      e->Sys("read", "sync-states.spill");
      return nullptr;
    }
    c->block = b;
  }
  c->used = ++clock;
  return &c->bytes[i % kPerBlock];
}

int DmSyncData::States::At(size_t i, Error* e) {
  const char* at = Place(i, e);
  return at ? static_cast<unsigned char>(*at) : -1;
}

void DmSyncData::States::Set(size_t i, int state, Error* e) {
  char* at = Place(i, e);
  if (!at || *at == static_cast<char>(state)) return;
  *at = static_cast<char>(state);
  if (i / kPerBlock < list.Size())
    for (Cached& k : cache)
      if (k.block == i / kPerBlock) k.dirty = true;
}

void DmSyncData::States::Clear() {
  list.Clear();
  tail.clear();
  count = 0;
  for (Cached& k : cache) k = Cached();
}

size_t DmSyncData::States::InMemory() const {
  size_t cached = 0;
  for (const Cached& k : cache) cached += k.block != SIZE_MAX;
  return list.Size() - list.InFile() + cached + 1;
}

bool DmSyncData::Unpack(size_t i, DmSyncRow& row, Error* e) const {
  StrRef in = rows.Get(i);
  if (rows.Lost(e)) return false;
  row.state = states.At(i, e);
  if (row.state < 0) return false;
  const int flags = StrOps::UnpackInt(in);
  row.oldType = StrOps::UnpackInt(in);
  row.firstResolve = StrOps::UnpackInt(in);
  row.endResolve = StrOps::UnpackInt(in);
  if (flags & kRowIndexedTarget) {
    byTarget.Get(static_cast<size_t>(StrOps::UnpackInt(in)), &row.target);
    if (byTarget.Lost(e)) return false;
  } else
    DmpPackedRows::GetRecord(kDmtTabRev, in, &row.target);
  if (flags & kRowHaveOfTarget) {
    StrOps::UnpackString(in, row.have.HAcfile);
    row.have.HAdfile = row.target.REdfile;
    row.have.HArev = row.target.RErev;
    row.have.HAtype = row.target.REtype;
  } else {
    DmpPackedRows::GetRecord(kDmtTabHave, in, &row.have);
  }
  if (flags & kRowWithOpened) {
    DmpPackedRows::GetRecord(kDmtTabWorking, in, &row.opened);
  } else {
    row.opened = DmrWorking();
    memcpy(row.opened.WOdigest, in.Text(), kDmtDigestSize);
    in += kDmtDigestSize;
    row.opened.WOsize = StrOps::UnpackInt64(in);
    row.opened.WOtype = StrOps::UnpackInt(in);
  }
  return true;
}

int DmSyncData::IndexOf(const DmSyncRow* row) const {
  if (row == &nextRow) return static_cast<int>(nextIndex);
  if (row == &checkRow) return static_cast<int>(checkIndex);
  if (row == &itemRow) return static_cast<int>(itemIndex);
  return -1;
}

void DmSyncData::SetState(long long index, int state, Error* e) {
  if (index >= 0 && index < Count()) states.Set(static_cast<size_t>(index), state, e);
}

DmSyncRow* DmSyncData::Next(Error* e) {
  while (pass < 2) {
    while (cursor < states.Count()) {
      const size_t i = cursor++;
      const int state = states.At(i, e);
      if (state < 0) return nullptr;
      bool del = state == kSyncDelete;
      if ((pass == 0) == del) {
        nextIndex = i;
        if (!Unpack(i, nextRow, e)) return nullptr;
        resolveCursor = nextRow.firstResolve;
        resolveEnd = nextRow.endResolve;
        return &nextRow;
      }
    }
    ++pass;
    cursor = 0;
  }
  return nullptr;
}

bool DmSyncData::ReplaceSendsContent(const DmSyncRow& row) {
  const unsigned char* a = row.target.REdigest;
  const unsigned char* b = row.opened.WOdigest;
  if (DmSyncDigestUnset(a) || DmSyncDigestUnset(b) || memcmp(a, b, kDmtDigestSize) != 0) return true;
  // The same bytes kept make another file on disk when the type writes it
  // otherwise: a link or a file, its mode (a writable one left where the
  // new type is read-only is one no later write may clobber), its time,
  // or keywords that name the other depot file.
  constexpr int kOnDisk = kFtBaseMask | kFtExec | kFtWritable | kFtModTime;
  return (row.target.REtype & kFtKeywordMask) || (row.target.REtype & kOnDisk) != (row.opened.WOtype & kOnDisk);
}

DmSyncRow* DmSyncData::NextToCheck(Error* e) {
  while (checkCursor < states.Count()) {
    const size_t i = checkCursor++;
    const int state = states.At(i, e);
    if (state < 0) return nullptr;
    switch (state) {
      case kSyncAdd:
      case kSyncDelete:
      case kSyncUpdate:
        checkIndex = i;
        if (!Unpack(i, checkRow, e)) return nullptr;
        return &checkRow;
      case kSyncReplace:
        checkIndex = i;
        if (!Unpack(i, checkRow, e)) return nullptr;
        if (ReplaceSendsContent(checkRow)) return &checkRow;
        break;
      default:
        break;
    }
  }
  return nullptr;
}

DmSyncRow* DmSyncData::Item(long long index, Error* e) {
  // The index comes from the client: both ends are checked.
  if (index < 0 || index >= Count()) {
    e->Set(MsgDm::SyncIndexOutOfBounds) << DmtFmtInt64(&index) << DmtFmtInt(Count());
    return nullptr;
  }
  itemIndex = static_cast<size_t>(index);
  return Unpack(itemIndex, itemRow, e) ? &itemRow : nullptr;
}

DmrResolve* DmSyncData::NextResolve() {
  if (resolveCursor >= resolveEnd) return nullptr;
  return &resolves[static_cast<size_t>(resolveCursor++)];
}

void DmSyncData::ResolveMessage(const DmrResolve& r, Error* e) {
  e->Set(MsgDm::SyncResolve) << r.RSffile << DmtFmtRevRange(&r.RSsfrev, &r.RSefrev);
}

int DmSyncData::StateMessage(const DmSyncRow& row, const StrPtr& localPath, int actionLevel,
                             int quiet, Error* e) {
  const DmrRev& t = row.target;
  const DmrHave& h = row.have;
  const DmrWorking& w = row.opened;
  switch (row.state) {
    case kSyncOpenedNoDelete:
      e->Set(MsgDm::SyncCantDelete) << w.WOdfile << DmtFmtRev(&w.WOwrev)
                                    << DmtFmtAction(w.WOaction, actionLevel);
      return 1;
    case kSyncOpenedNoReplace:
      e->Set(MsgDm::SyncCantReplace) << w.WOdfile << DmtFmtRev(&w.WOwrev)
                                     << DmtFmtAction(w.WOaction, actionLevel);
      return 1;
    case kSyncMovedNoSource:
      e->Set(MsgDm::SyncMissingMoveSource) << w.WOdfile << w.WOmfile;
      return 1;
    case kSyncAddExists:
      e->Set(MsgDm::SyncNotSafeAdd) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    case kSyncDeleteModified:
      e->Set(MsgDm::SyncNotSafeDelete) << h.HAdfile << DmtFmtRev(&h.HArev) << localPath;
      return 1;
    case kSyncReplaceModified:
      e->Set(MsgDm::SyncNotSafeReplace) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    case kSyncUpdateModified:
      e->Set(MsgDm::SyncNotSafeUpdate) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    default:
      break;
  }
  if (quiet) return 0;
  switch (row.state) {
    case kSyncAdd:
    case kSyncAddSame:
      e->Set(MsgDm::SyncAdd) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    case kSyncDelete:
    case kSyncDeleteMissing:
      e->Set(MsgDm::SyncDelete) << h.HAdfile << DmtFmtRev(&h.HArev) << localPath;
      return 1;
    case kSyncReplace:
      e->Set(MsgDm::SyncReplace) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    case kSyncUpdate:
      e->Set(MsgDm::SyncUpdate) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    case kSyncRefresh:
      e->Set(MsgDm::SyncRefresh) << t.REdfile << DmtFmtRev(&t.RErev) << localPath;
      return 1;
    case kSyncOpenedResolve:
      e->Set(MsgDm::SyncIntegUpdate) << w.WOdfile << DmtFmtRev(&w.WOwrev);
      return 1;
    case kSyncOpenedDeleted:
      e->Set(MsgDm::SyncIntegDelete) << w.WOdfile << DmtFmtRev(&w.WOwrev)
                                     << DmtFmtAction(w.WOaction, actionLevel);
      return 1;
    case kSyncOpenedLater:
      e->Set(MsgDm::SyncIntegBackwards) << w.WOdfile << DmtFmtRev(&w.WOwrev);
      return 1;
    case kSyncPopulateHave:
      e->Set(MsgDm::SyncCantPublishOnHave) << h.HAdfile;
      return 1;
    case kSyncPopulateOpened:
      e->Set(MsgDm::SyncCantPublishIsOpen) << w.WOdfile;
      return 1;
    case kSyncUpToDate:
      e->Set(MsgDm::SyncUptodate) << h.HAdfile << DmtFmtRev(&h.HArev);
      return 1;
    default:
      return 0;
  }
}

void DmSyncData::EmptyResult(const StrPtr* arg, Error* e) {
  // A moved file's source found means the targets did reach files.
  const ErrorId& msg = emptyReason && !movedFound ? *emptyReason : MsgDm::ExUPTODATE;
  DmtSetEmptyError(e, nullptr, 0, msg, arg, nullptr);
}
