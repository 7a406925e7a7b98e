#include "server/dm/proc/dmpdiff.h"

#include <map>
#include <memory>
#include <string>

#include "server/db/dbpipe.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// Revision pipes of diff: no access check (the working and have sides
// carry it), and local depots only where opened files are compared.
constexpr int kDiffRevFlags = kDmRevNoAccess;

bool Keywords(int type) { return (type & kFtKeywordMask) != 0; }

// Resolve states still waiting for an answer.
constexpr int kResolvePending = 0x555;

// An integrated file has resolve records and none of them is pending.
int Resolved(DbTable* resolves, const StrPtr& file, Error* e) {
  DbCursor c(resolves);
  DmrResolve key;
  key.RStfile = file;
  c.Pos(CRec(&key));
  DmrResolve r;
  int any = 0;
  while (c.Scan(Rec(&r), e) && r.RStfile == file) {
    if (r.RSstate & kResolvePending) return 0;
    any = 1;
  }
  return any;
}

}  // namespace

// --- selectors ---

const ErrorId* WorkingInteg::Reason() { return &MsgDm::ExRESOLVED; }

int WorkingInteg::Select(const char* record) {
  int a = reinterpret_cast<const DmrWorking*>(record)->WOaction;
  return a == DmtActBranch || a == DmtActInteg || a == DmtActImport;
}

const ErrorId* WorkingEdit::Reason() { return &MsgDm::ExOPENNOTEDIT; }

int WorkingEdit::Select(const char* record) {
  DmrWorking* w = reinterpret_cast<DmrWorking*>(const_cast<char*>(record));
  if (w->WOaction == DmtActMoveAdd && !revFlag && w->WOmfile.Length()) {
    w->WOdfile = w->WOmfile;
    w->WOwrev = w->WOhrev;
  }
  const int a = w->WOaction;
  if (withDeletes && DmtIsDeleting(a)) return 1;
  if (anyAction) return !DmtIsDeleting(a) && a <= DmtActArchive;
  return a == DmtActMoveDelete || a == DmtActMoveAdd || a == DmtActEdit || a == DmtActInteg;
}

// --- DmpDiff ---

