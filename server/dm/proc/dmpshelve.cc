// The shelve procedure: one row per file of the change and its shelf.

#include "server/dm/proc/dmpshelve.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// 0x555 sets the even bits 0 to 10, so it includes 0x100, the tracked state: a resolve with only
// that bit set still counts as unresolved. Bit 0x2 is outside it.
constexpr int kUnresolved = 0x555;
constexpr int kContentResolved = 0x2;
constexpr int kTrackedState = 0x100;
// File type bit of files whose revisions never share an archive (+S).
constexpr int kFtStoredRevs = 0x80;
// File type bits whose archive content differs from the file (keywords).
constexpr int kFtKeywords = 0x30;
// The unicode and UTF-16 bits of a file type.
constexpr int kFtUnicodeMask = 0x40000 | 0x1000000;

// This order keeps the file list sorted, which the binary search in AddFiles and the index by
// index comparison in SameFiles both need.
bool ByDepotFile(const DmrWorking& a, const DmrWorking& b) {
  return a.WOdfile.SCompare(b.WOdfile) < 0;
}

bool IsMoveHalf(int action) { return action == DmtActMoveAdd || action == DmtActMoveDelete; }

// The rows of table whose first key column starts with prefix.
template <class Row>
std::vector<Row> RowsFrom(DbTable* t, const StrPtr& prefix, StrBuf Row::*key, Error* e) {
  // Positions at the first key not below the prefix and stops at the first row that does not start
  // with it, which is enough because the table is in key order. An empty prefix would return the
  // whole table.
  std::vector<Row> out;
  Row probe;
  probe.*key = prefix;
  DbCursor c(t);
  c.Pos(CRec(&probe));
  Row r;
  while (c.Scan(Rec(&r), e)) {
    const StrBuf& k = r.*key;
    if (k.Length() < prefix.Length() || strncmp(k.Text(), prefix.Text(), prefix.Length())) break;
    out.push_back(r);
  }
  return out;
}

std::vector<DmrResolve> ResolvesOf(DbTable* t, const StrPtr& target, Error* e) {
  std::vector<DmrResolve> out;
  // The scan matches by prefix, so a target "//ws/a" also brings in the rows of "//ws/ab"; the
  // exact comparison drops them.
  for (DmrResolve& r : RowsFrom<DmrResolve>(t, target, &DmrResolve::RStfile, e))
    if (r.RStfile == target) out.push_back(r);
  return out;
}

// Whether a client still has to resolve from a shelved file: a pending
// resolve of one of its files, wherever a move took it, whose source is the
// shelved file and that has an unresolved bit.
bool ResolvesFrom(DbTable* resolve, const StrPtr& client, const StrPtr& shelved, Error* e) {
  StrBuf prefix;
  // The closing slash keeps client "ws" from matching the files of client "ws2".
  prefix << "//" << client << "/";
  for (const DmrResolve& r : RowsFrom<DmrResolve>(resolve, prefix, &DmrResolve::RStfile, e))
    if (r.RSffile == shelved && (r.RSstate & kUnresolved)) return true;
  return false;
}

void ShelfPrefix(int change, StrBuf& out) {
  out.Clear();
  // Here too the slash ends the number, so the shelf of change 12 does not take in that of change
  // 123.
  out << "//" << change << "/";
}

}  // namespace

// Sets five columns and leaves the others in out as they were. Run uses it twice: to look up the
// revision now on the shelf and to begin the one to be stored.
void DmpShelvedRevKey(const DmrWorking& w, DmrRev& out) {
  DmtFileRev key;
  key.SetFromWorking(w);
  out.REdfile = key.depotFile;
  out.RErev = key.rev;
  out.REtype = key.type;
  out.REaction = key.action;
  out.REchange = key.change;
}

std::vector<DmrWorking> DmpShelfRows(DbTable* workingx, int change, Error* e) {
  StrBuf prefix;
  ShelfPrefix(change, prefix);
  return RowsFrom<DmrWorking>(workingx, prefix, &DmrWorking::WOcfile, e);
}

