#include "server/dm/dmpipechanges.h"

#include <cstring>

#include "server/db/dbpipe.h"
#include "server/db/dbpipeback.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "support/error.h"

namespace {

// How codes of the records through which a target took a source's content:
// merge, branch, copy, delete, edit, add and moved "from". The "into"
// mirrors and every "ignored" record carry nothing forward.
bool TakesFromSource(int how) {
  switch (how) {
    case 0: case 2: case 4: case 8: case 12: case 13: case 14:
      return true;
    default:
      return false;
  }
}

// Actions that leave no file behind: delete, purge, move/delete, archive.
bool Deletes(int action) { return action == 2 || action == 6 || action == 7 || action == 9; }

int IntOf(const DbField* f, const char* record) { return f ? f->type->GetInt(record + f->offset) : 0; }

// The first column holding file actions ("REaction", "WOaction" ...), or
// null.
const DbField* ActionField(const DbRecord& layout) {
  static const char kSuffix[] = "action";
  const size_t n = sizeof kSuffix - 1;
  for (int i = 0; i < layout.Count(); ++i) {
    const char* name = layout.GetField(i).name;
    size_t len = name ? std::strlen(name) : 0;
    if (len > n && !std::strcmp(name + len - n, kSuffix)) return &layout.GetField(i);
  }
  return nullptr;
}

}  // namespace

// --- DmPipeChanges1 ---

DmPipeChanges1::DmPipeChanges1(DbPipe* revisions, DbPipe* integed, const char* keySpec)
    : DbPipeJoin(revisions, integed, keySpec, Subst4),
      revField(revisions->layout->Field("RErev")),
      howField(integed->layout->Field("INhow")),
      endTargetField(integed->layout->Field("INetrev")) {}

int DmPipeChanges1::Fetch(char* r, Error* e) {
  while (DbPipeJoin::Fetch(r, e)) {
    // The record must end at this very revision of the target.
    if (TakesFromSource(IntOf(howField, r)) && IntOf(endTargetField, r) == IntOf(revField, FirstRow(r)))
      return 1;
    --rows;
  }
  return 0;
}

// --- DmPipeChanges2 ---

DmPipeChanges2::DmPipeChanges2(DbPipe* integs, DbPipe* revisions, const char* keySpec)
    : DbPipeJoin(integs, revisions, keySpec, Subst4),
      startField(integs->layout->Field("INsfrev")),
      endField(integs->layout->Field("INefrev")),
      revField(revisions->layout->Field("RErev")) {}

int DmPipeChanges2::Fetch(char* r, Error* e) {
  while (DbPipeJoin::Fetch(r, e)) {
    const char* integ = FirstRow(r);
    int rev = IntOf(revField, r);
    if (IntOf(startField, integ) < rev && rev <= IntOf(endField, integ)) return 1;
    --rows;
  }
  return 0;
}

// --- DmPipeChanges3 ---

DmPipeChanges3::DmPipeChanges3(DbPipe* first, DbPipe* second, DbPipe* p, const char* keySpec)
    : DbPipeJoin(first, second, keySpec, Subst),
      probe(p),
      skippedDeletion(0),
      startField(first->layout->Field("RSsfrev")),
      endField(first->layout->Field("RSefrev")),
      actionField(ActionField(*first->layout)),
      revField(second->layout->Field("RErev")),
      probeAction(p ? ActionField(*p->layout) : nullptr),
      firstLayout(first->layout),
      probeRow(p ? p->layout->New() : nullptr),
      skippedRow(first->layout->New()) {}

DmPipeChanges3::~DmPipeChanges3() {
  if (probeRow) probe->layout->Free(probeRow);
  firstLayout->Free(skippedRow);
}

