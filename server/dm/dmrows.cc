/*
 * Copies fields between related row types, tells whether a row about to be written differs from
 * the stored one, and works out the how codes of pending resolves. Nothing here opens a table:
 * callers hand in rows in memory and act on the result. The comparisons rest on two local helpers,
 * one that follows the server's case handling and one plain inequality, chosen column by column.
 * The how-code functions change their first argument in place, so the code passed in is both the
 * old state and the result.
 */
#include "server/dm/dmrows.h"

#include <cstring>

#include "support/error.h"
#include "support/msgdm.h"

namespace {

// The server's case-handling compare; nonzero when the texts differ.
int CaseDiffers(const StrPtr& a, const StrPtr& b) { return a.SCompare(b) != 0; }
int TextDiffers(const StrPtr& a, const StrPtr& b) { return a != b; }

// GetRoot returns a reference, so its answer for a number without a root must be an object that
// outlives the call.
const StrRef kNoRoot("");

}  // namespace

// The revision is taken from WOhrev, not WOwrev. All five fields are overwritten, so a reused
// summary keeps nothing old.
void DmtFileRev::SetFromWorking(const DmrWorking& w) {
  depotFile = w.WOdfile;
  rev = w.WOhrev;
  type = w.WOtype;
  action = w.WOaction;
  change = w.WOchange;
}

void DmtFileRev::SetTypeRevFile(DmtTypeRevFile& t, const DmtFileRev& s) {
  t.type = s.type;
  t.rev = s.rev;
  t.depotFile = s.depotFile;
}

// The summary's type is dropped, since this row has no column for it.
void DmrRevCx::SetFromFileRev(const DmtFileRev& s) {
  RXchange = s.change;
  RXdfile = s.depotFile;
  RXrev = s.rev;
  RXaction = s.action;
}

void DmrLocks::SetFromWorking(const DmrWorking& w) {
  LOdfile = w.WOdfile;
  LOclient = w.WOclient;
  LOuser = w.WOuser;
  LOaction = w.WOaction;
  LOislocked = w.WOislocked;
  LOchange = w.WOchange;
}

// The argument must be another row: fields are overwritten while their counterparts are still to
// be read. A source range 2 to 5 and target range 7 to 8 become source 7 to 8 and target 2 to 5.
void DmrInteged::SetReverse(const DmrInteged& s) {
  INtfile = s.INffile;
  INffile = s.INtfile;
  INsfrev = s.INstrev;
  INefrev = s.INetrev;
  INstrev = s.INsfrev;
  INetrev = s.INefrev;
  INhow = s.INhow;
  INchange = s.INchange;
}

// The source comes first here, though the row's own key starts with the target. RShow must be set
// to DmtHowNone explicitly, because 0 is DmtHowMergeFrom and would read as a finished merge.
void DmrResolve::Init(const StrPtr& source, const StrPtr& target) {
  RStfile = target;
  RSffile = source;
  RSsfrev = RSefrev = RSstrev = RSetrev = 0;
  RShow = DmtHowNone;
  RSstate = 0;
  RSbfile.Clear();
  RSbfile.Terminate();
  RSbrev = 0;
}

void DmrUser::ClearAuth() {
  USpassword = "";
  USticket = "";
  UStype = 0;
}

// Resets the same six columns that CopyStatus copies and that SpecDiffers ignores; a new status
// column belongs in both lists.
void DmrStream::ClearStatus() {
  STchange = STcopychg = STmergechg = SThighchg = SThash = STstatus = 0;
}

void DmrStream::CopyStatus(const DmrStream& s) {
  STchange = s.STchange;
  STcopychg = s.STcopychg;
  STmergechg = s.STmergechg;
  SThighchg = s.SThighchg;
  SThash = s.SThash;
  STstatus = s.STstatus;
}

void DmtResolveStateFromFlag(int& state, int resolved) { state = resolved ? 2 : 1; }

// Client roots.

StrBuf* DmrDomain::Root(int n) {
  // The roots are separate columns of the row, so a switch maps the number. The pointer leads into
  // this row and is valid only while the row lives.
  switch (n) {
    case 0: return &DOmount;
    case 1: return &DOmount2;
    case 2: return &DOmount3;
  }
  return nullptr;
}

// The cast only lets the const form share Root's mapping; nothing is written through it. A number
// without a root yields kNoRoot, never a null.
const StrPtr& DmrDomain::GetRoot(int n) const {
  StrBuf* r = const_cast<DmrDomain*>(this)->Root(n);
  return r ? *r : static_cast<const StrPtr&>(kNoRoot);
}