void DmpShelvedName(int change, const StrPtr& depotFile, StrBuf& out) {
  out.Clear();
  // Skipping one slash of the depot path makes change 12 and "//depot/a" give "//12/depot/a".
  out << "//" << change << (depotFile.Text() + 1);
}

DmpShelve::DmpShelve(DmFileMapper* fm, int change) : fm(fm), change(change) {
  DmCaller* caller = fm->Caller();
  client = caller->Client().DOname;
  user = caller->User().USuser;
}

// Gathers matches into found first and merges them only when no error occurred, so a failed call
// leaves files unchanged. The locks are taken for this call alone and Run takes its own, so rows
// can change in between.
void DmpShelve::AddFiles(DmFileMapper* argMapper, int del, const StrPtr* arg, Error* warn,
                         Error* e) {
  DmContext* dm = fm->Context();
  std::vector<DmrWorking> found;
  DbQuery q(dm->Tables(), fm->Caller());
  if (del) {
    DbTable* wx = q.GetDb(kDmtTabWorkingx, 1);
    if (!q.LockAll(e)) return;
    MapTable* map = argMapper->ClientSyntax() ? argMapper->ClientMap() : argMapper->LimitMap();
    for (DmrWorking& w : DmpShelfRows(wx, change, e))
      if (!arg || !map || map->Check(LHS, w.WOdfile)) found.push_back(w);
  } else {
    std::unique_ptr<DbPipe> p(DmPipeWorking(&q, argMapper, 0));
    if (!q.LockAll(e)) return;
    DmrWorking w;
    // The mapper selects by path alone as far as this loop relies on it, so client, user and
    // change are checked on each row.
    while (p->Fetch(Rec(&w), e))
      if (w.WOclient == client && w.WOuser == user && w.WOchange == change) found.push_back(w);
  }
  if (e->Test()) return;
  if (arg && found.empty()) {
    warn->Set(MsgDm::ExFILE) << *arg;
    return;
  }
  for (DmrWorking& w : found) {
    // Inserting at the sorted place and skipping a depot file already present lets overlapping
    // arguments name a file twice and still yield one row. The row added first is kept.
    auto at = std::lower_bound(files.begin(), files.end(), w, ByDepotFile);
    if (at != files.end() && at->WOdfile == w.WOdfile) continue;
    files.insert(at, w);
  }
}

int DmpShelve::SameFiles(const std::vector<DmrWorking>& other) const {
  if (other.size() != files.size()) return -1;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].WOdfile != other[i].WOdfile) return -1;
  return 0;
}

