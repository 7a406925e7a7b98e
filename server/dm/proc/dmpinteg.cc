#include "server/dm/proc/dmpinteg.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/integ/dminteg.h"
#include "server/dm/proc/integ/dmintegpipe.h"
#include "server/dm/proc/integ/dmintegpipe3.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// Pseudo type of a target that has no revision.
constexpr int kNoType = 0xffff;
// State bits of a pending resolve the procedure sets.
constexpr int kContentPending = 1;
constexpr int kContentResolved = 2;
constexpr int kBranchPending = 16;
constexpr int kDeleteResolved = 64;
constexpr int kContinues = 256;
constexpr int kAttrPending = 1024;
constexpr int kAttrResolved = 2048;
// How codes the procedure sets.
constexpr int kHowBranchFrom = 2;
constexpr int kHowDeleteFrom = 8;
constexpr int kHowMovedFrom = 14;
constexpr int kHowIgnoredBranch = 16;
constexpr int kHowIgnoredDelete = 18;

// The client's rows of a table keyed by client path (have, opened), those
// the client's whole view holds. Few candidates are probed for one by one;
// past kProbes a cursor reads on through the table from the row it gave
// last, as the targets mostly come in the table's order (a view that keeps
// the depot's order), and seeks again only for a path before it: a whole
// tree costs one pass, and no more of it is held than the row at the
// cursor.
template <class Row, StrBuf Row::*Path>
class ClientIndex {
 public:
  static constexpr int kProbes = 1000;
  // all: the client's rows in view, kept for the lock set it registers.
  void Set(DbTable* t, DbPipe* all, MapTable* v) {
    table = t;
    scan.reset(all);
    view = v;
  }
  // The row of exactly this client path, or null; valid until the next
  // call.
  const Row* Find(const StrPtr& cfile, Error* e) {
    if (probes < kProbes) {
      ++probes;
      found = Row();
      found.*Path = cfile;
      if (!table->Get(Rec(&found), e)) return nullptr;
      return Named(found, cfile);
    }
    if (!cursor || DmpPackedIndex::CaseCompare(cfile, last) < 0) {
      cursor.reset(new DbCursor(table));
      Row key;
      key.*Path = cfile;
      cursor->Pos(Rec(&key));
      Advance(e);
    }
    last.Set(cfile);
    while (peeked && !e->Test() && DmpPackedIndex::CaseCompare(peek.*Path, cfile) < 0) Advance(e);
    if (e->Test() || !peeked) return nullptr;
    found = peek;
    return Named(found, cfile);
  }
  // Every row in view, once, in the table's order; false at the end.
  bool Each(Row& out, Error* e) { return scan->Fetch(Rec(&out), e) != 0; }
  // Rows held in memory (for tests).
  size_t InMemory() const { return peeked ? 1 : 0; }

 private:
  // The table's key may fold case; a row of another spelling, or one out
  // of the view, is none.
  const Row* Named(const Row& r, const StrPtr& cfile) const {
    if (DmpPackedIndex::Compare(r.*Path, cfile) || !view->Check(RHS, r.*Path)) return nullptr;
    return &r;
  }
  void Advance(Error* e) {
    peek = Row();
    peeked = cursor->Scan(Rec(&peek), e);
  }
  DbTable* table = nullptr;
  std::unique_ptr<DbPipe> scan;
  MapTable* view = nullptr;
  int probes = 0;
  std::unique_ptr<DbCursor> cursor;
  Row peek;
  bool peeked = false;
  StrBuf last;
  Row found;
};

bool AddLike(int action) {
  return action == DmtActBranch || action == DmtActImport || action == DmtActMoveAdd;
}

// The column of M in the decision tables: delete, branch, integrate, import.
int Column(int m) {
  switch (m) {
    case DmtActDelete: return 0;
    case DmtActBranch: return 1;
    case DmtActImport: return 3;
    default: return 2;
  }
}

// Table C: by the target's head (live, deleted) and M; virtual rows apart.
const int kTableC[2][4] = {{31, 8, 30, 8}, {7, 29, 9, 29}};
const int kTableCVirtual[2][4] = {{31, 8, 30, 8}, {7, 25, 9, 25}};
// Table B: a have row at the head revision, or -h.
const int kTableB[4] = {28, 8, 27, 8};

// Table A: by the opened action (moves fold onto add and delete) and M.
int TableA(int opened, int m) {
  int col = Column(m);
  switch (opened) {
    case DmtActDelete:
    case DmtActMoveDelete:
      return col == 0 ? 32 : 0;
    case DmtActPurge:
    case DmtActArchive:
      return 0;
    default:
      return col == 2 ? 32 : 0;
  }
}

bool Refused(int outcome) { return outcome < kIntegOpenVirtual && outcome != 24; }

// The access stage of the chain: targets the user may not open are
// dropped, and each row gets the path a moved target came from (empty
// until the history stage follows a move).
class IntegAccess : public DbPipeThru {
 public:
  IntegAccess(DbPipe* in, MapTable* access) : DbPipeThru(in), access(access) {
    own.CopyFields(*in->layout);
    DbField f = *in->layout->Field("RScfile");
    f.name = "RSmfile";
    own.AddField(f);
    layout = &own;
    layout->CheckSize(static_cast<int>(sizeof(DmpIntegDebit)), "DmpIntegDebit");
  }
  int Fetch(char* row, Error* e) override {
    DmpIntegDebit* d = reinterpret_cast<DmpIntegDebit*>(row);
    while (input->Fetch(row, e)) {
      if (access && !access->Check(LHS, d->row.res.RStfile)) continue;
      d->RSmfile.Clear();
      ++rows;
      return 1;
    }
    return 0;
  }
  // Only when this stage dropped every row is the user's access the reason.
  const ErrorId* EmptyReason(int wanted) override {
    if (rows > wanted) return nullptr;
    if (input->Rows() > wanted) return &MsgDm::ExPROTECT;
    return input->EmptyReason(wanted);
  }

