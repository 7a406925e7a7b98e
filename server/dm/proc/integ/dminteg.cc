/*
 * Holds the arithmetic of integration records and the reader that history stages use to look them
 * up. How codes are mapped through small tables to a mirror, a class and a direction; a bridge
 * combines two records on a shared file by the overlap of their ranges. DmIntegHistory probes
 * integration and resolve tables by target or by file pair: call Probe for a kind, then Next until
 * it returns 0. Target and pair reads share one cursor, so probing the target ends a pair scan.
 */
#include "server/dm/proc/integ/dminteg.h"

#include "server/db/dbpipefilter.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmvtype.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

struct HowCode {
  int mirror;
  int cls;
  bool into;
};

// Indexed by how code. Mirrors come in pairs that point at each other (10 and 12, 11 and 13), and
// exactly one code of each pair has into set. A changed entry needs its partner changed too.
const HowCode kHows[kDmIntegHows] = {
    {1, 3, false},  {0, 4, true},   {3, 2, false},  {2, 2, true},   {5, 2, false},
    {4, 2, true},   {7, 5, false},  {6, 5, true},   {9, 6, false},  {8, 6, true},
    {12, 1, true},  {13, 1, true},  {10, 3, false}, {11, 3, false}, {15, 3, false},
    {14, 1, true},  {17, 5, false}, {16, 5, true},  {19, 5, false}, {18, 5, true},
};

// Chains of integrations, by the class of the chain so far (row), the
// overlap of its last record with the added one (middle) and the class of
// the added link (column).
const unsigned char kCombine[5][2][5] = {
    {{4, 0, 1, 6, 8}, {4, 0, 1, 6, 8}},      // branch, copy
    {{0, 0, 1, 6, 8}, {10, 10, 10, 10, 10}},  // merge, edit, add and moved from
    {{1, 1, 1, 6, 8}, {10, 10, 10, 10, 10}},  // merge into
    {{6, 6, 6, 6, 8}, {10, 10, 10, 10, 10}},  // ignored
    {{8, 8, 8, 8, 8}, {10, 10, 10, 10, 10}},  // delete
};

// Classes 0 and 1 have no place in the table and give no credit. Row class 3, middle 0 and column
// class 4 read kCombine[1][0][2], which is 1.
int Combine(int rowClass, int middle, int columnClass) {
  if (rowClass < 2 || columnClass < 2) return kDmIntegNoCredit;
  // Middle indexes 2 and 4 share the second half of each row.
  return kCombine[rowClass - 2][middle == 2 || middle == 4][columnClass - 2];
}