// Joins files with the shelf by depot file under one lock set, then takes each joined file through
// the numbered steps below and appends its rows and resolves. Results of an earlier run are
// dropped first, so Run can be repeated for the writing pass with first set to 0. On an error it
// returns at once and leaves the rows made so far, so e has to be tested before they are used.
void DmpShelve::Run(int force, int replace, int del, int first, Error* e) {
  rows.clear();
  resolves.clear();
  cursor = 0;
  moveCount = lockCount = attrCount = uncounted = 0;
  DmContext* dm = fm->Context();
  DmCommandEnv* env = fm->Env();
  DbQuery q(dm->Tables(), fm->Caller());
  DbTable* resolvex = q.GetDb(kDmtTabResolvex, 1);
  DbTable* revsh = q.GetDb(kDmtTabRevsh, 1);
  DbTable* workingx = q.GetDb(kDmtTabWorkingx, 1);
  DbTable* resolve = q.GetDb(kDmtTabResolve, 1);
  DbTable* locks = q.GetDb(kDmtTabLocks, 1);
  DbTable* rev = q.GetDb(kDmtTabRev, 1);
  if (!q.LockAll(e)) return;
  const int limit = qxtunable.GetLevel("dm.shelve.maxfiles");

  // The listed files joined with the shelf by depot file.
  std::map<std::string, DmrWorking> shelf;
  for (DmrWorking& w : DmpShelfRows(workingx, change, e))
    shelf[w.WOdfile.Text()] = w;
  if (e->Test()) return;
  struct Joined {
    const DmrWorking* work = nullptr;
    const DmrWorking* shelved = nullptr;
  };
  // The map gives the rows their depot-file order. The pointers in it refer to files and shelf,
  // which must not change until the loop is done.
  std::map<std::string, Joined> joined;
  for (const DmrWorking& w : files) {
    Joined& j = joined[w.WOdfile.Text()];
    // With del, AddFiles filled the list with shelved rows, so they stand on the shelf side here.
    if (del) j.shelved = &w;
    else j.work = &w;
    auto s = shelf.find(w.WOdfile.Text());
    if (!del && s != shelf.end()) j.shelved = &s->second;
  }
  // A replace makes the shelf equal to the list: shelved files missing from the list join without
  // an opened row and become removals. Without replace they are left alone.
  if (replace && !del)
    for (auto& s : shelf) {
      Joined& j = joined[s.first];
      if (!j.shelved) j.shelved = &s.second;
    }

  for (auto& jr : joined) {
    if (e->Test()) return;
    const Joined& j = jr.second;
    DmpShelveRow row;
    if (j.work) {
      row.work = *j.work;
      row.hasWork = true;
    }
    if (j.shelved) {
      row.shelved = *j.shelved;
      row.hasShelved = true;
    }
    // 1. Pairing.
    if (!row.hasWork) {
      row.shelveop = DmpShelveRemove;
    } else if (!row.hasShelved) {
      row.shelveop = DmpShelveStore;
    } else {
      if (!force && !replace) {
        e->Set(MsgDm::ShelveCantUpdate) << row.shelved.WOdfile;
        return;
      }
      // A forced update of a shelved move half is accepted only when the opened file has the same
      // action and the same partner; otherwise the partner left on the shelf would no longer
      // match.
      if (IsMoveHalf(row.shelved.WOaction) && !replace &&
          (row.work.WOaction != row.shelved.WOaction || row.work.WOmfile != row.shelved.WOmfile)) {
        e->Set(MsgDm::ShelveIncompatible) << row.shelved.WOdfile;
        return;
      }
      // This is provisional: a file with new content turns it into a replace in step 4.
      row.shelveop = DmpShelveRemove;
    }
    const DmrWorking& basis = row.hasWork ? row.work : row.shelved;
    // 2.
    if (IsMoveHalf(basis.WOaction)) ++moveCount;
    // 3. The revision now on the shelf.
    DmrRev onShelf;
    bool hasOnShelf = false;
    if (row.hasShelved) {
      DmpShelvedRevKey(row.shelved, onShelf);
      hasOnShelf = revsh->Get(Rec(&onShelf), e);
      if (e->Test()) return;
      // A lazy revision borrows the archive of its source and a deleting one has no content, so
      // neither gives an old archive that belongs to the shelf.
      if (hasOnShelf && !onShelf.REalazy && !DmtIsDeleting(onShelf.REaction)) {
        row.hasOld = true;
        row.oldafile = onShelf.REafile;
        row.oldatype = onShelf.REatype;
        row.oldarev = onShelf.REarev;
      }
    }

    bool newContent = row.hasWork && !del;
    if (!newContent) {
      // 5. A removal.
      if (hasOnShelf) row.rev = onShelf;
      bool blocked = false;
      if (row.shelveop == DmpShelveRemove) {
        for (const DmrResolve& x : ResolvesOf(resolvex, row.shelved.WOcfile, e)) {
          // The shelf's own resolve records sort among the tracking rows by
          // their source's name: skipping them reaches every tracking row.
          if (x.RSefrev) continue;
          StrBuf name;
          // The name taken from the source path serves as a client name, both for the lock row and
          // for the search of that client's pending resolves.
          StrOps::GetDepotName(x.RSffile.Text(), name);
          DmrLocks lock;
          lock.LOdfile = row.shelved.WOdfile;
          lock.LOclient = name;
          if (!name.Length() || !locks->Get(Rec(&lock), e)) continue;
          // A client that resolved what it unshelved keeps its file opened
          // and tracked until it submits or reverts: that is no need.
          if (!ResolvesFrom(resolve, name, row.shelved.WOcfile, e)) continue;
          // Each client that still has to resolve gets its own row, and the removal row itself is
          // then left out. Two such clients give two rows for one file.
          DmpShelveRow copy = row;
          copy.shelvestate = DmpShelveUnshelvedBy;
          copy.client = lock.LOclient;
          copy.user = lock.LOuser;
          rows.push_back(copy);
          blocked = true;
        }
        if (e->Test()) return;
      }
      if (!blocked) {
        if (del && !row.hasShelved) ++uncounted;
        else rows.push_back(row);
      }
      continue;
    }

    // 4. New content.
    if (row.hasShelved) row.shelveop = DmpShelveReplace;
    DmrWorking& w = row.work;
    DmpShelvedRevKey(w, row.rev);
    // The size stays -1, meaning not known here, unless a lazy copy can take it from its source.
    row.rev.REsize = -1;
    if (w.WOtraitlot || (row.hasShelved && row.shelved.WOtraitlot)) ++attrCount;
    // Counts the contributions to the content, with marked standing for a copied source. An edited
    // file that also copied a source has 1 + 1 = 2, so the client must send it. An integrated file
    // with one copy has 0 + 1 = 1 and can use the source's archive; a merge on top raises that to
    // 2 again.
    int counter = 1;
    if (w.WOaction == DmtActBranch || w.WOaction == DmtActImport || w.WOaction == DmtActInteg ||
        (w.WOaction == DmtActMoveAdd && (w.WOtampered || w.WOvirtual)))
      counter = 0;
    bool refuseShare = (w.WOtype & kFtStoredRevs) != 0;
    bool shelfResolve = false;
    std::vector<DmrResolve> all = ResolvesOf(resolve, w.WOcfile, e);
    if (e->Test()) return;
    for (const DmrResolve& r : all) {
      if (!DmtIsNumericDepotPath(r.RSffile) || !(r.RSstate & kUnresolved)) continue;
      shelfResolve = true;
      // Puts the shelf's path into the row so that FormatRow can read the change number from it.
      row.rev.REdfile = r.RSffile;
      break;
    }
    int marked = 0;
    bool unicodeMismatch = false;
    // By index while rows are added: a later push_back may move them.
    int sourceAt = -1;
    // The row's resolves are the half-open range from resfirst to reslast, which Item walks. It is
    // empty when a shelf resolve is pending, as none are gathered then.
    row.resfirst = static_cast<int>(resolves.size());
    if (!shelfResolve) {
      for (const DmrResolve& r : all) {
        // Resolves from a shelf that are already done do not travel with the file.
        if (DmtIsNumericDepotPath(r.RSffile)) continue;
        DmpShelveResolve item;
        item.resolve = r;
        item.source.REdfile = r.RSffile;
        item.source.RErev = r.RSefrev;
        bool hasSource = r.RSefrev && rev->Get(Rec(&item.source), e);
        if (e->Test()) return;
        // The lookup key was written into the source, so a miss has to be wiped to leave an empty
        // source and not a half-filled one.
        if (!hasSource) item.source = DmrRev();
        resolves.push_back(item);
        // A missing source revision is tolerated for the source of a move and for a resolve that
        // carries no state bit besides the tracked one.
        if (!hasSource && r.RShow != DmtHowMoveFrom && (r.RSstate & ~kTrackedState)) {
          e->Set(MsgDm::SubmitMissingRev) << r.RSffile;
          return;
        }
        if (!(r.RSstate & kContentResolved)) continue;
        if (r.RShow == DmtHowBranchFrom || r.RShow == DmtHowCopyFrom) {
          if (!hasSource) continue;
          int depotType = env ? env->DepotTypeOf(item.source.REdfile) : kDmDepotLocal;
          int kind = item.source.REatype & kFtStorageMask;
          // The source's archive may be shared only if it lies in a local or stream depot, is not
          // of the +S kind and is not stored as a temporary object. Otherwise the content is
          // copied.
          if ((depotType != kDmDepotLocal && depotType != kDmDepotStream) ||
              (item.source.REatype & kFtStoredRevs) || kind == LbrKindTempobj ||
              kind == LbrKindCompTempobj)
            refuseShare = true;
          if ((item.source.REtype & kFtUnicodeMask) != (w.WOtype & kFtUnicodeMask))
            unicodeMismatch = true;
          // Further copies leave this at 1, and the last of them supplies the source.
          marked = 1;
          sourceAt = static_cast<int>(resolves.size()) - 1;
        } else if (r.RShow == DmtHowMergeFrom || r.RShow == DmtHowEditFrom ||
                   r.RShow == DmtHowMergeAndEdit) {
          ++counter;
        }
      }
    }
    row.reslast = static_cast<int>(resolves.size());
    // The pointer is taken only now, after the last push_back for this file, because growth of the
    // vector would invalidate it.
    const DmrRev* source = sourceAt >= 0 ? &resolves[sourceAt].source : nullptr;
    // No source, or a differing unicode type, also sends the content through the client, as the
    // archive bytes could not stand for the file.
    if (DmtIsDeleting(w.WOaction)) row.content = DmpShelveNoContent;
    else if (counter + marked > 1 || !marked || unicodeMismatch) row.content = DmpShelveFromClient;
    else row.content = refuseShare ? DmpShelveCopyArchive : DmpShelveLazyCopy;

    if (row.content == DmpShelveLazyCopy && source) {
      // A lazy copy names the source's archive, revision and storage type, so no archive is
      // written for it.
      row.rev.REalazy = 1;
      row.rev.REafile = source->REafile;
      row.rev.REarev = source->REarev;
      row.rev.REatype = source->REatype;
    } else {
      row.rev.REalazy = 0;
      row.rev.REafile = row.work.WOdfile;
      DmtFmtRcsRev(row.rev.REarev, &row.work.WOchange);
      row.rev.REatype = w.WOtype;
      // Shelved content is never kept as deltas.
      if ((w.WOtype & kFtStorageMask) == LbrKindRcs) {
        int ctext = 0;
        Error te;
        DmtScanFileTypeFull(ctext, StrRef("ctext"), &te);
        row.rev.REatype = ctext;
      }
    }
    if ((row.content == DmpShelveCopyArchive || row.content == DmpShelveLazyCopy) && source) {
      w.WOmodtime = source->REmodtime;
      row.rev.REmodtime = source->REmodtime;
      // The source's digest and size hold only if both types agree on the keyword bits. With 0x20
      // on one side and 0 on the other the XOR leaves 0x20, and the digest is not taken.
      if (row.content == DmpShelveLazyCopy && !((source->REtype ^ w.WOtype) & kFtKeywords)) {
        memcpy(row.rev.REdigest, source->REdigest, sizeof row.rev.REdigest);
        row.rev.REsize = source->REsize;
      }
    }
    // Counter 0 with client content means that no source was marked or that the unicode types
    // differ; the digest in the opened row is cleared then.
    if (row.content == DmpShelveFromClient && counter == 0 && w.WOaction == DmtActInteg &&
        !w.WOtampered)
      memset(w.WOdigest, 0, sizeof w.WOdigest);

    // 6. The marks of a shelve in progress.
    if (row.hasShelved) {
      // The first pass expects no mark and the writing pass expects the one set since, so the same
      // column is a conflict when set in one and when clear in the other.
      if (first && row.shelved.WOislocked) row.shelvestate = DmpShelveLocked;
      if (!first && !row.shelved.WOislocked) row.shelvestate = DmpShelveUnlocked;
      if (row.shelvestate) ++lockCount;
    }
    // 7. Permission; a pending resolve from a shelf overrides everything.
    MapTable* access = fm->AccessMap();
    if (access && !access->Check(LHS, w.WOdfile)) row.shelvestate = DmpShelveNoPerm;
    if (shelfResolve) row.shelvestate = DmpShelveShelfResolve;
    // 8.
    rows.push_back(row);
    // The test follows the push, so exactly limit rows pass and the next one fails. Removal rows
    // gathered earlier count as well.
    if (static_cast<int>(rows.size()) > limit) {
      e->Set(MsgDm::ShelveMaxFiles) << DmtFmtInt(limit);
      return;
    }
  }
  (void)locks;
}