 private:
  MapTable* access;
  DbRecord own;
};

// The rows of one table whose client path lies in the right side of a
// map, scanned in that path's order.
DbPipe* ClientRows(DbQuery* q, int table, const char* field, MapTable* map) {
  DbPipe* p = new DbPipeMapScan(new DbPipeDb(q, table), field, map, RHS);
  return new DbPipeMapCheck(p, field, map, RHS);
}

}  // namespace

// The inputs of one constructor run, under its lock set.
class DmpInteg::Query {
 public:
  Query(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}
  ~Query() {
    chain.reset();
    delete integMap;
    delete view;
    delete reverseMap;
  }

  // The target's head revision; false when it has none.
  bool Head(const StrPtr& dfile, DmrRev& out, Error* e) {
    out = DmrRev();
    out.REdfile = dfile;
    if (revhx->Get(Rec(&out), e)) return true;
    if (e->Test()) return false;
    out = DmrRev();
    out.REdfile = dfile;
    return revdx->Get(Rec(&out), e);
  }
  // A lock row of the depot file, however a workspace spells it (in the
  // server's case mode), other than one of this client when other is
  // set; false when there is none.
  bool Lock(const StrPtr& dfile, const StrPtr& client, int wantOther, DmrLocks& out, Error* e) {
    DmrLocks key;
    key.LOdfile = dfile;
    DbCursor c(locks);
    c.Pos(CRec(&key));
    DmrLocks l;
    while (c.Scan(Rec(&l), e) && !l.LOdfile.SCompare(dfile)) {
      if (!wantOther && !l.LOclient.SCompare(client)) {
        out = l;
        return true;
      }
      if (wantOther && l.LOclient.SCompare(client)) {
        out = l;
        return true;
      }
    }
    return false;
  }

  // Whether the file a move brought dfile from (its "moved from" record)
  // went through the integration map to a target that shares its history
  // and was deleted since: her delete meeting their move.
  bool MovedFromDeleted(const StrPtr& dfile, Error* e) {
    DmrInteged moved;
    if (!Record(dfile, [](const DmrInteged& r) { return r.INhow == kHowMovedFrom; }, moved, e))
      return false;
    StrBuf to;
    if (!integMap->Translate(LHS, moved.INffile, to)) return false;
    DmrRev head;
    if (!Head(to, head, e) || head.REaction != DmtActDelete) return false;
    const StrBuf from(moved.INffile);
    return Record(to, [&](const DmrInteged& r) { return !r.INffile.SCompare(from); }, moved, e);
  }
  // Whether the delete that is the head of a target reached the source
  // file dfile (its "delete from" record).
  bool ReachedSource(const StrPtr& dfile, const DmrRev& head, Error* e) {
    DmrInteged found;
    return Record(dfile, [&](const DmrInteged& r) {
      return r.INhow == kHowDeleteFrom && !r.INffile.SCompare(head.REdfile) && r.INefrev >= head.RErev;
    }, found, e);
  }
  // The first integration record of target that matches, in found.
  template <class Match>
  bool Record(const StrPtr& target, Match match, DmrInteged& found, Error* e) {
    DmrInteged key;
    key.INtfile = target;
    DbCursor c(integed);
    c.Pos(CRec(&key));
    while (c.Scan(Rec(&found), e) && !found.INtfile.SCompare(target))
      if (match(found)) return true;
    return false;
  }

  DbQuery q;
  std::unique_ptr<DbPipe> chain;
  MapTable* integMap = nullptr;
  MapTable* view = nullptr;
  MapTable* reverseMap = nullptr;
  DmIntegCopy* copy = nullptr;
  DbTable* revhx = nullptr;
  DbTable* revdx = nullptr;
  DbTable* locks = nullptr;
  DbTable* integed = nullptr;
  ClientIndex<DmrHave, &DmrHave::HAcfile> have;
  ClientIndex<DmrWorking, &DmrWorking::WOcfile> working;
  MapTable* clientMap = nullptr;  // target depot paths to client paths
  MapTable* accessMap = nullptr;
  MapTable* secondMap = nullptr;  // the client's whole view
  DmCommandEnv* env = nullptr;
  StrBuf client;
  StrBuf user;
  int moveHeads = 0;
};

