#include "server/dm/proc/dmpobliterate.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmloggable.h"
#include "server/dm/dmpipedomains.h"
#include "server/dm/dmpipelazy.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/integ/dminteg.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

const char kByArchive[] = "REafile,REarev=a";
const char kByFile[] = "REdfile,RErev=d";

const DbRecord* Schema(int table) { return DmtTableList()[table].schema; }

// The how codes by which a file received content from the other one.
bool IsFromHow(int how) {
  switch (how) {
    case 0: case 2: case 4: case 8: case 12: case 13: case 14:
      return true;
    default:
      return false;
  }
}

bool SameArchive(const DmrRev& a, const DmrRev& b) {
  return a.REafile == b.REafile && a.REarev == b.REarev;
}

std::string IntegKey(const DmrInteged& r) {
  std::string k(r.INtfile.Text(), static_cast<size_t>(r.INtfile.Length()));
  k += '\0';
  k.append(r.INffile.Text(), static_cast<size_t>(r.INffile.Length()));
  for (int n : {r.INsfrev, r.INefrev, r.INstrev, r.INetrev}) k += '\0' + std::to_string(n);
  return k;
}

// A probe of the selected revisions: whether one matches row.
class Selected {
 public:
  Selected(DbPipe* sorted, int table, const char* spec)
      : probe(new DbPipeProbe(Schema(table), new DbPipeShare(sorted), spec)) {}
  bool Has(const void* row, Error* e) {
    probe->Probe(CRec(row));
    DmrRev found;
    return probe->Fetch(Rec(&found), e) != 0;
  }

 private:
  std::unique_ptr<DbPipeProbe> probe;
};

// The integration records RemoveRecords deletes, each counted once, also
// when it is the mirror of another one deleted (both files obliterated).
// A record counts when it is stored, or was written by the bridging step
// of this run (which report mode only pretends to do).
class IntegDeleter {
 public:
  IntegDeleter(DbTable* integed, int doIt, int& count) : t(integed), doIt(doIt), count(count) {}
  void Delete(const DmrInteged& row, Error* e) {
    std::string key = IntegKey(row);
    if (!done.insert(key).second) return;
    DmrInteged stored = row;
    bool present = written.count(key) || t->Get(Rec(&stored), e);
    if (e->Test() || !present) return;
    ++count;
    if (doIt) t->Del(CRec(&row), e);
  }
  void DeleteWithMirror(const DmrInteged& row, Error* e) {
    Delete(row, e);
    DmrInteged mirror;
    mirror.SetReverse(row);
    if (!e->Test()) Delete(mirror, e);
  }
  void Written(const DmrInteged& row) {
    std::string key = IntegKey(row);
    written.insert(key);
    done.erase(key);
  }

 private:
  DbTable* t;
  int doIt;
  int& count;
  std::set<std::string> done;
  std::set<std::string> written;
};

void ReleaseTraits(DmContext* dm, int lot, Error* e) {
  if (lot) dm->PutTraits(&lot, DmContext::TraitsRelease, e);
}

// A count of 0 drops its bracketed part of the summary.
StrBuf CountText(int n) {
  StrBuf s;
  if (n) s << n;
  return s;
}

}  // namespace

int BranchFinder::Select(const char* record) {
  const DmrRev* r = reinterpret_cast<const DmrRev*>(record);
  return r->RErev == 1 && (r->REaction == DmtActBranch || r->REaction == DmtActImport);
}

const ErrorId* BranchFinder::Reason() { return &MsgDm::ExATACTION; }

int BucketSkipper::Select(const char* record) {
  return reinterpret_cast<const DmrRev*>(record)->REaction != DmtActArchive;
}

const ErrorId* BucketSkipper::Reason() { return &MsgDm::ExATACTION; }

DmpObliterate::DmpObliterate(DmFileMapper* fm, int branchedOnly, int includeArchived,
                             int skipArchives, Error* e)
    : fm(fm),
      limitMap(fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap()),
      selection(nullptr),
      lazy(nullptr),
      includeArchived(includeArchived) {
  if (skipArchives) return;
  DbQuery q(fm->Context()->Tables());
  SelectArchives(&q, branchedOnly, e);
}

DmpObliterate::~DmpObliterate() {
  delete selection;
  delete lazy;
}