DmpDiff::DmpDiff(DmFileMapper* fm, int mode, int maxFiles, const StrPtr* diffFlags, Error* e)
    : unified(diffFlags && *diffFlags == "u"), examined(0), reason(nullptr), cursor(0) {
  DmContext* dm = fm->Context();
  const int revFlag = fm->Limits().HasShelve();
  DbQuery q(dm->Tables(), fm->Caller());

  DbPipeSelector* selector;
  if (mode == kDiffResolved)
    selector = new WorkingInteg;
  else
    selector = new WorkingEdit(revFlag, mode == kDiffShelved,
                               mode == kDiffUnopened || mode == kDiffOpenedDeletes);
  std::unique_ptr<DbPipe> working(new DbPipeSelect(DmPipeWorking(&q, fm, 0), selector));
  std::unique_ptr<DbPipe> have(DmPipeHave(&q, fm, 0));
  const bool named = mode == kDiffNamed || mode == kDiffAll || mode == kDiffShelved;
  std::unique_ptr<DbPipe> revisions;
  if (named) {
    MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
    revisions.reset(DmPipeRevisions(&q, fm, fm, map, kDiffRevFlags, kDmHeadWithDeleted));
  }
  DbTable* revTable = q.GetDb(kDmtTabRev, 1);
  DbTable* resolves = mode == kDiffResolved ? q.GetDb(kDmtTabResolve, 1) : nullptr;
  if (!q.LockAll(e)) return;

  // Both sides by client file: the working side first, then the have side.
  std::map<std::string, DmpDiffRow> byClient;
  std::map<std::string, int> sides;
  DmrWorking w;
  while (working->Fetch(Rec(&w), e)) {
    std::string key(w.WOcfile.Text());
    byClient[key].working = w;
    sides[key] |= 1;
  }
  const bool full = mode == kDiffNamed || mode == kDiffAll || mode == kDiffUnopened;
  DmrHave h;
  while (!e->Test() && have->Fetch(Rec(&h), e)) {
    std::string key(h.HAcfile.Text());
    if (!full && !sides.count(key)) continue;
    byClient[key].have = h;
    sides[key] |= 2;
  }
  std::map<std::string, DmrRev> namedRevs;
  DmrRev r;
  while (!e->Test() && revisions && revisions->Fetch(Rec(&r), e))
    namedRevs[r.REdfile.Text()] = r;
  if (e->Test()) return;

  auto probe = [&](const StrPtr& file, int rev, DmrRev& out) {
    out = DmrRev();
    out.REdfile = file;
    out.RErev = rev;
    return revTable->Get(Rec(&out), e);
  };

  for (auto& entry : byClient) {
    if (e->Test()) break;
    if (maxFiles && static_cast<int>(rows.size()) >= maxFiles) break;
    DmpDiffRow& row = entry.second;
    int which = sides[entry.first];
    // The revision side.
    if (named) {
      const StrBuf& file = mode == kDiffShelved || !(which & 2) ? row.working.WOdfile
                                                                : row.have.HAdfile;
      auto found = file.Length() ? namedRevs.find(file.Text()) : namedRevs.end();
      if (found != namedRevs.end()) {
        row.rev = found->second;
        which |= 4;
      }
    } else if (mode == kDiffUnopened) {
      if ((which & 2) && probe(row.have.HAdfile, row.have.HArev, row.rev)) which |= 4;
    } else if ((which & 1) && probe(row.working.WOdfile, row.working.WOwrev, row.rev)) {
      which |= 4;
    }
    if (e->Test()) break;
    row.change = 0;
    row.date = 0;
    bool lookup = false;
    switch (which) {
      case 1:
      case 3:
        if (mode != kDiffResolved) continue;
        row.file = row.working.WOcfile;
        row.fileType = row.working.WOtype;
        row.rev.REdfile = row.working.WOdfile;
        if (which == 1) row.have.HArev = row.working.WOwrev;
        break;
      case 5: {
        if (mode == kDiffUnopened) continue;
        int refetch = 0;
        if (mode == kDiffAll && row.working.WOaction == DmtActMoveAdd)
          refetch = row.working.WOhrev;
        else if (!row.working.WOhrev && row.working.WOaction != DmtActAdd)
          refetch = row.working.WOwrev;
        if (refetch && !probe(row.working.WOdfile, refetch, row.rev)) {
          if (e->Test()) break;
          continue;
        }
        row.file = row.working.WOcfile;
        row.fileType = row.working.WOtype;
        break;
      }
      case 6:
        if (mode == kDiffNamed && row.have.HArev == row.rev.RErev) continue;
        row.file = row.have.HAcfile;
        row.fileType = row.rev.REtype;
        lookup = Keywords(row.rev.REtype);
        break;
      case 7:
        if (mode == kDiffUnopened || row.working.WOaction == DmtActMoveDelete) continue;
        row.file = row.working.WOcfile;
        row.fileType = row.working.WOtype;
        lookup = Keywords(row.rev.REtype);
        break;
      default:
        continue;
    }
    if (e->Test()) break;
    if (lookup && revFlag) {
      DmrRev submitted;
      if (probe(row.rev.REdfile, row.rev.RErev, submitted)) {
        row.change = submitted.REchange;
        row.date = submitted.REdate;
      }
    }
    if (resolves) row.resolved = Resolved(resolves, row.working.WOdfile, e);
    ++examined;
    if (!DmtIsDeleting(row.rev.REaction)) rows.push_back(row);
  }
  if (!examined) {
    DbPipe* chain = full ? have.get() : working.get();
    reason = chain->EmptyReason(0);
  }
}

void DmpDiff::EmptyResult(const StrPtr* arg, Error* e) {
  if (!rows.empty()) return;
  e->Set(reason ? *reason : MsgDm::ExUPTODATE) << (arg ? *arg : StrRef());
}

void DmpDiff::FormatRow(const DmpDiffRow& row, const StrPtr& localPath, Error* e) const {
  if (unified) {
    StrBuf date(DmtFmtDateUnifiedDiff(&row.rev.REdate));
    e->Set(MsgDm::Diff2DataUnified) << row.rev.REdfile << date << localPath << date;
    return;
  }
  StrBuf type;
  if (row.fileType & kFtBinary) type = DmtFmtFileType(&row.fileType, 0);
  e->Set(MsgDm::DiffData) << row.rev.REdfile << DmtFmtRev(&row.rev.RErev) << localPath << type;
}

// --- DmpDiff2 ---