DmpInteg::DmpInteg(const DmpIntegArgs& args, DmFileMapper* argsMapper,
                   DmFileMapper* sourceMapper, DmFileMapper* tm, Error* e)
    : a(args),
      targetMapper(tm),
      extraRows(0),
      baselessAccepted(0),
      skipped(0),
      branchResolveAsked((args.resolveFlags & 2) != 0),
      pass(0),
      cursor(0),
      returned(0),
      emptyReason(nullptr) {
  if (a.isCopy) {
    a.deleteFlags |= 2 | 4;
    a.baseless = 1;
    a.changeTypes = 1;
    a.haveRevs = 0;
    a.engine3 = 1;
    a.indirect = 1;
  }
  if (a.isMerge) {
    a.resolveFlags |= 2 | 4;
    a.engine3 = 1;
    a.indirect = 1;
  }
  // The history stages see the flag words as the command gave them.
  const int stageDelete = args.deleteFlags;
  const int stageResolve = args.resolveFlags;

  if (a.isCopy && sourceMapper->Limits().HasRange()) {
    e->Set(MsgDm::NoRevRange);
    return;
  }
  DmContext* dm = tm->Context();
  Query qs(dm, tm->Caller());
  DbQuery* q = &qs.q;
  qs.env = tm->Env();
  qs.client = tm->Caller()->Client().DOname;
  qs.user = tm->Caller()->User().USuser;

  if (a.branch || a.stream) {
    unsigned hash = 0;
    qs.integMap = argsMapper->IntegMap(*tm, a.branch, a.stream, a.parent, a.forward, a.reverse,
                                       0, 0, 0, &hash, e, &qs.view);
  } else {
    // A source is named only where the user may list it, as in every listing.
    qs.integMap = argsMapper->RelateMap(*tm, kDmRelateSourceListed, 0, e);
  }
  if (e->Test() || !qs.integMap) return;

  qs.clientMap = tm->ClientMap();
  qs.accessMap = tm->AccessMap();
  qs.secondMap = tm->ClientViewMap();
  {
    std::unique_ptr<MapTable> limited(qs.integMap->Join(RHS, qs.clientMap, LHS, &MsgDm::ExBVIEW));
    if (!limited->Count() && qs.integMap->Count()) {
      e->Set(limited->emptyReason ? *limited->emptyReason : MsgDm::ExBVIEW)
          << tm->ArgText() << tm->ArgText();
      return;
    }
  }

  // The source stage.
  DbPipe* p;
  if (a.isCopy) {
    qs.reverseMap = new MapTable;
    qs.reverseMap->Insert(*qs.integMap, 0, 1);
    DbPipe* sources = DmPipeRevisions(q, argsMapper, sourceMapper, qs.integMap,
                                      kDmRevHiddenMissing, kDmHeadWithDeleted);
    DbPipe* targets = DmPipeRevisionsOf(q, tm, nullptr, qs.reverseMap, nullptr, kDmRevNoAccess,
                                        kDmHeadWithDeleted);
    qs.copy = new DmIntegCopy(sources, targets, qs.integMap, a.force);
    p = qs.copy;
  } else {
    DbPipe* sources = DmPipeRevisions(q, argsMapper, sourceMapper, qs.integMap,
                                      kDmRevHiddenMissing, kDmHeadAll);
    p = new DmIntegBranch(sources, qs.integMap, sourceMapper->Limits().HasRange(),
                          stageDelete & 1, nullptr);
  }
  p = new DbPipeMapTrans(p, "RStfile", qs.clientMap, LHS, "RScfile");
  p = new IntegAccess(p, qs.accessMap);
  if (!a.force) {
    DbPipe* integed = new DbPipeDb(q, kDmtTabInteged);
    DbPipe* resolves = new DbPipeDb(q, kDmtTabResolve);
    if (a.engine3 || a.isCopy) {
      DmIntegPipe3* h = new DmIntegPipe3(p, integed, resolves, qs.view ? qs.view : qs.integMap,
                                         qs.secondMap, a.indirect, 1, stageDelete, stageResolve,
                                         a.isCopy, a.changeLimit, a.tweaks, tm->Caller());
      if (qs.copy) h->SetCopyTarget(qs.copy->CurrentTarget());
      p = h;
    } else {
      p = new DmIntegPipe(p, integed, resolves, a.indirect, 1, a.changeLimit);
    }
  }
  qs.chain.reset(p);
  qs.revhx = q->GetDb(kDmtTabRevhx, 1);
  qs.revdx = q->GetDb(kDmtTabRevdx, 1);
  qs.locks = q->GetDb(kDmtTabLocks, 1);
  qs.integed = q->GetDb(kDmtTabInteged, 1);

  qs.have.Set(q->GetDb(dm->HaveTable(), 1), ClientRows(q, dm->HaveTable(), "HAcfile", qs.secondMap),
              qs.secondMap);
  qs.working.Set(q->GetDb(kDmtTabWorking, 1),
                 ClientRows(q, kDmtTabWorking, "WOcfile", qs.secondMap), qs.secondMap);
  if (!q->LockAll(e)) return;
  qs.chain->PreFill(e);
  if (e->Test()) return;

  const DbRecord* layout = qs.chain->layout;
  char* buf = layout->New();
  layout->Reset(buf);
  DmpIntegDebit* in = reinterpret_cast<DmpIntegDebit*>(buf);
  while (!e->Test() && (!a.maxFiles || static_cast<int>(rows.Count()) < a.maxFiles)) {
    if (!qs.chain->Fetch(buf, e)) break;
    DmpIntegResult row;
    row.moveFile = in->RSmfile;
    const DmrResolve& res = in->row.res;

    // A further resolve of a moved target: the history stage may give it
    // before the target's own row, so one that continues nothing yet
    // waits for the next row.
    if ((res.RSstate & kContinues) && !(res.RSstate & kContentPending)) {
      row.res = res;
      row.res.RStfile = in->RScfile;
      if (!rows.Empty() && Continues(Last(), row.res)) {
        AddExtra(row);
      } else {
        held = row;
        holding = true;
      }
      continue;
    }
    row.res = res;
    const DmrHave* h = qs.have.Find(in->RScfile, e);
    const DmrWorking* w = e->Test() ? nullptr : qs.working.Find(in->RScfile, e);
    if (e->Test()) break;
    row.work.WOcfile = in->RScfile;
    const size_t before = rows.Count();
    Classify(qs, row, in->row.rev, in->row.baselessRev, h, w, e);
    if (holding) {
      if (rows.Count() > before && Continues(Last(), held.res)) AddExtra(held);
      holding = false;
    }
  }
  layout->Free(buf);
  if (!e->Test()) emptyReason = qs.chain->EmptyReason(0);

  if (e->Test()) return;
  if (!a.isCopy && extraRows && baselessAccepted) CheckMoves();
  if (a.isCopy) PairCopyMoves(qs, e);
  // The rows the query read back while it ran (Last, moves and copies).
  rows.Lost(e);
  haveInMemory = qs.have.InMemory() + qs.working.InMemory();
}

DmpInteg::~DmpInteg() {}

bool DmpInteg::Continues(const DmpIntegResult& prev, const DmrResolve& extra) {
  bool opens = (prev.outcome >= 24 && prev.outcome <= kIntegExtraResolve) ||
               prev.outcome == kIntegReopen;
  return opens && !prev.res.RStfile.SCompare(extra.RStfile) && prev.res.RShow != kHowDeleteFrom;
}

void DmpInteg::AddExtra(DmpIntegResult& extra) {
  extra.work = Last().work;
  extra.outcome = kIntegExtraResolve;
  ++extraRows;
  Keep(extra);
}