void DmrDomain::ClearRoots() {
  // Root's result is used unchecked, which holds while it has a case for each number below
  // kDmrRoots. Raising that constant without adding a case would dereference null here.
  for (int i = 0; i < kDmrRoots; ++i) *Root(i) = "";
}

void DmrDomain::SetRoot(int n, const StrPtr& text, Error* e) {
  StrBuf* r = Root(n);
  if (!r) {
    e->Set(MsgDm::TooManyRoots);
    return;
  }
  *r = text;
}

// Roots are compared by position, so the same paths in another order count as different.
int DmrDomain::RootsDiffer(const DmrDomain& b) const {
  for (int i = 0; i < kDmrRoots; ++i)
    if (GetRoot(i) != b.GetRoot(i)) return 1;
  return 0;
}

const StrPtr& DmrDomain::GetRoot(const StrBuf* roots, int n) {
  // The array forms check both ends of the range, and the array must hold kDmrRoots buffers.
  if (n < 0 || n >= kDmrRoots) return kNoRoot;
  return roots[n];
}

void DmrDomain::ClearRoots(StrBuf* roots) {
  for (int i = 0; i < kDmrRoots; ++i) roots[i] = "";
}

void DmrDomain::SetRoot(StrBuf* roots, int n, const StrPtr& text, Error* e) {
  if (n < 0 || n >= kDmrRoots) {
    e->Set(MsgDm::TooManyRoots);
    return;
  }
  roots[n] = text;
}

int DmrDomain::RootsDiffer(const StrBuf* a, const StrBuf* b) {
  for (int i = 0; i < kDmrRoots; ++i)
    if (a[i] != b[i]) return 1;
  return 0;
}

// Row comparisons: nonzero when the row about to be written would change
// the stored one.

int DmrDepot::Differs(const DmrDepot& n) const {
  return DPtype != n.DPtype || TextDiffers(DPextra, n.DPextra) || TextDiffers(DPmap, n.DPmap);
}

int DmrUser::Differs(const DmrUser& n) const {
  // The masked form stands for "unchanged" when a user form is read back.
  bool samePassword = n.USpassword == "******" || !TextDiffers(USpassword, n.USpassword);
  // The masked form is looked for only in n, so the stored row must be the one the method is
  // called on. Ticket, strength and the date columns are not compared.
  return TextDiffers(USemail, n.USemail) || TextDiffers(USfullname, n.USfullname) ||
         TextDiffers(USjobview, n.USjobview) || !samePassword || UStype != n.UStype;
}

int DmrJob::Differs(const DmrJob& n) const {
  return CaseDiffers(JOuser, n.JOuser) || JOstatus != n.JOstatus;
}

// A change in DOupdate or DOaccess alone is not reported.
int DmrDomain::Differs(const DmrDomain& n) const {
  return TextDiffers(DOextra, n.DOextra) || RootsDiffer(n) || TextDiffers(DOowner, n.DOowner) ||
         DOoptions != n.DOoptions || TextDiffers(DOdesc, n.DOdesc) ||
         CaseDiffers(DOstream, n.DOstream) || CaseDiffers(DOserverid, n.DOserverid) ||
         DOpartition != n.DOpartition;
}

int DmrStream::SpecDiffers(const DmrStream& n) const {
  return CaseDiffers(STparent, n.STparent) || TextDiffers(STtitle, n.STtitle) ||
         STtype != n.STtype;
}

// The sequence number is left out here and in the template, view, review and protection
// comparisons below, so rows that differ only in it compare equal.
int DmrTrigger::Differs(const DmrTrigger& n) const {
  return CaseDiffers(TRname, n.TRname) || TRtrigger != n.TRtrigger ||
         TextDiffers(TRaction, n.TRaction) || TRmapflag != n.TRmapflag ||
         CaseDiffers(TRdfile, n.TRdfile);
}

int DmrServer::Differs(const DmrServer& n) const {
  return CaseDiffers(SVid, n.SVid) || TextDiffers(SVname, n.SVname) ||
         TextDiffers(SVaddress, n.SVaddress) || TextDiffers(SVdesc, n.SVdesc) ||
         SVservices != n.SVservices || SVtype != n.SVtype;
}

int DmrTemplate::Differs(const DmrTemplate& n) const {
  return CaseDiffers(TVparent, n.TVparent) || TVtype != n.TVtype || TVpath != n.TVpath ||
         TextDiffers(TVdfile, n.TVdfile) || TextDiffers(TVvfile, n.TVvfile);
}

int DmrView::Differs(const DmrView& n) const {
  return VImapflag != n.VImapflag || TextDiffers(VIdfile, n.VIdfile) ||
         TextDiffers(VIvfile, n.VIvfile);
}