DmpDiff2::DmpDiff2(DmFileMapper* left, DmFileMapper* right, const DmpDiff2Switches& s,
                   Error* e)
    : newNone(s.newNone), newEmpty(s.newEmpty), reason(nullptr), cursor(0) {
  std::unique_ptr<MapTable> mapping;
  if (s.branch || s.stream)
    mapping.reset(left->IntegMap(*right, s.branch, s.stream, s.parent, 0, 0, 0, 0,
                                 s.streamFilter, nullptr, e, nullptr));
  else
    mapping.reset(left->RelateMap(*right, 0, 0, e));
  if (!mapping) return;
  MapTable reverse;
  reverse.Insert(*mapping, 0, 1);

  DmContext* dm = left->Context();
  DbQuery q(dm->Tables(), left->Caller());
  // Protected files are answered as missing ones.
  // A file the user may not list is not named either, as in every listing.
  DbPipe* leftRevs = new DmPipeAccess(
      DmPipeRevisions(&q, left, left, mapping.get(), kDmRevHiddenMissing, kDmHeadWithDeleted),
      left->ListMap(), nullptr, true);
  DbPipe* mapped = new DbPipeMapTrans(leftRevs, "REdfile", mapping.get(), LHS, "D2file");
  DbPipe* sorted = new DbPipeSort(mapped, "D2file");
  DbPipe* rightRevs = new DmPipeAccess(
      DmPipeRevisions(&q, right, right, &reverse, kDmRevHiddenMissing, kDmHeadWithDeleted),
      right->ListMap(), nullptr, true);
  const int rightCount = rightRevs->layout->Count();
  std::unique_ptr<DbPipeJoin> join(new DbPipeJoin(sorted, rightRevs, "D2file/REdfile",
                                                  DbPipeJoin::Full));
  if (!q.LockAll(e)) return;

  // The right side's columns follow the left's and the mapped path.
  const int rightOffset = join->layout->GetField(join->layout->Count() - rightCount).offset;
  const int mappedOffset = join->layout->Field("D2file")->offset;
  char* joined = join->layout->New();
  while (join->Fetch(joined, e)) {
    const DmrRev* l = reinterpret_cast<const DmrRev*>(joined);
    const DmrRev* rr = reinterpret_cast<const DmrRev*>(joined + rightOffset);
    DmpDiff2Row row;
    const int which = join->LastWhich();
    if (which == 2) {
      if (DmtIsDeleting(rr->REaction)) continue;
      row.right = *rr;
      row.status = kDiff2RightOnly;
    } else if (which == 1) {
      if (DmtIsDeleting(l->REaction)) continue;
      row.left = *l;
      row.mapped = *reinterpret_cast<const StrBuf*>(joined + mappedOffset);
      row.status = kDiff2LeftOnly;
    } else {
      const bool ld = DmtIsDeleting(l->REaction);
      const bool rd = DmtIsDeleting(rr->REaction);
      if (ld && rd) continue;
      row.left = *l;
      row.mapped = *reinterpret_cast<const StrBuf*>(joined + mappedOffset);
      row.right = *rr;
      if (ld) {
        row.left = DmrRev();
        row.status = kDiff2RightOnly;
      } else if (rd) {
        row.right = DmrRev();
        row.status = kDiff2LeftOnly;
      } else {
        if (l->REafile != rr->REafile || l->REarev != rr->REarev) row.status |= kDiff2Content;
        if (l->REtype != rr->REtype) row.status |= kDiff2Types;
        if (row.status == kDiff2Identical && s.quiet) continue;
      }
    }
    rows.push_back(row);
  }
  join->layout->Free(joined);
  if (rows.empty()) reason = join->EmptyReason(0);
}

void DmpDiff2::EmptyResult(const StrPtr* leftArg, const StrPtr* rightArg, Error* e) {
  if (!rows.empty()) return;
  const ErrorId& dflt = newEmpty ? MsgDm::ExDIFF : MsgDm::ExDIFFPre101;
  e->Set(reason ? *reason : dflt) << (leftArg ? *leftArg : StrRef())
                                  << (rightArg ? *rightArg : StrRef());
}

void DmpDiff2::FormatRow(const DmpDiff2Row& row, int flags, Error* e) const {
  const DmrRev& l = row.left;
  const DmrRev& r = row.right;
  if (flags & kDiff2LeftOnly) {
    e->Set(MsgDm::Diff2DataLeft) << l.REdfile << DmtFmtRev(&l.RErev);
    return;
  }
  if (flags & kDiff2RightOnly) {
    e->Set(newNone ? MsgDm::Diff2DataRight : MsgDm::Diff2DataRightPre041)
        << r.REdfile << DmtFmtRev(&r.RErev);
    return;
  }
  const ErrorId& id = (flags & kDiff2Content) ? MsgDm::Diff2DataContent
                      : (flags & kDiff2Types) ? MsgDm::Diff2DataTypes
                                              : MsgDm::Diff2DataIdentical;
  StrBuf lrev(DmtFmtRev(&l.RErev)), ltype(DmtFmtFileType(&l.REtype, 0));
  StrBuf rrev(DmtFmtRev(&r.RErev)), rtype(DmtFmtFileType(&r.REtype, 0));
  e->Set(id) << l.REdfile << lrev << ltype << r.REdfile << rrev << rtype;
}

void DmpDiff2::DiffHeader(const DmpDiff2Row& row, int unified, Error* e) {
  if (row.status & (kDiff2LeftOnly | kDiff2RightOnly)) return;
  const DmrRev& l = row.left;
  const DmrRev& r = row.right;
  if (unified) {
    StrBuf ld(DmtFmtDateUnifiedDiff(&l.REdate)), rd(DmtFmtDateUnifiedDiff(&r.REdate));
    e->Set(MsgDm::Diff2DataUnified) << l.REdfile << ld << r.REdfile << rd;
    return;
  }
  StrBuf lrev(DmtFmtRev(&l.RErev)), rrev(DmtFmtRev(&r.RErev));
  e->Set(MsgDm::Diff2DataUnifiedDiffer) << l.REdfile << lrev << r.REdfile << rrev;
}