// Also points Item at the resolves of the returned row, so Item belongs after Next, and resolves
// not read by the following call are passed over. The row stays valid until Run rebuilds the list.
DmpShelveRow* DmpShelve::Next() {
  if (cursor >= rows.size()) return nullptr;
  DmpShelveRow* r = &rows[cursor++];
  item = r->resfirst;
  itemEnd = r->reslast;
  return r;
}

DmpShelveResolve* DmpShelve::Item() {
  if (item >= itemEnd) return nullptr;
  return &resolves[static_cast<size_t>(item++)];
}

// Looks through all rows for the partner of each opened move half, so it needs a finished Run. The
// partner must be opened in the same list, carry the name in WOmfile and agree with IsMovePair. A
// half without one gets this state in place of any earlier one.
int DmpShelve::CheckMovePairs() {
  if (!moveCount) return 0;
  int n = 0;
  for (DmpShelveRow& r : rows) {
    if (!r.hasWork || !IsMoveHalf(r.work.WOaction)) continue;
    bool paired = false;
    for (const DmpShelveRow& p : rows)
      if (p.hasWork && p.work.WOdfile == r.work.WOmfile && DmrWorking::IsMovePair(r.work, p.work))
        paired = true;
    if (paired) continue;
    r.shelvestate = DmpShelveMoveHalf;
    ++n;
  }
  return n;
}