int DmrReview::Differs(const DmrReview& n) const {
  return TextDiffers(RVdfile, n.RVdfile) || RVmapflag != n.RVmapflag || RVtype != n.RVtype;
}

int DmrProtect::Differs(const DmrProtect& n) const {
  return PRgroup != n.PRgroup || CaseDiffers(PRhost, n.PRhost) || TextDiffers(PRuser, n.PRuser) ||
         PRperm != n.PRperm || PRmapflag != n.PRmapflag || TextDiffers(PRdfile, n.PRdfile);
}

// Content tests.

int DmrRev::SameContent(const DmrRev& a, const DmrRev& b) {
  bool da = DmtIsDeleting(a.REaction), db = DmtIsDeleting(b.REaction);
  if (da != db) return 0;
  if (da) return 1;
  if (a.REtype != b.REtype || a.REtraitlot != b.REtraitlot) return 0;
  // An equal digest is enough; otherwise two revisions still match when they name the same archive
  // file and archive revision.
  if (!std::memcmp(a.REdigest, b.REdigest, kDmtDigestSize)) return 1;
  return !CaseDiffers(a.REafile, b.REafile) && !CaseDiffers(a.REarev, b.REarev);
}

int DmtRevMatchesWorking(const DmrRev& r, const DmrWorking& w) {
  bool dr = DmtIsDeleting(r.REaction), dw = DmtIsDeleting(w.WOaction);
  if (dr != dw) return 0;
  if (!std::memcmp(r.REdigest, w.WOdigest, kDmtDigestSize) && r.REtype == w.WOtype) return 1;
  // Two deleting rows match whatever their digests and types, while rows with content must have
  // passed the test above.
  return dr ? 1 : 0;
}

int DmrWorking::IsMovePair(const DmrWorking& a, const DmrWorking& b) {
  bool kinds = (a.WOaction == DmtActMoveDelete && b.WOaction == DmtActMoveAdd) ||
               (a.WOaction == DmtActMoveAdd && b.WOaction == DmtActMoveDelete);
  // Each row must name the other's depot file as its move partner, so two unrelated moves are not
  // paired.
  return kinds && !CaseDiffers(a.WOdfile, b.WOmfile) && !CaseDiffers(b.WOdfile, a.WOmfile);
}

// How codes of pending resolves.

void DmtCombineHow(unsigned char& how, const unsigned char& next) {
  // The outcome depends on the order of calls. An ignored code changes nothing, a merge gives way
  // to an earlier edit, and any other code replaces what was there: 12 then 0 stays 12, 4 then 0
  // becomes 0, but 0 then 4 becomes 4.
  if (next == DmtHowIgnored) return;
  if (next == DmtHowMergeFrom) {
    if (how != DmtHowEditFrom) how = DmtHowMergeFrom;
    return;
  }
  how = next;
}

bool DmtReconcileHow(unsigned char& how, const unsigned char& other) {
  // Copy on one side and ignore on the other means neither side won outright, so 4 with 6 gives 0.
  // False also covers a code that is already a merge.
  bool merge = (other == DmtHowCopyFrom && how == DmtHowIgnored) ||
               (other == DmtHowIgnored && how == DmtHowCopyFrom) ||
               (other == DmtHowMergeFrom && (how == DmtHowCopyFrom || how == DmtHowIgnored));
  if (merge) how = DmtHowMergeFrom;
  return merge;
}

bool DmtAdjustResolveHow(unsigned char& how, const unsigned char& result, const char* answer) {
  if (how == DmtHowMoveFrom) return false;
  unsigned char was = how;
  unsigned char r = result;
  if (r == DmtHowCopyFrom) {
    if (!answer || !std::strcmp(answer, "yes")) {
      how = DmtHowIgnored;
      return how != was;
    }
    if (std::strcmp(answer, "theirs")) return false;
    // An answer of "theirs" carries on as a merge: how 4 with result 4 becomes 0 and the return is
    // true. Any other word was refused above with how untouched.
    r = DmtHowMergeFrom;
  }
  if (r == DmtHowMergeFrom) {
    if (how == DmtHowBranchFrom)
      how = DmtHowMergeAndEdit;
    else if (how == DmtHowCopyFrom)
      how = DmtHowMergeFrom;
  } else if (r == DmtHowEditFrom) {
    if (how == DmtHowBranchFrom)
      how = DmtHowMergeAndEdit;
    else if (how != DmtHowIgnored)
      how = DmtHowEditFrom;
  }
  // A result of DmtHowIgnored matches neither branch, so it leaves how alone and returns false.
  return how != was;
}