void DmpInteg::Classify(Query& qs, DmpIntegResult& row, const DmrRev& source, int baselessRev,
                        const DmrHave* have, const DmrWorking* opened, Error* e) {
  DmrResolve& res = row.res;
  StrBuf target(res.RStfile);

  // The target's head; none counts as revision 1, deleted, of no type.
  DmrRev head;
  // The copy stage has read ahead by now: its current target may be the
  // next row's.
  bool hasHead = qs.Head(target, head, e);
  if (e->Test()) return;
  if (!hasHead) {
    head = DmrRev();
    head.REdfile = target;
    head.RErev = 1;
    head.REaction = DmtActDelete;
    head.REtype = kNoType;
  }
  const bool targetLive = hasHead && !DmtIsDeleting(head.REaction);
  if (targetLive) target = head.REdfile;
  if (qxdebug.Level(DT_DMC) > 2)
    qxdebug.printf("DmIntegData: %s %s#%d (%d,%d) %s\n", res.RStfile.Text(), res.RSffile.Text(),
                   source.RErev, res.RSsfrev, res.RSefrev, row.work.WOcfile.Text());

  // Copy into a file already opened: skipped when it already holds the
  // source.
  if (qs.copy && opened) {
    bool srcDel = DmtIsDeleting(source.REaction);
    bool same = (srcDel && DmtIsDeleting(opened->WOaction)) ||
                (!srcDel && !DmtIsDeleting(opened->WOaction) &&
                 !DmtDigestDiffers(opened->WOdigest, source.REdigest) &&
                 opened->WOtype == source.REtype);
    if (same) {
      ++skipped;
      return;
    }
    e->Set(MsgDm::CopyOpenTarget);
    return;
  }

  // The action M.
  int m;
  if (DmtIsDeleting(source.REaction)) {
    if (!targetLive) {
      if (!qs.copy) return;
      m = DmtActDelete;
    } else {
      m = DmtActDelete;
    }
  } else if (!targetLive && !opened) {
    StrBuf name(target);
    DmtCheckName(name, kDmtNameMappedTarget, e);
    if (e->Test()) {
      e->Set(MsgDm::BadMappedFileName);
      return;
    }
    if (qs.env && !qs.env->ArchiveNameFits(name, e)) return;
    m = qs.env && qs.env->DepotTypeOf(source.REdfile) == kDmDepotRemote ? DmtActImport
                                                                        : DmtActBranch;
  } else {
    m = DmtActInteg;
  }

  // The first outcome, by what the client has and has opened.
  int outcome;
  int clientType = head.REtype;
  bool final = false;
  if (opened) {
    outcome = TableA(opened->WOaction, m);
    if (opened->WOdfile.SCompare(target)) {
      outcome = kIntegMustSyncOpened;
      final = true;
    } else if (opened->WOclient.SCompare(qs.client)) {
      outcome = kIntegOtherClient;
      row.otherClient = opened->WOclient;
      final = true;
    } else if (opened->WOuser.SCompare(qs.user)) {
      outcome = kIntegOtherUser;
      row.otherUser = opened->WOuser;
      final = true;
    } else if (opened->WOvirtual) {
      outcome = kIntegVirtualOpened;
      final = true;
    }
    clientType = opened->WOctype;
    if (outcome == kIntegAddResolve && a.changeTypes &&
        (opened->WOtype != source.REtype || opened->WOtraitlot != source.REtraitlot))
      outcome = kIntegReopen;
  } else if (have) {
    bool atHead = a.haveRevs || have->HArev == head.RErev;
    outcome = atHead ? kTableB[Column(m)] : kTableC[targetLive ? 0 : 1][Column(m)];
    if (qs.copy && outcome == 7) outcome = kIntegDeleteNoHave;
    if (have->HAdfile.SCompare(target)) {
      outcome = kIntegMustSyncHave;
      final = true;
    } else if (outcome == kIntegDeleteNoHave) {
      outcome = kIntegDeleteHave;
    }
    clientType = have->HAtype;
  } else {
    outcome = (a.virtualOpen ? kTableCVirtual : kTableC)[targetLive ? 0 : 1][Column(m)];
    if (qs.copy && outcome == 7) outcome = kIntegDeleteNoHave;
  }
  const bool haveAtHead = have && have->HArev == head.RErev;
  const bool engine3Merge = a.engine3 && !(a.resolveFlags & 8);
  // Each reads integration records: asked only where a branch below turns
  // on it, once. A moved file branched where the target never had it:
  // when the file it moved from reached a target she deleted since, it is
  // her delete against their move, a decision as her delete against their
  // edit is.
  int movedOntoDelete = -1, readd = -1;
  auto moveMeetsDelete = [&] {
    if (movedOntoDelete < 0)
      movedOntoDelete = !hasHead && !qs.copy && AddLike(m) && baselessRev != 0 &&
                        qs.MovedFromDeleted(source.REdfile, e);
    return movedOntoDelete > 0;
  };
  // Her delete reached the source, which has added the file again since:
  // her side has no change the source lacks, so the add is theirs.
  auto readdOverHerDelete = [&] {
    if (readd < 0)
      readd = hasHead && !targetLive && !qs.copy && AddLike(m) &&
              qs.ReachedSource(source.REdfile, head, e);
    return readd > 0;
  };

  // When M changes, an opened target is looked up again.
  auto setIntegrate = [&] {
    m = DmtActInteg;
    outcome = opened ? TableA(opened->WOaction, m) : haveAtHead ? kIntegOpen : kIntegSyncOpen;
  };
  auto setDelete = [&] {
    m = DmtActDelete;
    outcome = opened ? TableA(opened->WOaction, m) : have ? kIntegDeleteHave : kIntegDeleteNoHave;
  };
  if (!final) {
    if ((a.resolveFlags & 4) && DmtIsDeleting(m)) {
      setIntegrate();
    } else if (!(a.deleteFlags & 2) && m == DmtActDelete && head.RErev != res.RSetrev) {
      if (engine3Merge)
        setIntegrate();
      else
        outcome = kIntegNeedsDs;
    } else if ((a.resolveFlags & 2) && AddLike(m) && (hasHead || branchResolveAsked) &&
               !readdOverHerDelete()) {
      // A merge asks whether to bring back a file the target deleted; a
      // file the target never had is a plain branch.
      setDelete();
    } else if (!(a.deleteFlags & 4) && AddLike(m) && (baselessRev == 0 || moveMeetsDelete()) &&
               !readdOverHerDelete()) {
      if (engine3Merge)
        setDelete();
      else
        outcome = kIntegNeedsDt;
    } else if (!Refused(outcome)) {
      if (a.baseless || (m != DmtActEdit && m != DmtActInteg) || baselessRev == 0) {
        int depotType = qs.env ? qs.env->DepotTypeOf(target) : kDmDepotLocal;
        StrBuf out;
        if (depotType != kDmDepotLocal && depotType != kDmDepotStream) {
          outcome = kIntegNotLocalDepot;
        } else if (!(m == DmtActBranch || m == DmtActImport || a.engine3 || a.changeTypes ||
                     head.REtype == kNoType ||
                     DmtFileTypesCompatible(&head.REtype, &source.REtype))) {
          outcome = kIntegIncompatible;
        } else if (row.moveFile.Length()) {
          if (!qs.clientMap->Translate(LHS, target, out))
            outcome = kIntegMovedNotInView;
          else if (qs.accessMap && !qs.accessMap->Check(LHS, target))
            outcome = kIntegMovedNoPermission;
          else if (qs.secondMap && !qs.secondMap->Check(LHS, target))
            outcome = kIntegMovedNotInBranch;
        }
      } else if (a.engine3) {
        res.RSbrev = 0;
        ++baselessAccepted;
      } else {
        outcome = kIntegNoHistory;
      }
    }
  }
  if (e->Test()) return;

  // The opened row to write.
  DmrWorking& w = row.work;
  w.WOdfile = target;
  w.WOaction = static_cast<unsigned char>(m);
  w.WOchange = a.change;
  w.WOclient = qs.client;
  w.WOuser = qs.user;
  w.WOmodtime = 0;
  w.WOhrev = w.WOwrev = have ? have->HArev : 0;
  w.WOvirtual = 0;
  w.WOislocked = 0;
  w.WOsize = -1;
  w.WOtraitlot = 0;
  memcpy(w.WOdigest, head.REdigest, sizeof w.WOdigest);
  w.WOtype = head.REtype;
  w.WOctype = clientType;
  res.RStfile = w.WOcfile;
  if (m == DmtActDelete || m == DmtActBranch || m == DmtActImport) {
    res.RSstate = (res.RSstate & ~kContentPending) | kContentResolved;
    res.RShow = static_cast<unsigned char>(m == DmtActDelete ? kHowDeleteFrom : kHowBranchFrom);
  }
  row.rev = head;
  row.oldType = clientType;

  const bool srcDeleted = DmtIsDeleting(source.REaction);
  switch (outcome) {
    case kIntegOpenedOther:
      row.badAction = opened ? opened->WOaction : 0;
      break;
    case kIntegOpenVirtual:
      w.WOvirtual = 1;
      w.WOwrev = head.RErev;
      w.WOtype = w.WOctype = source.REtype;
      if (m == DmtActBranch) {
        w.WOtraitlot = source.REtraitlot;
        memcpy(w.WOdigest, source.REdigest, sizeof w.WOdigest);
      }
      break;
    case kIntegDeliverNew:
      w.WOwrev = head.RErev;
      w.WOtype = w.WOctype = source.REtype;
      if (m == DmtActImport) {
        DmtDigestClear(w.WOdigest);
      } else {
        w.WOtraitlot = source.REtraitlot;
        memcpy(w.WOdigest, source.REdigest, sizeof w.WOdigest);
        w.WOtampered = 1;
      }
      row.rev = source;
      break;
    case kIntegOpenWritable:
    case kIntegOpen:
    case kIntegSyncOpen:
      if (outcome == kIntegSyncOpen) w.WOwrev = head.RErev;
      w.WOtype = a.changeTypes ? source.REtype : head.REtype;
      w.WOtraitlot = a.changeTypes ? source.REtraitlot : head.REtraitlot;
      if (srcDeleted) {
        res.RSstate = (res.RSstate & ~kContentPending) | kContentResolved | kDeleteResolved;
        res.RShow = kHowIgnoredDelete;
        // A deleted source has no content to merge: a target changed
        // since the last integration keeps its own. A live source keeps
        // its base, or every merge after an edit of the target would
        // run without one.
        if (head.RErev != res.RSetrev) res.RSbrev = 0;
      }
      break;
    case kIntegDeleteHave:
    case kIntegDeleteNoHave:
      if (outcome == kIntegDeleteNoHave) w.WOwrev = head.RErev;
      if (a.changeTypes) {
        w.WOtype = source.REtype;
        w.WOtraitlot = source.REtraitlot;
      } else if (head.REtype == kNoType) {
        w.WOtype = source.REtype;
        w.WOtraitlot = 0;
      } else {
        w.WOtype = head.REtype;
        w.WOtraitlot = head.REtraitlot;
      }
      if (!srcDeleted) {
        res.RSstate |= kBranchPending;
        res.RShow = kHowIgnoredBranch;
        w.WOtype = w.WOctype = source.REtype;
        w.WOwrev = head.RErev;
        if (baselessRev == 0) res.RSbrev = 0;
      }
      break;
    case kIntegAddResolve:
    case kIntegReopen: {
      int action = w.WOaction;
      int change = w.WOchange;
      w = *opened;
      if (outcome == kIntegAddResolve) w.WOaction = static_cast<unsigned char>(action);
      if (!w.WOchange) w.WOchange = change;
      if (a.changeTypes) {
        w.WOtype = source.REtype;
        w.WOtraitlot = source.REtraitlot;
      }
      break;
    }
    default:
      if (outcome >= kIntegOpenVirtual) {
        e->Set(MsgDm::BadOpenFlag);
        return;
      }
      break;
  }

  // Locks of the target.
  if (outcome >= 24 && outcome <= kIntegDeleteNoHave) {
    DmrLocks lock;
    if (qs.Lock(target, qs.client, 0, lock, e)) {
      outcome = kIntegLockedHere;
    } else if (!e->Test() && qs.Lock(target, qs.client, 1, lock, e)) {
      int type = head.REtype == kNoType ? w.WOtype : head.REtype;
      if (type & 0xff & kFtExclusive) outcome = kIntegExclusive;
    }
    if (e->Test()) return;
  }

  // Extra resolves (attributes, file type).
  switch (outcome) {
    case kIntegOpenWritable:
    case kIntegOpen:
    case kIntegDeleteHave:
    case kIntegSyncOpen:
    case kIntegDeleteNoHave:
    case kIntegAddResolve:
    case kIntegReopen:
      // With either engine: without it a changed type or attributes of
      // the source were dropped, the target keeping its own unasked.
      if (a.changeTypes) {
        if (w.WOtraitlot) res.RSstate = (res.RSstate & ~kAttrPending) | kAttrResolved;
      } else if (!(a.resolveFlags & 8)) {
        DmIntegExtraResolves(res, w, source);
      }
      break;
    default:
      break;
  }

  if (qs.copy) {
    switch (outcome) {
      case kIntegOpen:
      case kIntegSyncOpen:
        outcome = a.virtualOpen ? kIntegOpen : kIntegSyncOpen;
        break;
      case kIntegDeleteHave:
      case kIntegDeleteNoHave:
        // A copy that deletes takes the client's copy off its disk, as
        // delete does: only -v, which writes nothing, leaves it.
        if (a.virtualOpen || outcome == kIntegDeleteNoHave) {
          outcome = kIntegDeleteNoHave;
          if (a.virtualOpen) w.WOvirtual = 1;
        }
        break;
      case kIntegAddResolve:
        outcome = kIntegReopen;
        break;
      default:
        break;
    }
    row.rev = source;
    if (!a.virtualOpen) {
      w.WOtampered = 1;
      // The workspace gets the source's content: the later check that the
      // file is unchanged must compare with the source's digest, not the
      // old head's the row started from.
      if (outcome == kIntegSyncOpen) memcpy(w.WOdigest, source.REdigest, sizeof w.WOdigest);
    }
    // A source moved away: the copy pairs it with the row of the file it
    // moved to, so the target records the move, not a delete and an add.
    if (source.REaction == DmtActMoveDelete) ++qs.moveHeads;
  }
  row.outcome = outcome;
  row.isMerge = a.isMerge;
  row.isCopy = qs.copy != nullptr;
  Keep(row);
}