void DmpShelve::SettleMarks(bool live) {
  // The count starts over because the states may have changed since Run counted them.
  lockCount = 0;
  for (DmpShelveRow& r : rows) {
    if (r.shelveop != DmpShelveStore && r.hasShelved) {
      // Only rows without a state are marked, so a missing permission or another reason is kept.
      if (live && r.shelvestate == DmpShelveOk) r.shelvestate = DmpShelveLocked;
      if (!live && r.shelvestate == DmpShelveLocked) r.shelvestate = DmpShelveOk;
    }
    if (r.shelvestate == DmpShelveLocked || r.shelvestate == DmpShelveUnlocked) ++lockCount;
  }
}

// A row in state DmpShelveOk sets nothing, so e stays as the caller passed it.
void DmpShelve::FormatRow(const DmpShelveRow& row, int change, Error* e) {
  switch (row.shelvestate) {
    case DmpShelveLocked:
      e->Set(MsgDm::ShelveLocked) << row.rev.REdfile;
      break;
    case DmpShelveUnlocked:
      e->Set(MsgDm::ShelveUnlocked) << row.rev.REdfile;
      break;
    case DmpShelveMoveHalf:
      e->Set(MsgDm::MoveNoMatch) << row.work.WOdfile
                                 << (row.work.WOaction == DmtActMoveAdd ? "from" : "to")
                                 << row.work.WOmfile;
      break;
    case DmpShelveNoPerm:
      e->Set(MsgDm::ShelveNoPerm) << row.work.WOdfile;
      break;
    case DmpShelveShelfResolve: {
      // The shelf the pending resolve comes from: the number in "//N/...".
      StrBuf srev("@=");
      // Skips the two slashes and copies the digits, so "//12/depot/a" gives "@=12". If no digit
      // follows, srev still has length 2 and the change passed in is used.
      const char* p = row.rev.REdfile.Text() + 2;
      while (*p >= '0' && *p <= '9') srev.Append(p++, 1);
      if (srev.Length() == 2) srev << change;
      e->Set(MsgDm::ShelveNeedsResolve) << row.work.WOdfile << row.work.WOdfile << srev;
      break;
    }
    case DmpShelveUnshelvedBy:
      e->Set(MsgDm::ShelveOpenResolves) << row.rev.REdfile << row.user << row.client;
      break;
    default:
      break;
  }
}