DbPipe* DmpObliterate::Selection(DbQuery* q, int branchedOnly, const char* sortSpec) {
  DbPipe* p = DmPipeRevisions(q, fm, fm, limitMap, kDmRevNoRemote,
                              branchedOnly ? kDmHeadWithDeleted : kDmHeadAll);
  if (branchedOnly) p = new DbPipeSelect(p, new BranchFinder);
  if (!includeArchived) p = new DbPipeSelect(p, new BucketSkipper);
  return new DbPipeSort(p, sortSpec);
}

// Rows come in groups of one archive revision. A group's archive may go
// only when the lazy-copy stage finds no user beyond the group's own rows.
void DmpObliterate::SelectArchives(DbQuery* q, int branchedOnly, Error* e) {
  selection = Selection(q, branchedOnly, kByArchive);
  lazy = new DmPipeLazy(q, fm->Context(), e);
  if (e->Test() || !q->LockAll(e)) return;
  DbArray* found = new DbArray(selection->layout);
  rows.Adopt(found, "DmpObliterate");
  DmCommandEnv* env = fm->Env();

  // A deleted revision holds no content of its own, but a move/delete
  // names its file's archive revision: the group's row that names the
  // archive is its first live one, wherever the deleted ones sort.
  DmrRev row, first;
  bool live = false;
  int count = 0;
  int owners = 0;
  auto endGroup = [&]() {
    if (!count || !owners || !live) return;
    lazy->Position(CRec(&first));
    DmrRev user;
    int refs = 0;
    while (refs <= count && lazy->Fetch(Rec(&user), e)) ++refs;
    if (e->Test()) return;
    if (qxdebug.Level(DT_DMC) > 2)
      qxdebug.printf("%s %s found at least %d refs for %d purge\n", first.REafile.Text(),
                     first.REarev.Text(), refs, count);
    if (refs == count) found->Put(CRec(&first), e);
  };
  while (!e->Test() && selection->Fetch(Rec(&row), e)) {
    if (count && !SameArchive(row, first)) {
      endGroup();
      count = owners = 0;
      if (e->Test()) return;
    }
    if (count) {
      ++count;
      if (!row.REalazy) ++owners;
      if (!live && !DmtIsDeleting(row.REaction)) {
        first = row;
        live = true;
      }
      continue;
    }
    // A spec depot revision's archive is its own.
    if (env && env->DepotTypeOf(row.REdfile) == kDmDepotSpec && !row.REalazy &&
        !DmtIsDeleting(row.REaction)) {
      found->Put(CRec(&row), e);
      continue;
    }
    first = row;
    live = !DmtIsDeleting(row.REaction);
    count = 1;
    owners = branchedOnly ? !row.REalazy : 1;
  }
  if (!e->Test()) endGroup();
}

void DmpObliterate::KeepStillUsed(Error* e) {
  DbArray* all = rows.Array();
  if (!all || !all->Count()) return;
  DbQuery q(fm->Context()->Tables());
  std::unique_ptr<DmPipeLazy> users(new DmPipeLazy(&q, fm->Context(), e));
  if (e->Test() || !q.LockAll(e)) return;
  DbArray* kept = new DbArray(all);
  for (int i = 0; i < all->Count() && !e->Test(); ++i) {
    const char* r = all->Get(i);
    users->Position(r);
    DmrRev user;
    if (!users->Fetch(Rec(&user), e) && !e->Test()) kept->Put(r, e);
  }
  rows.Adopt(kept, "DmpObliterate");
}

void DmpObliterate::FormatRow(const DmrRev& row, Error* e) {
  e->Set(MsgDm::PurgeData) << row.REdfile << DmtFmtRev(&row.RErev);
}