void DmpInteg::Keep(const DmpIntegResult& row) {
  StrBuf& p = rows.Begin();
  // The outcome leads, so that a walk can choose rows without unpacking.
  StrOps::PackInt(p, row.outcome);
  StrOps::PackInt(p, row.badAction);
  StrOps::PackInt(p, row.recordIndex);
  StrOps::PackInt(p, row.oldType);
  StrOps::PackInt(p, row.isMerge);
  StrOps::PackInt(p, row.isCopy);
  StrOps::PackString(p, row.otherClient);
  StrOps::PackString(p, row.otherUser);
  StrOps::PackString(p, row.moveFile);
  DmpPackedRows::PutRecord(kDmtTabResolve, &row.res, p);
  DmpPackedRows::PutRecord(kDmtTabWorking, &row.work, p);
  DmpPackedRows::PutRecord(kDmtTabRev, &row.rev, p);
  rows.End();
}

void DmpInteg::Unpack(size_t i, DmpIntegResult& row) const {
  StrRef in = rows.Get(i);
  row.outcome = StrOps::UnpackInt(in);
  row.badAction = StrOps::UnpackInt(in);
  row.recordIndex = StrOps::UnpackInt(in);
  row.oldType = StrOps::UnpackInt(in);
  row.isMerge = StrOps::UnpackInt(in);
  row.isCopy = StrOps::UnpackInt(in);
  StrOps::UnpackString(in, row.otherClient);
  StrOps::UnpackString(in, row.otherUser);
  StrOps::UnpackString(in, row.moveFile);
  DmpPackedRows::GetRecord(kDmtTabResolve, in, &row.res);
  DmpPackedRows::GetRecord(kDmtTabWorking, in, &row.work);
  DmpPackedRows::GetRecord(kDmtTabRev, in, &row.rev);
}