int DmPipeChanges3::Fetch(char* r, Error* e) {
  while (DbPipeJoin::Fetch(r, e)) {
    const char* range = FirstRow(r);
    int rev = IntOf(revField, r);
    int start = IntOf(startField, range);
    int end = IntOf(endField, range);
    if (rev <= start || rev > end) {
      --rows;
      continue;
    }
    if (rev < end) {
      // A range that ends in a deletion gives none of its revisions; the
      // next range is judged on its own.
      if (skippedDeletion && !firstLayout->Compare(range, skippedRow, *firstLayout)) {
        --rows;
        continue;
      }
      skippedDeletion = 0;
      return 1;
    }
    if (!Deletes(IntOf(actionField, range))) return 1;
    if (probe) {
      probe->Probe(range);
      if (probe->Fetch(probeRow, e) && !Deletes(IntOf(probeAction, probeRow))) return 1;
      if (e->GetSeverity() > E_INFO) return 0;
    }
    skippedDeletion = 1;
    firstLayout->Copy(skippedRow, range);
    --rows;
  }
  return 0;
}

// --- DmPipeChanges4 ---

DmPipeChanges4::DmPipeChanges4(DbPipe* changes, DbPipe* revcx, MapTable* m)
    : DbPipeThru(changes),
      changeInput(changes),
      scan(nullptr),
      revcxProbe(new DbPipeProbe(changes->layout, revcx, "CHchange/RXchange")),
      check(nullptr),
      mapping(m),
      narrowed(nullptr),
      rootField(changes->layout->Field("CHroot")),
      revcxRow(nullptr) {
  scan = new DbPipeMapScan(revcxProbe, "RXdfile", nullptr, LHS);
  check = new DbPipeMapCheck(scan, "RXdfile", mapping, LHS);
  revcxRow = check->layout->New();
}

DmPipeChanges4::~DmPipeChanges4() {
  check->layout->Free(revcxRow);
  delete check;
  delete narrowed;
}

int DmPipeChanges4::Fetch(char* r, Error* e) {
  while (input->Fetch(r, e)) {
    StrBuf* root = rootField->type->GetStr(r + rootField->offset);
    if (!mapping || !root->Length() || !mapping->JoinCheck(LHS, *root)) continue;
    MapTable under;
    under.Insert(*root, *root, MapFlagMap);
    delete narrowed;
    narrowed = mapping->Join(LHS, &under, LHS);
    revcxProbe->Probe(r);
    scan->SetMap(narrowed);
    if (check->Fetch(revcxRow, e)) {
      ++rows;
      return 1;
    }
    if (e->GetSeverity() > E_INFO) return 0;
  }
  return 0;
}

// --- DmPipeIntegSources ---

DbPipe* DmPipeIntegSources(DbPipe* revisions, DbQuery* q, const char* projection,
                           DbKeepAlive* keepAlive) {
  DbPipe* seed = revisions;
  if (projection) seed = new DbPipeProject(seed, projection, nullptr, projection);
  DbPipeBack1* back = new DbPipeBack1(seed);
  DbPipe* integs = new DmPipeChanges1(back, new DbPipeDb(q, kDmtTabInteged), "REdfile/INtfile");
  // Every generation of the closure is collected and sorted anew.
  DbPipeSort* sorted = new DbPipeSort(integs, "INffile,INefrev=d", keepAlive);
  sorted->rerun = 1;
  DbPipe* sources = new DmPipeChanges2(sorted, new DbPipeDb(q, kDmtTabRev), "INffile/REdfile");
  // Generations travel back through the feeder, so they share its layout.
  if (projection) sources = new DbPipeProject(sources, projection, back->layout, projection);
  return new DbPipeBack2(sources, back, "REdfile,RErev=d");
}

DbPipe* DmPipeChangesOfFiles(DbQuery* q, DmFileMapper* fm, int withIntegrations) {
  MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  DbPipe* p = DmPipeRevisions(q, fm, fm, map, kDmRevLocalOnly, kDmHeadAll);
  if (withIntegrations) p = DmPipeIntegSources(p, q, "REdfile,RErev,REchange", nullptr);
  p = new DbPipeProject(p, "REchange", nullptr, "REchange");
  p = new DbPipeSort(p, "REchange=d");
  return new DbPipeUniq(p, "REchange");
}