bool DmpObliterate::RemoveRecords(int doIt, int keepHave, int branchedOnly, int bridge,
                                  int bridgeRestricted, DmpObliterateCounts& n, Error* e) {
  DmContext* dm = fm->Context();
  DmCommandEnv* env = fm->Env();
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabCounters, 2);
  q.GetDb(kDmtTabDomain, 1);
  q.GetDb(kDmtTabHaveRp, 2);
  q.GetDb(kDmtTabHave, 2);
  DbTable* label = q.GetDb(kDmtTabLabel, 2);
  DbTable* integed = q.GetDb(kDmtTabInteged, 2);
  DbTable* resolve = q.GetDb(kDmtTabResolve, 2);
  DbTable* locks = q.GetDb(kDmtTabLocks, 2);
  DbTable* rev = q.GetDb(kDmtTabRev, 2);
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 2);
  DbTable* revdx = q.GetDb(kDmtTabRevdx, 2);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 2);
  DbTable* revsx = q.GetDb(kDmtTabRevsx, 2);
  q.GetDb(dm->ViewTable(), 1);
  DbTable* working = q.GetDb(kDmtTabWorking, 2);
  q.GetDb(kDmtTabTraits, 2);

  // The selected revisions, sorted once; every step probes them.
  std::unique_ptr<DbPipe> sorted(Selection(&q, branchedOnly, kByFile));
  std::unique_ptr<DbPipe> haves[2];
  const int haveTables[2] = {kDmtTabHaveRp, kDmtTabHave};
  if (!keepHave)
    for (int k = 0; k < 2; ++k)
      haves[k].reset(new DbPipeMapCheck(new DmPipeAllClients(&q, fm, haveTables[k], limitMap, 0),
                                        "HAdfile", limitMap, LHS));
  std::unique_ptr<DbPipe> labels(new DmPipeAllLabels(&q, fm, limitMap));
  std::unique_ptr<DbPipe> integs(new DbPipeMapCheck(
      new DbPipeMapScan(new DbPipeDb(&q, kDmtTabInteged), "INtfile", limitMap, LHS), "INtfile",
      limitMap, LHS));
  std::unique_ptr<DbPipe> opened(new DbPipeMapCheck(
      new DmPipeAllClients(&q, fm, kDmtTabWorking, limitMap, 0), "WOdfile", limitMap, LHS));
  std::unique_ptr<DbPipeProbe> resolves(
      new DbPipeProbe(Schema(kDmtTabWorking), new DbPipeDb(&q, kDmtTabResolve), "WOcfile/RStfile"));
  std::unique_ptr<DbPipeProbe> remaining(
      new DbPipeProbe(Schema(kDmtTabRev), new DbPipeDb(&q, kDmtTabRev), "REdfile/REdfile"));
  if (!q.LockAll(e)) return false;

  Selected haveOf(sorted.get(), kDmtTabHave, "HAdfile/REdfile,HArev/RErev");
  Selected labelOf(sorted.get(), kDmtTabLabel, "LAfile/REdfile,LArev/RErev");
  Selected integOf(sorted.get(), kDmtTabInteged, "INtfile/REdfile,INetrev/RErev");
  Selected fileOf(sorted.get(), kDmtTabWorking, "WOdfile/REdfile");
  Selected haveRevOf(sorted.get(), kDmtTabWorking, "WOdfile/REdfile,WOhrev/RErev");
  Selected workRevOf(sorted.get(), kDmtTabWorking, "WOdfile/REdfile,WOwrev/RErev");

  // 1. Have rows. Rows are collected before any is deleted, so that no
  // scan runs over a table it changes.
  for (int k = 0; k < 2 && haves[k]; ++k) {
    std::vector<DmrHave> gone;
    DmrHave h;
    while (haves[k]->Fetch(Rec(&h), e))
      if (haveOf.Has(&h, e)) gone.push_back(h);
    if (e->Test()) return false;
    n.onHave += static_cast<int>(gone.size());
    DbTable* t = dm->Tables()->Table(haveTables[k]);
    for (const DmrHave& g : gone)
      if (doIt && !e->Test()) t->Del(CRec(&g), e);
    if (e->Test()) return false;
  }

  // 2. Label rows.
  {
    std::vector<DmrLabel> gone;
    DmrLabel l;
    while (labels->Fetch(Rec(&l), e))
      if (labelOf.Has(&l, e)) gone.push_back(l);
    if (e->Test()) return false;
    n.onLabel += static_cast<int>(gone.size());
    for (const DmrLabel& g : gone)
      if (doIt && !e->Test()) label->Del(CRec(&g), e);
    if (e->Test()) return false;
  }

  // 3. Integration records.
  {
    std::vector<DmrInteged> found;
    DmrInteged r;
    while (integs->Fetch(Rec(&r), e))
      if (integOf.Has(&r, e)) found.push_back(r);
    if (e->Test()) return false;
    IntegDeleter del(integed, doIt, n.onInteg);
    if (!bridge) {
      for (const DmrInteged& g : found)
        if (!e->Test()) del.Delete(g, e);
      for (const DmrInteged& g : found) {
        DmrInteged mirror;
        mirror.SetReverse(g);
        if (!e->Test()) del.Delete(mirror, e);
      }
    } else {
      // One target file at a time, in ascending order; a bridged record
      // that again belongs to an obliterated revision joins the work and
      // is bridged in its turn (each such record once).
      std::vector<DmrInteged> work = found;
      std::set<std::string> queued;
      for (const DmrInteged& g : found) queued.insert(IntegKey(g));
      auto byFile = [](const DmrInteged& a, const DmrInteged& b) {
        return a.INtfile.SCompare(b.INtfile) > 0;
      };
      while (!work.empty() && !e->Test()) {
        std::stable_sort(work.begin(), work.end(), byFile);
        StrBuf file = work.back().INtfile;
        std::vector<DmrInteged> from, into;
        while (!work.empty() && work.back().INtfile == file) {
          (IsFromHow(work.back().INhow) ? from : into).push_back(work.back());
          work.pop_back();
        }
        for (const DmrInteged& l : from) {
          for (const DmrInteged& rr : into) {
            if (e->Test()) break;
            if (l.INffile == l.INtfile || rr.INffile == rr.INtfile) continue;
            if (bridgeRestricted && !(l.INhow == 2 || l.INhow == 13 || l.INhow == 14)) continue;
            if (bridgeRestricted && !(rr.INhow == 3 || rr.INhow == 11 || rr.INhow == 15)) continue;
            DmrInteged fwd, back;
            if (!DmIntegBridge(rr, l, fwd, back)) continue;
            if (back.INhow != 10 && back.INhow != 11 && back.INhow != 15) {
              // The source also gave the middle file an edit or add: the
              // reverse record says so.
              DmrInteged ml;
              ml.SetReverse(l);
              DmrInteged key;
              key.INtfile = ml.INtfile;
              key.INffile = ml.INffile;
              DbCursor c(integed);
              c.Pos(CRec(&key));
              DmrInteged s;
              bool marked = false;
              while (!marked && c.Scan(Rec(&s), e)) {
                if (s.INtfile != ml.INtfile || s.INffile != ml.INffile) break;
                marked = s.INefrev == ml.INefrev && s.INstrev == ml.INstrev &&
                         s.INetrev == ml.INetrev &&
                         (s.INhow == 10 || s.INhow == 11 || s.INhow == 15);
              }
              if (e->Test()) break;
              if (marked) {
                if (back.INhow == 3) back.INhow = 11;
                else if (back.INhow == 1 || back.INhow == 5 || back.INhow == 7) back.INhow = 10;
              }
            }
            for (const DmrInteged* b : {&fwd, &back}) {
              if (integOf.Has(b, e) && queued.insert(IntegKey(*b)).second) work.push_back(*b);
              if (e->Test()) break;
            }
            if (e->Test()) break;
            n.synInteg += 2;
            del.Written(fwd);
            del.Written(back);
            if (doIt) integed->Put(CRec(&fwd), e);
            if (doIt && !e->Test()) integed->Put(CRec(&back), e);
          }
        }
        for (const std::vector<DmrInteged>* side : {&from, &into})
          for (const DmrInteged& g : *side)
            if (!e->Test()) del.DeleteWithMirror(g, e);
      }
    }
    if (e->Test()) return false;
  }

  // 4. Opened files, their locks, pending resolves and attributes.
  std::set<std::string> goneOpened;
  {
    const int ranged = fm->Limits().Count() > 0;
    MapTable* access = fm->AccessMap();
    std::vector<DmrWorking> gone;
    DmrWorking w;
    while (opened->Fetch(Rec(&w), e)) {
      bool hit;
      if (!ranged) {
        hit = access && access->Check(LHS, w.WOdfile);
        // Branched-only obliterates no range: only files losing a revision.
        if (hit && branchedOnly) hit = fileOf.Has(&w, e);
      } else if (w.WOaction == DmtActAdd || w.WOaction == DmtActBranch ||
                 w.WOaction == DmtActMoveAdd || w.WOaction == DmtActImport) {
        hit = false;
      } else {
        hit = w.WOhrev ? haveRevOf.Has(&w, e) : workRevOf.Has(&w, e);
      }
      if (e->Test()) return false;
      if (hit) gone.push_back(w);
    }
    if (e->Test()) return false;
    for (const DmrWorking& g : gone) {
      ++n.onWorking;
      goneOpened.insert(g.WOcfile.Text());
      std::vector<DmrResolve> pending;
      resolves->Probe(CRec(&g));
      DmrResolve r;
      while (resolves->Fetch(Rec(&r), e)) pending.push_back(r);
      if (e->Test()) return false;
      n.onInteg += static_cast<int>(pending.size());
      if (!doIt) continue;
      DmrLocks l;
      l.SetFromWorking(g);
      locks->Del(CRec(&l), e);
      if (!e->Test()) working->Del(CRec(&g), e);
      for (const DmrResolve& p : pending)
        if (!e->Test()) resolve->Del(CRec(&p), e);
      if (!e->Test()) ReleaseTraits(dm, g.WOtraitlot, e);
      if (e->Test()) return false;
    }
  }

  // 4b. Pending integrations from a source revision that goes, into files
  // that stay opened: their records go (a submit or shelve would look for
  // the source and fail), and a file opened only for them stays opened as
  // what its workspace holds, an edit (an add for a branch).
  {
    std::unique_ptr<DbPipe> fromSelected(new DbPipeMapScan(new DbPipeDb(&q, kDmtTabResolve), "RSffile", limitMap, LHS));
    Selected endOf(sorted.get(), kDmtTabResolve, "RSffile/REdfile,RSefrev/RErev");
    std::vector<DmrResolve> gone;
    DmrResolve r;
    while (fromSelected->Fetch(Rec(&r), e))
      if (!goneOpened.count(r.RStfile.Text()) && endOf.Has(&r, e)) gone.push_back(r);
    if (e->Test()) return false;
    n.onInteg += static_cast<int>(gone.size());
    for (size_t i = 0; doIt && i < gone.size(); ++i) {
      resolve->Del(CRec(&gone[i]), e);
      if (e->Test()) return false;
      // The file's rows are next to one another: its working row is looked
      // at after the last of them.
      if (i + 1 < gone.size() && gone[i + 1].RStfile == gone[i].RStfile) continue;
      DmrWorking w;
      w.WOcfile = gone[i].RStfile;
      if (!working->Get(Rec(&w), e) || (w.WOaction != DmtActInteg && w.WOaction != DmtActBranch))
        continue;
      resolves->Probe(CRec(&w));
      DmrResolve left;
      if (resolves->Fetch(Rec(&left), e) || e->Test()) continue;
      w.WOaction = w.WOaction == DmtActBranch ? DmtActAdd : DmtActEdit;
      DmrLocks l;
      l.SetFromWorking(w);
      working->Put(CRec(&w), e);
      if (!e->Test()) locks->Put(CRec(&l), e);
    }
    if (e->Test()) return false;
  }

  // 5. The revisions, by file, newest first; each file's head index is
  // repaired once all its selected revisions are gone.
  {
    DmrRev r, formerHead;
    bool repairing = false;
    StrBuf file;
    auto repair = [&]() {
      if (!repairing) return;
      repairing = false;
      remaining->Probe(CRec(&formerHead));
      DmrRev left;
      bool any = remaining->Fetch(Rec(&left), e);
      if (e->Test() || (any && left.RErev >= formerHead.RErev)) return;
      DmrRev key;
      key.REdfile = formerHead.REdfile;
      // Either index may hold the row; a missing one is no error.
      revhx->Del(CRec(&key), e);
      if (!e->Test()) revdx->Del(CRec(&key), e);
      if (any && !e->Test()) (DmtIsDeleting(left.REaction) ? revdx : revhx)->Put(CRec(&left), e);
    };
    DmrRev start;
    sorted->Position(CRec(&start));
    while (!e->Test() && sorted->Fetch(Rec(&r), e)) {
      ++n.onRev;
      if (!doIt) continue;
      static const StrRef kPurgeRev("purge-rev");
      DmRevLoggable event(&r, &kPurgeRev);
      if (env) env->LogEvent(event);
      if (r.REdfile != file) {
        repair();
        if (e->Test()) break;
        file = r.REdfile;
        formerHead = r;
        repairing = true;
      }
      if (env && env->DepotTypeOf(r.REdfile) == kDmDepotSpec) {
        repairing = false;
        revsx->Del(CRec(&r), e);
        continue;
      }
      rev->Del(CRec(&r), e);
      DmrRevCx cx;
      cx.SetFromFileRev(DmtFileRevOf(r));
      if (!e->Test()) revcx->Del(CRec(&cx), e);
      if (!e->Test()) ReleaseTraits(dm, r.REtraitlot, e);
    }
    if (!e->Test()) repair();
    if (e->Test()) return false;
  }

  if (!n.Any()) {
    e->Set(MsgDm::PurgeNoRecords);
    return false;
  }
  StrBuf a1 = CountText(n.onHave), a2 = CountText(n.onLabel), a3 = CountText(n.onInteg),
         a4 = CountText(n.onWorking), a5 = CountText(n.onRev), a6 = CountText(n.synInteg);
  e->Set(doIt ? MsgDm::PurgeDeleted : MsgDm::PurgeCheck)
      << a1 << a2 << a3 << a4 << a5 << a6;
  return true;
}