const DmpIntegResult& DmpInteg::Last() {
  Unpack(rows.Count() - 1, last);
  return last;
}

std::deque<DmpIntegResult> DmpInteg::UnpackAll() const {
  std::deque<DmpIntegResult> all(rows.Count());
  for (size_t i = 0; i < all.size(); ++i) Unpack(i, all[i]);
  return all;
}

void DmpInteg::Repack(const std::deque<DmpIntegResult>& all) {
  rows.Clear();
  for (const DmpIntegResult& r : all) Keep(r);
}

void DmpInteg::CheckMoves() {
  std::deque<DmpIntegResult> all = UnpackAll();
  bool changed = false;
  for (size_t i = 0; i < all.size(); ++i) {
    DmpIntegResult& r = all[i];
    if (r.outcome == kIntegExtraResolve || r.res.RSbrev || (r.res.RSstate & kContentResolved))
      continue;
    for (size_t j = i + 1; j < all.size(); ++j) {
      if (all[j].outcome != kIntegExtraResolve || all[j].res.RStfile.SCompare(r.res.RStfile))
        continue;
      const DmpIntegResult& before = all[j - 1];
      if (before.res.RSstate & kDeleteResolved) {
        r.res.RSbfile = before.res.RSffile;
        r.res.RSbrev = before.res.RSefrev;
        changed = true;
      } else if (before.res.RSstate & kContentPending) {
        r.outcome = kIntegResolveMoveFirst;
        r.moveFile = all[j].res.RSffile;
        changed = true;
      }
      break;
    }
  }
  // The rows stand as packed unless one changed.
  if (changed) Repack(all);
}

