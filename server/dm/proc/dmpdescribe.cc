#include "server/dm/proc/dmpdescribe.h"

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpscan.h"
#include "server/dm/proc/dmppacked.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

constexpr unsigned char kSubmitted = 1, kRestricted = 4;
constexpr int kHowMovedFrom = 14;
const char kHidden[] = "<description: restricted, no permission to view>\n";

bool Allowed(MapTable* m, const StrPtr& path) { return m && m->Check(LHS, path); }

bool UnicodeBase(int type) {
  int base = type & kFtBaseMask;
  return base == kFtUnicode || base == kFtUtf16;
}

// Whether two revisions diff as text.
int DiffsAsText(const DmrRev& a, const DmrRev& b) {
  return DmtFileTypeDiffsAsText(&a.REtype) && DmtFileTypeDiffsAsText(&b.REtype) &&
         b.REaction != DmtActPurge && UnicodeBase(a.REtype) == UnicodeBase(b.REtype);
}

// The newest revision of file below rev (or at rev when at is set).
bool RevOf(DbTable* t, const StrPtr& file, int rev, int at, DmrRev& out, Error* e) {
  bool found = false;
  DmpEachRev(t, file, at ? rev : rev - 1, e, [&](const DmrRev& r) {
    found = !at || r.RErev == rev;
    if (found) out = r;
    return false;
  });
  return found;
}

}  // namespace

DmpDescribe::DmpDescribe(DmFileMapper* fm, int number, int shortForm, int shelved, int forced,
                         Error* e)
    : fm(fm) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  DbTable* changes = q.GetDb(kDmtTabChange, 1);
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 1);
  DbTable* revT = q.GetDb(kDmtTabRev, 1);
  DbTable* working = q.GetDb(shelved ? kDmtTabWorkingx : kDmtTabWorking, 1);
  DbTable* revsh = shelved ? q.GetDb(kDmtTabRevsh, 1) : nullptr;
  DbTable* integed = shortForm ? nullptr : q.GetDb(kDmtTabInteged, 1);
  DbTable* fixrev = q.GetDb(kDmtTabFixrev, 1);
  DbTable* jobs = q.GetDb(kDmtTabJob, 1);
  if (!q.LockAll(e)) return;

  DmrChange c;
  c.CHchange = number;
  if (!changes->Get(Rec(&c), e)) return;
  MapTable* list = fm->ListMap();
  const StrPtr& me = fm->Caller()->User().USuser;
  restricted = (c.CHstatus & kRestricted) && !forced && c.CHuser.SCompare(me) != 0;

  if (!(c.CHstatus & kSubmitted) && !shelved) {
    StrBuf prefix;
    prefix << "//" << c.CHclient << "/";
    DmpEachWorking(working, prefix, e, [&](const DmrWorking& w) {
      if (w.WOclient == c.CHclient && w.WOchange == number && Allowed(list, w.WOdfile)) {
        files.Put(w);
      }
      return true;
    });
  } else if (shelved) {
    StrBuf prefix;
    prefix << "//" << number << "/";
    DmpEachWorking(working, prefix, e, [&](const DmrWorking& w) {
      if (!Allowed(list, w.WOdfile)) return true;
      DmpDescribeRev r;
      bool found = false;
      DmpEachRev(revsh, w.WOdfile, kDmpNewestRev, e, [&](const DmrRev& s) {
        found = s.REchange == number;
        if (found) r.rev = s;
        return !found;
      });
      if (!found) return true;
      if (!shortForm) {
        const StrBuf& from = w.WOaction == DmtActMoveAdd ? w.WOmfile : w.WOdfile;
        if (w.WOaction == DmtActMoveAdd) ++moved;
        if ((w.WOaction == DmtActEdit || w.WOaction == DmtActInteg ||
             w.WOaction == DmtActMoveAdd) &&
            w.WOhrev && RevOf(revT, from, w.WOhrev, 1, r.prev, e)) {
          r.hasPrev = 1;
          r.difftext = DiffsAsText(r.rev, r.prev);
        }
      }
      Keep(r);
      return true;
    });
  } else {
    DbCursor cur(revcx);
    DmrRevCx x;
    x.RXchange = number;
    cur.Pos(Rec(&x));
    while (cur.Scan(Rec(&x), e) && x.RXchange == number) {
      if (!Allowed(list, x.RXdfile)) continue;
      DmpDescribeRev r;
      r.rev.REdfile = x.RXdfile;
      r.rev.RErev = x.RXrev;
      if (!revT->Get(Rec(&r.rev), e)) {
        if (!e->Test()) e->Set(MsgDm::RevVsIndex);
        return;
      }
      if (!shortForm) {
        int a = r.rev.REaction;
        if (a == DmtActEdit || a == DmtActInteg) {
          if (RevOf(revT, r.rev.REdfile, r.rev.RErev, 0, r.prev, e)) {
            r.hasPrev = 1;
          } else if (!e->Test()) {
            notes.Set(MsgDm::DescribePriorMissing) << r.rev.REdfile << DmtFmtRev(&r.rev.RErev);
          }
        } else if (a == DmtActMoveAdd) {
          DbCursor ic(integed);
          DmrInteged k;
          k.INtfile = r.rev.REdfile;
          ic.Pos(Rec(&k));
          DmrInteged in;
          while (ic.Scan(Rec(&in), e) && in.INtfile == r.rev.REdfile) {
            if (in.INchange != number || in.INhow != kHowMovedFrom) continue;
            if (RevOf(revT, in.INffile, in.INefrev, 1, r.prev, e)) {
              r.hasPrev = 1;
              ++moved;
            }
            break;
          }
        }
        r.difftext = r.hasPrev && DiffsAsText(r.rev, r.prev);
      }
      if (e->Test()) return;
      Keep(r);
      x = DmrRevCx();
    }
  }
  if (e->Test()) return;
  if (restricted && !revs.Empty()) restricted = 0;

  DbCursor fc(fixrev);
  DmrFix f;
  f.FXchange = number;
  fc.Pos(Rec(&f));
  while (fc.Scan(Rec(&f), e) && f.FXchange == number) {
    DmpDescribeFix row;
    row.fix = f;
    row.job.JOjob = f.FXjob;
    if (jobs->Get(Rec(&row.job), e)) fixes.push_back(row);
    f = DmrFix();
  }
  if (e->Test()) return;
  change.push_back(c);
}

