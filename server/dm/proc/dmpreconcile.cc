#include "server/dm/proc/dmpreconcile.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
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
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

constexpr int kNameChecks = kDmtNameAllowEmpty | kDmtNameAllowSlash | kDmtNameAllowDashAndNumber;
// An "apple" file keeps its resource fork in a "%"-prefixed companion.
constexpr int kAppleMask = 0x10d0000;
constexpr int kAppleBase = 0xd0000;

std::string Key(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// Names kept one after another, each ended by a NUL: cheaper to fill than
// a set, which is made of them only when a lookup needs it.
void AddName(std::string& names, const StrPtr& name) {
  names.append(name.Text(), static_cast<size_t>(name.Length())).push_back('\0');
}

void HashNames(const std::string& names, StrNameSet& into) {
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) into.emplace(names.c_str() + at);
}

bool LocalOrStream(DmCommandEnv* env, const StrPtr& dfile) {
  int type = env ? env->DepotTypeOf(dfile) : kDmDepotLocal;
  return type == kDmDepotLocal || type == kDmDepotStream;
}

// Opened for one of these, a file the client has is the open's business;
// added, branched or imported, it counts as not opened.
bool OpenedForChange(int action) {
  switch (action) {
    case DmtActEdit:
    case DmtActDelete:
    case DmtActInteg:
    case DmtActPurge:
    case DmtActMoveDelete:
    case DmtActMoveAdd:
    case DmtActArchive:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DmReconcileData::Less::operator()(const std::string& a, const std::string& b) const {
  return StrPtr::SCompare(a.c_str(), b.c_str()) < 0;
}

class DmReconcileData::Query {
 public:
  Query(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}
  DbQuery q;
  DbTable* rev = nullptr;
  DbTable* locks = nullptr;
  DmCommandEnv* env = nullptr;
  std::vector<DmrWorking> opened;
  std::unique_ptr<DbPipe> have;
  std::unique_ptr<DbPipe> heads;
  // One cursor of db.locks, moved from file to file: the have rows come
  // near each other's depot files, so it seldom leaves its leaf.
  std::unique_ptr<DbCursor> fileLocks;
};

DmReconcileData::DmReconcileData(DmFileMapper* fm, int change, int editsOrDeletes, int adds,
                                 Error* e)
    : fm(fm), change(change) {
  DmContext* dm = fm->Context();
  DmCaller* caller = fm->Caller();
  client = caller->Client().DOname;
  user = caller->User().USuser;

  Query qs(dm, caller);
  qs.env = fm->Env();
  DbQuery* q = &qs.q;
  std::unique_ptr<DbPipe> working(DmPipeWorking(q, fm, 0));
  if (editsOrDeletes) qs.have.reset(DmPipeHave(q, fm, 0));
  if (adds) {
    MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
    qs.heads.reset(
        DmPipeRevisions(q, fm, fm, map, kDmRevLocalOnly | kDmRevNoAccess, kDmHeadWithDeleted));
  }
  qs.rev = q->GetDb(kDmtTabRev, 1);
  qs.locks = q->GetDb(kDmtTabLocks, 1);
  if (!q->LockAll(e)) return;
  if (editsOrDeletes) qs.fileLocks.reset(new DbCursor(qs.locks));

  DmrWorking w;
  while (working->Fetch(Rec(&w), e)) qs.opened.push_back(w);
  if (e->Test()) return;
  if (editsOrDeletes) HaveScan(qs, e);
  if (!e->Test() && adds) KnownScan(qs, e);
}

DmReconcileData::~DmReconcileData() {}

void DmReconcileData::HaveScan(Query& qs, Error* e) {
  std::map<std::string, const DmrWorking*, Less> byClient;
  for (const DmrWorking& w : qs.opened)
    if (OpenedForChange(w.WOaction)) byClient[Key(w.WOcfile)] = &w;
  // Have rows come near each other's depot files: one cursor walks db.rev.
  DbCursor revs(qs.rev);
  DmrHave h;
  while (qs.have->Fetch(Rec(&h), e)) {
    if (!byClient.empty() && byClient.count(Key(h.HAcfile))) continue;
    DmReconcileRow row;
    const bool local = LocalOrStream(qs.env, h.HAdfile);
    // The head is read first: a file at its head needs no second lookup.
    DmrRev head;
    bool headFound = local && DmpHeadRevision(revs, h.HAdfile, head, e);
    if (e->Test()) return;
    const int headRev = headFound ? head.RErev : h.HArev;
    bool found;
    if (headFound && head.RErev == h.HArev) {
      row.rev = std::move(head);
      found = true;
    } else {
      row.rev.REdfile = h.HAdfile;
      row.rev.RErev = h.HArev;
      found = qs.rev->Get(Rec(&row.rev), e);
      if (e->Test()) return;
    }
    if (!found) {
      if (!local) continue;
      e->Set(MsgDm::OpenNotInRevisions) << h.HAdfile;
      return;
    }
    // A file the client has at a deleted revision has nothing to reconcile.
    if (DmtIsDeleting(row.rev.REaction)) continue;

    DmrWorking& c = row.open.work;
    c.WOcfile = h.HAcfile;
    c.WOdfile = h.HAdfile;
    c.WOclient = client;
    c.WOuser = user;
    c.WOhrev = c.WOwrev = h.HArev;
    c.WOtype = c.WOctype = h.HAtype;
    c.WOaction = kDmReconcileUndecided;
    c.WOchange = change;
    c.WOsize = -1;
    c.WOtraitlot = row.rev.REtraitlot;
    row.file = h.HAcfile;
    row.open.headRev = h.HArev;
    row.open.state = local ? DmpOpenEdit : DmpOpenNotLocal;
    if (local) {
      row.open.headRev = headRev;
      row.open.outOfDate = h.HArev - headRev;
    }
    CollectLocks(qs, row, e);
    if (e->Test()) return;
    rows.push_back(std::move(row));
  }
}

void DmReconcileData::CollectLocks(Query& qs, DmReconcileRow& row, Error* e) {
  row.open.firstLock = static_cast<int>(locks.size());
  for (const DmrLocks& l : DmContext::LocksOf(*qs.fileLocks, row.open.work.WOdfile, e)) {
    if (DmpExclusiveType(row.open.work.WOtype)) row.open.state = DmpOpenExclusive;
    locks.push_back(l);
  }
  row.open.endLock = static_cast<int>(locks.size());
}

void DmReconcileData::KnownScan(Query& qs, Error* e) {
  auto keep = [&](const StrPtr& dfile, int rev, int type, int action) {
    if (DmtIsDeleting(action)) {
      DmrRev& d = deleted[Key(dfile)];
      d.REdfile = dfile;
      d.RErev = rev;
      d.REtype = type;
      d.REaction = static_cast<unsigned char>(action);
      return;
    }
    AddName(liveNames, dfile);
    if ((type & kAppleMask) != kAppleBase) return;
    const char* slash = strrchr(dfile.Text(), '/');
    if (!slash) return;
    StrBuf name;
    name << "%" << (slash + 1);
    StrBuf escaped, companion;
    StrOps::WildToStr(name, escaped);
    companion.Set(dfile.Text(), static_cast<int>(slash + 1 - dfile.Text()));
    companion << escaped;
    Error ne;
    DmtCheckName(companion, kNameChecks, &ne);
    if (ne.Test()) return;
    AddName(liveNames, companion);
  };

  // The first head row of a file is the one that counts. While the heads
  // come in order a file's rows are next to each other and only names are
  // kept; the set of them is made when they do not, or for the files
  // opened here.
  std::string headNames;  // each name ended by a NUL
  StrNameSet heads;
  auto hashHeads = [&]() {
    HashNames(headNames, heads);
    headNames.clear();
  };
  bool ordered = true;
  StrBuf last;
  DmrRev r;
  while (qs.heads->Fetch(Rec(&r), e)) {
    if (ordered && last.Length()) {
      const int c = r.REdfile.SCompare(last);
      if (!c) continue;
      if (c < 0) {
        ordered = false;
        hashHeads();
      }
    }
    if (ordered) {
      last = r.REdfile;
      AddName(headNames, r.REdfile);
    } else if (!heads.insert(Key(r.REdfile)).second) {
      continue;
    }
    keep(r.REdfile, DmtIsDeleting(r.REaction) ? r.RErev : 1, r.REtype, r.REaction);
  }
  if (e->Test()) return;
  if (!qs.opened.empty()) hashHeads();
  for (const DmrWorking& w : qs.opened) {
    if (heads.count(Key(w.WOdfile))) continue;
    DmrLocks l;
    l.LOdfile = w.WOdfile;
    l.LOclient = w.WOclient;
    bool hasLock = qs.locks->Get(Rec(&l), e);
    if (e->Test()) return;
    if (!hasLock) continue;
    keep(w.WOdfile, 1, w.WOtype, w.WOaction);
  }
}

DmReconcileRow* DmReconcileData::Next() {
  if (cursor >= rows.size()) return nullptr;
  DmReconcileRow& row = rows[cursor++];
  lockCursor = row.open.firstLock;
  lockEnd = row.open.endLock;
  return &row;
}

const DmrLocks* DmReconcileData::NextLock() {
  if (lockCursor >= lockEnd) return nullptr;
  return &locks[static_cast<size_t>(lockCursor++)];
}

DmReconcileRow* DmReconcileData::FileAt(int index, Error* e) {
  if (!indexed || index < 0 || index >= Count()) {
    e->Set(MsgDm::SyncIndexOutOfBounds) << index << Count();
    return nullptr;
  }
  DmReconcileRow& row = rows[static_cast<size_t>(index)];
  lockCursor = row.open.firstLock;
  lockEnd = row.open.endLock;
  return &row;
}

void DmReconcileData::DropUndecided() {
  indexed = false;
  std::deque<DmReconcileRow> decided;
  for (DmReconcileRow& r : rows)
    if (r.open.work.WOaction != kDmReconcileUndecided) decided.push_back(std::move(r));
  rows.swap(decided);
  cursor = 0;
}

bool DmReconcileData::Known(const StrPtr& dfile) const {
  if (!liveHashed) {
    liveHashed = true;
    HashNames(liveNames, live);
  }
  return live.count(Key(dfile)) != 0;
}

int DmReconcileData::AddRevision(const StrPtr& dfile) const {
  auto it = deleted.find(Key(dfile));
  return it == deleted.end() ? 1 : it->second.RErev;
}

void DmReconcileData::AddNewFile(MapTable* typeMap, const StrPtr& dfile, const StrPtr& cfile,
                                 int wrev, Error* e) {
  DmReconcileRow row;
  DmrWorking& w = row.open.work;
  w.WOcfile = cfile;
  w.WOdfile = dfile;
  DmtCheckName(w.WOcfile, kNameChecks, e);
  if (!e->Test()) DmtCheckName(w.WOdfile, kNameChecks, e);
  if (e->Test()) return;
  w.WOclient = client;
  w.WOuser = user;
  w.WOhrev = 0;
  w.WOwrev = wrev;
  w.WOaction = DmtActAdd;
  w.WOchange = change;
  w.WOsize = -1;
  w.WOtype = kDmpOpenNoType;
  StrBuf mapped;
  if (typeMap && typeMap->Translate(LHS, dfile, mapped)) {
    Error te;
    int type = 0;
    DmtScanFileType(type, mapped, &te);
    if (!te.Test()) w.WOtype = type;
  }
  w.WOctype = w.WOtype;
  row.file = cfile;
  row.open.state = LocalOrStream(fm->Env(), dfile) ? DmpOpenAdd : DmpOpenNotLocal;
  row.open.firstLock = row.open.endLock = static_cast<int>(locks.size());
  rows.push_back(row);
}

void DmReconcileData::SortResults() {
  // Names equal in the server's case mode keep one order, whatever order
  // the client listed them in: the first is the one opened.
  std::stable_sort(rows.begin(), rows.end(), [](const DmReconcileRow& a, const DmReconcileRow& b) {
    const StrBuf &x = a.open.work.WOcfile, &y = b.open.work.WOcfile;
    int c = x.SCompare(y);
    return c ? c < 0 : strcmp(x.Text(), y.Text()) < 0;
  });
}

void DmReconcileData::CheckExclusiveAdd(DmReconcileRow& row, Error* e) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  q.GetDb(kDmtTabLocks, 1);
  if (!q.LockAll(e)) return;
  DmrLocks probe;
  probe.LOdfile = row.open.work.WOdfile;
  DbPipeProbe found(dm->Tables()->Info(kDmtTabLocks)->schema, new DbPipeDb(&q, kDmtTabLocks),
                    "LOdfile", CRec(&probe));
  DmrLocks l;
  if (found.Fetch(Rec(&l), e)) row.open.state = DmpOpenExclusive;
}

int DmReconcileData::ActionOf(const StrPtr& what, const StrPtr& status) {
  bool missing = status == "missing";
  if (what == "unsupported") return kDmReconcileUndecided;
  if (what == "all")
    return status == "same" ? kDmReconcileUndecided : missing ? DmtActDelete : DmtActEdit;
  if (what == "edits") return status == "exists" ? DmtActEdit : kDmReconcileUndecided;
  if (what == "deletes") return missing ? DmtActDelete : kDmReconcileUndecided;
  return missing ? DmtActDelete : DmtActEdit;
}

void DmReconcileData::LockMessage(const DmrLocks& lock, Error* e) { DmpOpenLockMessage(lock, e); }

int DmReconcileData::OutOfDateWarning(const DmReconcileRow& row, Error* e) {
  return DmpOpenOutOfDateWarning(row.open, e);
}

int DmReconcileData::StateMessage(const DmReconcileRow& row, int level, const StrPtr* local,
                                  int status, Error* e) {
  const DmrWorking& w = row.open.work;
  bool toOpen = row.open.state == DmpOpenAdd || row.open.state == DmpOpenEdit;
  if (toOpen && status) {
    e->Set(MsgDm::StatusSuccess) << (local ? *local : StrRef(w.WOcfile))
                                 << DmtFmtAction(w.WOaction, level) << w.WOdfile
                                 << DmtFmtRev(&w.WOwrev);
    return 1;
  }
  if (toOpen && local) {
    e->Set(MsgDm::OpenSuccess) << *local << DmtFmtRev(&w.WOwrev)
                               << DmtFmtAction(w.WOaction, level);
    return 1;
  }
  if (!toOpen && row.open.state != DmpOpenNotLocal && row.open.state != DmpOpenExclusive)
    return 0;
  return DmpOpenStateMessage(row.open, level, e);
}

void DmReconcileData::EmptyResult(const StrPtr* arg, Error* e) {
  e->Set(MsgDm::ExTORECONCILE) << (arg ? *arg : StrRef());
}