void DmpInteg::PairCopyMoves(Query& qs, Error* e) {
  // Only files open under the target view stand in the copy's way.
  int opened = 0;
  DmrWorking o;
  while (qs.working.Each(o, e)) {
    StrBuf source, cfile;
    if (o.WOclient == qs.client && qs.integMap->Translate(RHS, o.WOdfile, source) &&
        qs.clientMap->Translate(LHS, o.WOdfile, cfile))
      ++opened;
  }
  if (e->Test()) return;
  openedInView = opened;
  moveHeads = qs.moveHeads;
  if (opened > skipped) {
    rows.Clear();
    e->Set(MsgDm::CopyOpenTarget);
    return;
  }
  if (!qs.moveHeads) return;
  std::deque<DmpIntegResult> all = UnpackAll();
  std::stable_sort(all.begin(), all.end(), [](const DmpIntegResult& x, const DmpIntegResult& y) {
    return x.res.RSffile.SCompare(y.res.RSffile) < 0;
  });
  for (DmpIntegResult& r : all) {
    if (r.rev.REaction != DmtActMoveDelete || r.work.WOaction != DmtActDelete) continue;
    // The source's own record of where its revision before the move went.
    const StrBuf from(r.rev.REdfile);
    DmrInteged key;
    key.INtfile = from;
    DbCursor c(qs.integed);
    c.Pos(CRec(&key));
    DmrInteged rec;
    StrBuf other;
    while (c.Scan(Rec(&rec), e) && rec.INtfile == from) {
      if (rec.INhow == 15 && rec.INetrev == r.rev.RErev - 1) {
        other = rec.INffile;
        break;
      }
    }
    if (e->Test()) break;
    if (!other.Length()) continue;
    for (DmpIntegResult& partner : all) {
      if (&partner == &r || partner.res.RSffile.SCompare(other)) continue;
      int act = partner.work.WOaction;
      if (act != DmtActAdd && act != DmtActBranch && act != DmtActImport && act != DmtActMoveAdd)
        break;
      DmrResolve move;
      move.RStfile = partner.res.RStfile;
      move.RSffile = r.work.WOdfile;
      move.RSsfrev = r.work.WOwrev - 1;
      move.RSefrev = r.work.WOwrev;
      move.RSstrev = partner.res.RSstrev;
      move.RSetrev = partner.res.RSetrev;
      move.RShow = 14;
      move.RSstate = kContentResolved;
      move.RSbfile = r.work.WOdfile;
      records.push_back(move);
      partner.recordIndex = static_cast<int>(records.size()) - 1;
      partner.work.WOaction = DmtActMoveAdd;
      partner.work.WOmfile = r.work.WOdfile;
      partner.work.WOhrev = r.work.WOwrev;
      r.work.WOaction = DmtActMoveDelete;
      r.work.WOmfile = partner.work.WOdfile;
      break;
    }
  }
  Repack(all);
}

bool DmpInteg::Split(const std::vector<MapTable*>& parts) {
  // (held keeps the last extra resolve that waited for its row.)
  if (extraRows || holding || skipped || openedInView || moveHeads || held.res.RStfile.Length())
    return false;
  // Plain paths are found by binary search under the server's case rule
  // (hybrid servers match every part against every row).
  auto before = [](const std::pair<const char*, size_t>& x, const char* y) {
    return StrPtr::SCompare(x.first, y) < 0;
  };
  std::vector<std::pair<const char*, size_t>> plain;
  std::vector<size_t> patterns;
  for (size_t k = 0; k < parts.size(); ++k) {
    const MapHalf* lhs = parts[k]->Count() == 1 ? MapTable::GetStr(parts[k]->Get(0), LHS) : nullptr;
    if (lhs && StrPtr::caseUse != StrPtr::ST_HYBRID && !lhs->IsWild())
      plain.emplace_back(lhs->GetText(), k);
    else
      patterns.push_back(k);
  }
  std::sort(plain.begin(), plain.end(),
            [&](const auto& x, const auto& y) { return before(x, y.first); });
  for (size_t k = 1; k < plain.size(); ++k)
    if (!StrPtr::SCompare(plain[k - 1].first, plain[k].first)) return false;
  std::vector<std::vector<size_t>> by(parts.size());
  DmpIntegResult row;
  for (size_t i = 0; i < rows.Count(); ++i) {
    Unpack(i, row);
    if (row.moveFile.Length()) return false;
    const StrPtr& target = row.work.WOdfile;
    size_t found = parts.size();
    auto at = std::lower_bound(plain.begin(), plain.end(), target.Text(), before);
    if (at != plain.end() && !StrPtr::SCompare(at->first, target.Text())) {
      if (!parts[at->second]->Check(LHS, target)) return false;
      found = at->second;
    }
    for (size_t k : patterns) {
      if (!parts[k]->Check(LHS, target)) continue;
      if (found != parts.size()) return false;
      found = k;
    }
    if (found == parts.size()) return false;
    by[found].push_back(i);
  }
  partRows.swap(by);
  return true;
}

void DmpInteg::Select(size_t part) {
  selected = &partRows[part];
  pass = 0;
  cursor = 0;
}

DmpIntegResult* DmpInteg::Next() {
  const size_t n = selected ? selected->size() : rows.Count();
  while (pass < 2) {
    while (cursor < n) {
      const size_t i = selected ? (*selected)[cursor++] : cursor++;
      StrRef head = rows.Get(i);
      if (rows.Lost(nullptr)) return nullptr;
      bool first = StrOps::UnpackInt(head) == kIntegDeleteHave;
      if (pass == 0 ? first : !first) {
        ++returned;
        Unpack(i, current);
        return &current;
      }
    }
    ++pass;
    cursor = 0;
  }
  return nullptr;
}