bool IsFrom(int how) {
  switch (how) {
    case 0: case 2: case 4: case 8: case 12: case 13: case 14:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A code outside the table, such as 20, comes back unchanged.
int DmIntegMirror(int how) { return how >= 0 && how < kDmIntegHows ? kHows[how].mirror : how; }

int DmIntegHowClass(int how) { return how >= 0 && how < kDmIntegHows ? kHows[how].cls : 0; }

bool DmIntegIsInto(int how) { return how >= 0 && how < kDmIntegHows && kHows[how].into; }

// A start revision lies outside its range. So 1 to 3 and 3 to 5 do not meet (0), while 1 to 4
// against 3 to 5 gives 1, and 2 to 6 against 3 to 5 gives 6. Ranges with equal ends always meet.
int DmIntegOverlap(int qs, int qe, int rs, int re) {
  if (qe == re) return qs < rs ? 3 : qs == rs ? 4 : 5;
  if (qe > re) {
    if (qs >= re) return 0;
    return qs <= rs ? 6 : 7;
  }
  if (qe <= rs) return 0;
  return qs < rs ? 1 : 2;
}

// Overlaps 1 and 2, where the earlier range ends before the later one does, earn no credit in this
// direction.
int DmIntegCombineHow(int first, int second, int overlap) {
  if (overlap < 3 || overlap > 7) return kDmIntegNoCredit;
  return Combine(DmIntegHowClass(first), overlap - 3, DmIntegHowClass(second));
}

// The chain is read from its other end: the operands change places and the overlap is counted down
// from 5, so 5 becomes middle 0 and 1 becomes middle 4.
int DmIntegCombineHowReverse(int first, int second, int overlap) {
  if (overlap < 1 || overlap > 5) return kDmIntegNoCredit;
  return Combine(DmIntegHowClass(second), 5 - overlap, DmIntegHowClass(first));
}

bool DmIntegBridge(const DmrInteged& r, const DmrInteged& l, DmrInteged& forward,
                   DmrInteged& reverse) {
  // Reversing r puts its range of X on the source side, where it can be compared with the range of
  // X that l holds. If they do not meet, forward and reverse are left untouched.
  DmrInteged m;
  m.SetReverse(r);
  int k = DmIntegOverlap(m.INsfrev, m.INefrev, l.INstrev, l.INetrev);
  if (!k) return false;
  forward.INtfile = r.INffile;
  forward.INffile = l.INffile;
  forward.INsfrev = l.INsfrev;
  forward.INefrev = l.INefrev;
  forward.INstrev = r.INsfrev;
  forward.INetrev = r.INefrev;
  forward.INchange = r.INchange;
  // With r.INhow 3, l.INhow 2 and overlap 4, both combinations give 4. Forward keeps 4 and reverse
  // is mirrored to 5; the whole-content rule below then makes them 2 and 3.
  int fwd = DmIntegCombineHow(r.INhow, l.INhow, k);
  int rev = DmIntegCombineHowReverse(r.INhow, l.INhow, k);
  if (DmIntegIsInto(fwd)) fwd = DmIntegMirror(fwd);
  if (IsFrom(rev)) rev = DmIntegMirror(rev);
  // X's content went into T whole (a branch, an add or a move): T starts
  // its line from S rather than merging it.
  if (r.INhow == 3 || r.INhow == 11 || r.INhow == 15) {
    if (fwd == 0 || fwd == 12) fwd = 13;
    else if (fwd == 4) fwd = 2;
    if (rev == 1 || rev == 10) rev = 11;
    else if (rev == 5) rev = 3;
  }
  forward.INhow = static_cast<unsigned char>(fwd);
  // Files and ranges come from forward, but the how code is worked out separately, so it has to be
  // set after SetReverse.
  reverse.SetReverse(forward);
  reverse.INhow = static_cast<unsigned char>(rev);
  return true;
}

// Does nothing when the resolve targets another file than the working row. A type that can be
// merged only sets a flag and leaves the opened type alone; otherwise the opened type is replaced
// and no flag is set. Callers that need to know must compare the type before and after.
void DmIntegExtraResolves(DmrResolve& res, DmrWorking& w, const DmrRev& source) {
  if (res.RStfile.SCompare(w.WOcfile)) return;
  if (qxtunable.Get(TUN_DM_RESOLVE_ATTRIB) && w.WOtraitlot != source.REtraitlot)
    res.RSstate |= 1024;
  if (w.WOtype != source.REtype) {
    if (DmtFileTypesCompatible(&w.WOctype, &source.REtype))
      res.RSstate |= 4;
    else
      w.WOtype = source.REtype;
  }
}

const DbRecord* DmIntegBranchLayout() {
  // Built on first use and kept for the life of the process. The fields must follow the order of
  // DmpBranchOut, because rows of this layout are read through that struct.
  static const DbRecord* layout = [] {
    DbRecord* l = new DbRecord;
    l->AddRec(*DmtTableList()[kDmtTabResolve].schema);
    l->AddRec(*DmtTableList()[kDmtTabRev].schema);
    l->AddField(nullptr, DmvTypeRev::Instance());
    l->AddField(nullptr, DmvTypeAction::Instance());
    l->CheckSize(static_cast<int>(sizeof(DmpBranchOut)), "DmpBranchOut");
    return l;
  }();
  return layout;
}

bool DmIntegTrace(int level) { return qxdebug.Level(DT_DMC) >= level; }

// --- DmIntegHistory ---

DmIntegHistory::DmIntegHistory(DbPipe* in, DbPipe* integedPipe, DbPipe* resolvePipe,
                               int changeLimit)
    : DbPipeThru(in),
      probes{nullptr, nullptr, nullptr},
      share(nullptr),
      changeLimit(changeLimit),
      pairState(0),
      pairSkip(0),
      pairPositioned(0),
      hasIntegs(integedPipe != nullptr),
      hasResolves(resolvePipe != nullptr),
      layoutKind(0) {
  layout = in->layout;
  reason = &MsgDm::ExINTEGED;
  changeProbe.INchange = changeLimit;
  if (integedPipe) {
    share = new DbPipeShare(integedPipe);
    probes[IntegedTarget] = new DbPipeProbe(integedPipe->layout, integedPipe, "INtfile");
    // The pair reads the shared cursor itself (Probe, NextPair).
    probes[IntegedPair] = share;
    pairMatch.SetOrder(*integedPipe->layout, *integedPipe->layout, "INtfile,INffile");
    probes[IntegedTarget]->layout->CheckSize(static_cast<int>(sizeof(DmrInteged)), "IntegCredit");
    // The restriction covers target reads only. Pair reads go straight to the share, so NextPair
    // tests the change limit itself.
    if (changeLimit)
      probes[IntegedTarget] =
          new DbPipeRestrict(probes[IntegedTarget], CRec(&changeProbe), "INchange=l");
  }
  if (resolvePipe) {
    probes[Resolves] = new DbPipeProbe(resolvePipe->layout, resolvePipe, "RStfile");
    probes[Resolves]->layout->CheckSize(static_cast<int>(sizeof(DmrResolve)), "DmrResolve");
  }
  if (integedPipe && resolvePipe) {
    layoutKind = 2;
    layout->CheckSize(static_cast<int>(sizeof(DmpIntegDebit)), "DmpIntegDebit");
  } else if (integedPipe) {
    layoutKind = 1;
    layout->CheckSize(static_cast<int>(sizeof(DmpBranchOut)), "DmpBranchOut");
  } else {
    layout->CheckSize(static_cast<int>(sizeof(DmrResolve)), "DmrResolve");
  }
}

DmIntegHistory::~DmIntegHistory() {
  // The pair's probe goes first: its share reads the target probe's table.
  delete probes[IntegedPair];
  delete probes[IntegedTarget];
  delete probes[Resolves];
}

int DmIntegHistory::PreFill(Error* e) {
  int n = input->PreFill(e);
  if (probes[Resolves]) n += probes[Resolves]->PreFill(e);
  return n > 1;
}

bool DmIntegHistory::Has(int kind) const { return probes[kind] != nullptr; }

void DmIntegHistory::Probe(int kind, const StrPtr& tfile, const StrPtr& ffile) {
  if (kind == Resolves) {
    resolveProbe.RStfile = tfile;
    resolveProbe.RSffile = ffile;
    probes[kind]->Probe(CRec(&resolveProbe));
    return;
  }
  integProbe.INtfile = tfile;
  integProbe.INffile = ffile;
  if (kind != IntegedPair) {
    // The target's probe moves the cursor the pair's scan reads.
    pairState = 0;
    probes[kind]->Probe(CRec(&integProbe));
    return;
  }
  // A larger key than the last one lets the scan carry on from where it is. The comparison needs
  // the old pairKey, so it comes before the assignment. A scan already at its end stays there,
  // since no later key can have rows.
  const bool onward = pairState && pairMatch.Compare(CRec(&pairKey), CRec(&integProbe)) < 0;
  pairKey.INtfile = tfile;
  pairKey.INffile = ffile;
  if (onward) {
    pairSkip = kPairSkip;
    pairPositioned = 0;
    return;
  }
  share->Position(CRec(&pairKey));
  pairState = 2;
  pairPositioned = 1;
}

int DmIntegHistory::NextPair(DmrInteged& out, Error* e) {
  for (;;) {
    if (pairState == 2) pairState = share->Fetch(Rec(&ahead), e) ? 1 : 3;
    if (e->Test()) pairState = 0;
    if (pairState != 1) return 0;
    const int c = pairMatch.Compare(CRec(&pairKey), CRec(&ahead));
    // The row read lies beyond this pair. State 1 keeps it in ahead, and the next pair may be the
    // one it belongs to.
    if (c < 0) return 0;
    pairState = 2;
    if (c > 0) {
      // Rows of pairs not asked for: a few are read past, more are jumped.
      if (!pairPositioned && pairSkip-- <= 0) {
        share->Position(CRec(&pairKey));
        pairPositioned = 1;
      }
      continue;
    }
    if (changeLimit && ahead.INchange > changeLimit) continue;
    out = ahead;
    return 1;
  }
}

int DmIntegHistory::Next(int kind, DmrInteged& out, Error* e) {
  if (kind == IntegedPair) return NextPair(out, e);
  if (kind != Resolves) return probes[kind]->Fetch(Rec(&out), e);
  if (!probes[kind]->Fetch(Rec(&resolveRow), e)) return 0;
  const DmrResolve& r = resolveRow;
  out.INtfile = r.RStfile;
  out.INffile = r.RSffile;
  out.INsfrev = r.RSsfrev;
  out.INefrev = r.RSefrev;
  out.INstrev = r.RSstrev;
  out.INetrev = r.RSetrev;
  out.INhow = r.RShow;
  out.INchange = 0;
  return 1;
}

// DmpIntegDebit starts with a DmpBranchOut, which starts with a DmrResolve, so Res, Branch and
// Debit can all view the same row pointer.
DmpBranchOut* DmIntegHistory::Branch(char* row) const {
  return layoutKind ? reinterpret_cast<DmpBranchOut*>(row) : nullptr;
}

DmpIntegDebit* DmIntegHistory::Debit(char* row) const {
  return layoutKind == 2 ? reinterpret_cast<DmpIntegDebit*>(row) : nullptr;
}

void DmIntegHistory::FoundPending() { reason = &MsgDm::ExINTEGPEND; }