DmrChange* DmpDescribe::Next(Error* e) {
  if (changeAt >= change.size()) return nullptr;
  DmrChange* c = &change[changeAt++];
  if (restricted) {
    desc = kHidden;
    return c;
  }
  DmrDesc d;
  d.DEkey = c->CHkey;
  if (!fm->Context()->GetDesc(d, e)) {
    if (!e->Test()) e->Set(MsgDm::DescMissing) << DmtFmtInt(c->CHkey);
    return nullptr;
  }
  desc = d.DEdesc;
  return c;
}

void DmpDescribe::Keep(const DmpDescribeRev& r) {
  StrBuf& packed = revs.Begin();
  DmpPackedRows::PutRecord(kDmtTabRev, &r.rev, packed);
  DmpPackedRows::PutRecord(kDmtTabRev, &r.prev, packed);
  StrOps::PackInt(packed, r.hasPrev);
  StrOps::PackInt(packed, r.difftext);
  revs.End();
}

DmpDescribeRev* DmpDescribe::Rev(size_t i, Error* e) {
  StrRef in = revs.Get(i);
  if (revs.Lost(e)) return nullptr;
  current = DmpDescribeRev();
  DmpPackedRows::GetRecord(kDmtTabRev, in, &current.rev);
  DmpPackedRows::GetRecord(kDmtTabRev, in, &current.prev);
  current.hasPrev = StrOps::UnpackInt(in);
  current.difftext = StrOps::UnpackInt(in);
  return &current;
}

DmpDescribeRev* DmpDescribe::NextRev(Error* e) {
  if (revAt < revs.Count()) return Rev(revAt++, e);
  revAt = 0;
  return nullptr;
}

DmpDescribeRev* DmpDescribe::NextMoved(Error* e) {
  while (movedAt < revs.Count()) {
    DmpDescribeRev* r = Rev(movedAt++, e);
    if (!r) return nullptr;
    if (r->rev.REaction == DmtActMoveAdd && r->hasPrev) return r;
  }
  return nullptr;
}

DmpDescribeRev* DmpDescribe::NextDiff(Error* e) {
  MapTable* access = fm->AccessMap();
  while (diffAt < revs.Count()) {
    DmpDescribeRev* r = Rev(diffAt++, e);
    if (!r) return nullptr;
    int a = r->rev.REaction;
    if ((a == DmtActEdit || a == DmtActInteg) && Allowed(access, r->rev.REdfile)) return r;
    if (a == DmtActMoveAdd && r->hasPrev && Allowed(access, r->rev.REdfile) &&
        Allowed(access, r->prev.REdfile))
      return r;
  }
  return nullptr;
}

DmrWorking* DmpDescribe::NextFile(Error* e) {
  if (fileAt < static_cast<size_t>(files.Count())) return files.Get(fileAt++, e);
  fileAt = 0;
  return nullptr;
}

DmpDescribeFix* DmpDescribe::NextFix() {
  if (fixAt < fixes.size()) return &fixes[fixAt++];
  fixAt = 0;
  return nullptr;
}

void DmpDescribe::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!change.empty()) return;
  StrRef none("");
  e->Set(MsgDm::ExCHANGE) << (arg ? *arg : none);
}

void DmpDescribe::FormatChange(const DmrChange& c, Error* e) const {
  StrBuf title(DmtFmtChangeTitle(&c.CHchange));
  StrBuf date(DmtFmtDate(&c.CHdate));
  StrBuf shown("\n\n");
  StrBuf indented;
  StrOps::Indent(indented, desc);
  shown << indented;
  e->Set(c.CHstatus & kSubmitted ? MsgDm::DescribeChange : MsgDm::DescribeChangePending)
      << title << c.CHuser << c.CHclient << date << shown;
}

void DmpDescribe::FormatRev(const DmpDescribeRev& r, int actionLevel, Error* e) {
  e->Set(MsgDm::DescribeData) << r.rev.REdfile << DmtFmtRev(&r.rev.RErev)
                              << DmtFmtAction(r.rev.REaction, actionLevel);
}

void DmpDescribe::FormatFile(const DmrWorking& w, int actionLevel, Error* e) {
  e->Set(MsgDm::DescribeData) << w.WOdfile << DmtFmtRev(&w.WOwrev)
                              << DmtFmtAction(w.WOaction, actionLevel);
}

void DmpDescribe::FormatMove(const DmpDescribeRev& r, Error* e) {
  StrBuf rev(DmtFmtRev(&r.rev.RErev));
  StrBuf prev(DmtFmtRev(&r.prev.RErev));
  e->Set(MsgDm::DescribeMove) << r.rev.REdfile << rev << r.prev.REdfile << prev;
}

void DmpDescribe::FormatDiff(const DmpDescribeRev& r, Error* e) {
  StrBuf rev(DmtFmtRev(&r.rev.RErev));
  StrBuf type(DmtFmtFileType(&r.rev.REtype, 0));
  e->Set(MsgDm::DescribeDiff) << r.rev.REdfile << rev << type;
  if (r.hasPrev && r.prev.REtype != r.rev.REtype) *e << DmtFmtFileType(&r.prev.REtype, 0);
}