const DmrResolve* DmpInteg::SourceRecord(const DmpIntegResult& row) const {
  if (row.recordIndex < 0 || row.recordIndex >= static_cast<int>(records.size())) return nullptr;
  return &records[static_cast<size_t>(row.recordIndex)];
}

void DmpInteg::FormatRow(const DmpIntegResult& row, int showBase, int level, Error* e) {
  const DmrWorking& w = row.work;
  const DmrResolve& r = row.res;
  const StrPtr& action = DmtFmtAction(w.WOaction, level);
  StrBuf depotFile(w.WOdfile);
  StrBuf fromRev(DmtFmtRevRange(&r.RSsfrev, &r.RSefrev));
  StrBuf workRev(DmtFmtRev(&w.WOwrev));
  StrRef none;
  switch (row.outcome) {
    case kIntegOpenedOther:
      e->Set(MsgDm::IntegAlreadyOpened) << depotFile << action
                                        << DmtFmtAction(row.badAction, level) << row.moveFile;
      return;
    case kIntegOtherClient:
      e->Set(MsgDm::IntegBadClient) << depotFile << row.otherClient;
      return;
    case kIntegOtherUser:
      e->Set(MsgDm::IntegBadUser) << depotFile << row.otherUser;
      return;
    case kIntegExists:
    case kIntegExists8:
      e->Set(MsgDm::OpenCantExists) << depotFile << action;
      return;
    case kIntegDeleted:
    case kIntegDeleted7:
    case kIntegDeleted9:
      e->Set(MsgDm::IntegCantModify) << depotFile << action;
      return;
    case kIntegLockedHere:
      e->Set(MsgDm::OpenAlready) << depotFile << action;
      return;
    case kIntegNotLocalDepot:
      e->Set(MsgDm::IntegIntoReadOnly) << depotFile << action;
      return;
    case kIntegExclusive:
      e->Set(MsgDm::IntegXOpened) << depotFile << action;
      return;
    case kIntegVirtualOpened:
      e->Set(MsgDm::IntegTooVirtual) << depotFile << action;
      return;
    case kIntegMustSyncHave:
    case kIntegMustSyncOpened:
      e->Set(MsgDm::IntegMustSync) << w.WOcfile;
      return;
    case kIntegNeedsDt:
    case kIntegNeedsDs:
      e->Set(MsgDm::BadIntegFlag) << depotFile << action << r.RSffile << fromRev
                                  << (row.outcome == kIntegNeedsDt ? "-Dt" : "-Ds");
      return;
    case kIntegNoHistory:
      // Merge says so in its own words.
      if (row.isMerge)
        e->Set(MsgDm::MergeBadBase) << depotFile << r.RSffile << fromRev;
      else
        e->Set(MsgDm::IntegBadBase) << depotFile << action << r.RSffile << fromRev;
      return;
    case kIntegIncompatible:
      e->Set(MsgDm::IntegIncompatable) << depotFile << r.RSffile;
      return;
    case kIntegMovedNotInView:
      e->Set(MsgDm::IntegMovedUnmapped) << depotFile << row.moveFile;
      return;
    case kIntegMovedNoPermission:
      e->Set(MsgDm::IntegMovedNoAccess) << depotFile << row.moveFile;
      return;
    case kIntegMovedNotInBranch:
      e->Set(MsgDm::IntegMovedOutScope) << depotFile << row.moveFile;
      return;
    case kIntegResolveMoveFirst:
      e->Set(MsgDm::IntegMovedNoFrom) << depotFile << row.moveFile << r.RSffile;
      return;
    case kIntegExtraResolve:
      return;
    default:
      break;
  }
  bool base = showBase && w.WOaction == DmtActInteg && r.RSbfile.Length() && r.RSbrev &&
              r.RShow != kHowIgnoredDelete;
  StrBuf baseRev;
  if (base) baseRev = DmtFmtRev(&r.RSbrev);
  // A copy tells every file it opens over what the client has as synced,
  // the copy the client deletes first too.
  const bool synced = row.outcome == kIntegDeleteHave && row.isCopy;
  switch (synced ? kIntegDeleteNoHave : row.outcome) {
    case kIntegOpenVirtual:
    case kIntegOpenWritable:
    case kIntegOpen:
    case kIntegDeleteHave:
    case kIntegAddResolve:
    case kIntegReopen:
      e->Set(MsgDm::IntegOpenOkay) << depotFile << workRev << action << r.RSffile << fromRev
                                   << (base ? StrRef(r.RSbfile) : none) << baseRev
                                   << row.moveFile;
      return;
    case kIntegDeliverNew:
      e->Set(MsgDm::IntegSyncBranch) << depotFile << workRev << action << r.RSffile << fromRev;
      return;
    case kIntegSyncOpen:
    case kIntegDeleteNoHave:
      e->Set(MsgDm::IntegSyncIntegBase) << depotFile << workRev << action << r.RSffile
                                        << fromRev << (base ? StrRef(r.RSbfile) : none)
                                        << baseRev << row.moveFile;
      return;
    default:
      e->Set(MsgDm::IntegNotHandled) << depotFile << workRev << row.outcome;
      return;
  }
}

void DmpInteg::EmptyResult(const StrPtr* from, const StrPtr* to, int clientIsNew, Error* e) {
  if (returned || !rows.Empty()) return;
  // The target names the files when the source is the branch's.
  const StrPtr* first = from ? from : to;
  const StrPtr* second = from ? to : nullptr;
  // For copy, nothing left to integrate means the targets are the sources.
  if (a.isCopy && clientIsNew && (!emptyReason || emptyReason == &MsgDm::ExINTEGED)) {
    e->Set(MsgDm::ExUPTODATE);
    return;
  }
  if (emptyReason) {
    e->Set(*emptyReason) << (first ? *first : StrRef()) << (second ? *second : StrRef());
    return;
  }
  e->Set(MsgDm::ExINTEGED) << (first ? *first : StrRef()) << (second ? *second : StrRef());
}
