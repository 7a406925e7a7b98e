/*
 * Converts rows between the current layout and older versions of their tables. An Up function
 * fills columns the old version lacks or recodes changed ones, then calls the step of a newer
 * version, so the row passes through the later changes in order. Down functions recode values for
 * an older version. Both work on the row in its current layout, while scratch holds columns that
 * exist only in the old one. Install ties the functions to table versions, and
 * DmtInstallConverters must run before such rows are converted.
 */
#include "server/dm/dmrowconvert.h"

#include <cstring>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "support/error.h"
#include "support/strbuf.h"

namespace {

// +x, +w, +m and bit 22: the modifiers that live in the high half.
constexpr unsigned kHighModifiers = kFtExec | kFtWritable | kFtModTime | kFtFlag22;
// Storage, keywords, +l and +S: the low byte, the same in both layouts.
constexpr unsigned kLowByte = kFtStorageMask | kFtKeywordMask | kFtExclusive | kFtLimited;
// The widening and narrowing below depend on these values: the high modifiers sit in bits 16 to
// 23, which the narrow word keeps in bits 8 to 15, and the low byte is carried across unchanged.
static_assert(kHighModifiers == 0x720000 && kLowByte == 0xFF, "file-type word layout");
// Full storage with +k in very old words: a storage code of its own now.
constexpr unsigned kOldKeyedFullMask = 0x2F;
constexpr unsigned kOldKeyedFull = 0x21;

// The timeout of group rows that predate it.
constexpr int kDefaultTimeout = 43200;

template <class Row>
Row& R(char* p) {
  return *reinterpret_cast<Row*>(p);
}

// Bits outside the mask survive: 0x21 becomes 0x04 and 0x31 becomes 0x14. Other words come back
// untouched.
int FixOldKeyedFull(int w) {
  unsigned u = static_cast<unsigned>(w);
  if ((u & kOldKeyedFullMask) == kOldKeyedFull) u = (u & ~0x25u) | 4u;
  return static_cast<int>(u);
}

// Offsets of the old-only columns the converters read or fill.
int countersIval = -1;  // COival of db.counters version 0
int resolveRes = -1;    // RSres of db.resolve version 0

int& At(char* scratch, int offset) { return *reinterpret_cast<int*>(scratch + offset); }

// db.bodtext
void BodTextUp0(char* n, char*) { R<DmrBodText>(n).BTbulk = 0; }

// db.change, db.changex
void ChangeUp0(char* n, char*) { R<DmrChange>(n).CHroot = ""; }
// Only 0, 1 and 2 go down, and bit 0 wins: 3 becomes 1, 6 becomes 2 and 4 becomes 0.
void ChangeDown(char* n, char*) {
  unsigned char& s = R<DmrChange>(n).CHstatus;
  s = (s & 1) ? 1 : (s & 2);
}

// db.counters, db.nameval
void CountersUp0(char* n, char* scratch) {
  DmrCounters& c = R<DmrCounters>(n);
  c.COvalue.Clear();
  c.COvalue << At(scratch, countersIval);
}
void CountersDown0(char* n, char* scratch) {
  At(scratch, countersIval) = R<DmrCounters>(n).COvalue.Atoi();
}
// Servers below level 20 know no upgrade step past 9.
void CountersDown0Old(char* n, char* scratch) {
  CountersDown0(n, scratch);
  int& v = At(scratch, countersIval);
  // An upgrade counter of 12 goes down as 9; other counters keep their number.
  if (R<DmrCounters>(n).COname == "upgrade" && v > 9) v = 9;
}

// db.depot
void DepotUp0(char* n, char*) {
  StrBuf& extra = R<DmrDepot>(n).DPextra;
  if (extra == "subdir") extra = "";
}

// db.domain
void DomainUp5(char* n, char*) {
  DmrDomain& d = R<DmrDomain>(n);
  d.DOserverid = "";
  d.DOpartition = 0;
}
void DomainUp4(char* n, char* s) {
  DmrDomain& d = R<DmrDomain>(n);
  d.DOstream = "";
  if (d.DOtype == 'd') d.DOoptions = 0;
  DomainUp5(n, s);
}
void DomainUp3(char* n, char* s) { DomainUp4(n, s); }
void DomainUp2(char* n, char* s) {
  DmrDomain& d = R<DmrDomain>(n);
  d.DOmount2 = "";
  d.DOmount3 = "";
  DomainUp4(n, s);
}
void DomainUp0(char* n, char* s) {
  R<DmrDomain>(n).DOaccess = 0;
  DomainUp2(n, s);
}

// db.fix, db.fixrev
void FixUp0(char* n, char*) { DmtSetSpecialWord(R<DmrFix>(n).FXstatus, 0); }

// db.group: GRtype was a code (0 user, 1 subgroup, 2 owner) before it
// became the bit set (1 user, 2 subgroup, 4 owner).
void GroupUp7(char* n, char*) {
  Error ignored;
  DmtScanGroupLimit(R<DmrGroup>(n).GRpasstimeout, StrRef("unset"), &ignored);
}
// Recodes 0 to 1 and 1 to 2. An old owner, 2, becomes 5, user and owner together, because the
// single code could not say both.
void GroupUp6(char* n, char* s) {
  int& t = R<DmrGroup>(n).GRtype;
  t = t == 0 ? 1 : t == 1 ? 2 : 5;
  GroupUp7(n, s);
}
void GroupUp4(char* n, char* s) {
  R<DmrGroup>(n).GRmaxl = 0;
  GroupUp6(n, s);
}
void GroupUp3(char* n, char* s) {
  R<DmrGroup>(n).GRtimeout = kDefaultTimeout;
  GroupUp4(n, s);
}
void GroupUp2(char* n, char* s) {
  R<DmrGroup>(n).GRmaxs = 0;
  GroupUp3(n, s);
}
void GroupUp1(char* n, char* s) {
  R<DmrGroup>(n).GRtype = 1;
  GroupUp2(n, s);
}
void GroupUp0(char* n, char* s) {
  R<DmrGroup>(n).GRmaxr = 0;
  GroupUp1(n, s);
}
// One code has to stand for the set, so subgroup wins over owner and owner over user: 5 goes down
// as 2. An owner-only 4 also goes down as 2, and GroupUp6 would bring it back as 5.
void GroupDown(char* n, char*) {
  int& t = R<DmrGroup>(n).GRtype;
  t = (t & 2) ? 1 : (t & 4) ? 2 : 0;
}

// db.have, db.have.rp
void HaveUp1(char* n, char*) {
  int& t = R<DmrHave>(n).HAtype;
  t = DmtWidenFileType(t);
}
void HaveUp0(char* n, char* s) {
  R<DmrHave>(n).HAtype = kFtUnset;
  HaveUp1(n, s);
}
void HaveDown(char* n, char*) {
  int& t = R<DmrHave>(n).HAtype;
  t = DmtNarrowFileType(t);
}

// db.locks
void LocksUp1(char* n, char*) { R<DmrLocks>(n).LOchange = 0; }
void LocksUp0(char* n, char* s) {
  R<DmrLocks>(n).LOaction = DmtActEdit;
  LocksUp1(n, s);
}

// db.monitor
void MonitorUp0(char* n, char*) {
  DmrMonitor& m = R<DmrMonitor>(n);
  m.MOclient = "";
  m.MOhost = "";
  m.MOApp = "";
}

// db.protect
void ProtectUp3(char* n, char*) { DmtEscapePositionals(R<DmrProtect>(n).PRdfile); }
// Bit 0x40 now implies 0x80, so 0x7F becomes 0xFF.
void ProtectUp2(char* n, char* s) {
  unsigned char& p = R<DmrProtect>(n).PRperm;
  if (p & 0x40) p |= 0x80;
  ProtectUp3(n, s);
}
// The old byte is a level, not a bit set, so it must be translated before ProtectUp2 tests bits in
// it.
void ProtectUp1(char* n, char* s) {
  unsigned char& p = R<DmrProtect>(n).PRperm;
  p = static_cast<unsigned char>(DmtPermFromLevel(p));
  ProtectUp2(n, s);
}
void ProtectUp0(char* n, char* s) {
  R<DmrProtect>(n).PRgroup = 0;
  ProtectUp1(n, s);
}

// db.resolve, db.resolvex
void ResolveUp0(char* n, char* scratch) {
  R<DmrResolve>(n).RSstate = At(scratch, resolveRes) ? 2 : 1;
}
// RShow decides first, and RSstate counts only for the remaining values. The codes 1 to 4 all come
// back through ResolveUp0 as state 2, so the distinction between them is lost in RSstate.
void ResolveDown0(char* n, char* scratch) {
  const DmrResolve& r = R<DmrResolve>(n);
  int res;
  if (r.RShow == 2 || r.RShow == 13)
    res = 2;
  else if (r.RShow == 8)
    res = 3;
  else if (r.RShow == 14)
    res = 4;
  else
    res = (r.RSstate & 2) ? 1 : 0;
  At(scratch, resolveRes) = res;
}

// db.rev and its companion indexes
void RevUp6(char* n, char*) {
  DmrRev& r = R<DmrRev>(n);
  StrBuf rcs("1.");
  rcs << r.RErev;
  r.REalazy = (r.REafile.SCompare(r.REdfile) || r.REarev.SCompare(rcs)) ? 1 : 0;
}
void RevUp5(char* n, char* s) {
  DmrRev& r = R<DmrRev>(n);
  r.REtype = DmtWidenFileType(r.REtype);
  r.REatype = DmtWidenFileType(r.REatype);
  RevUp6(n, s);
}
// No real size is -1, whereas 0 would pass for an empty file.
void RevUp4(char* n, char* s) {
  R<DmrRev>(n).REsize = -1;
  RevUp5(n, s);
}
void RevUp3(char* n, char* s) {
  R<DmrRev>(n).REtraitlot = 0;
  RevUp4(n, s);
}
void RevUp1(char* n, char* s) {
  DmrRev& r = R<DmrRev>(n);
  r.REmodtime = r.REdate;
  r.REtype = FixOldKeyedFull(r.REtype);
  r.REatype = FixOldKeyedFull(r.REatype);
  RevUp3(n, s);
}
void RevUp0(char* n, char* s) {
  std::memset(R<DmrRev>(n).REdigest, 0, kDmtDigestSize);
  RevUp1(n, s);
}
void RevDown8(char* n, char*) {
  unsigned char& a = R<DmrRev>(n).REaction;
  if (a == DmtActArchive) a = DmtActPurge;
}
// Down steps run newest first, so archive has already become purge here. The move actions lose
// their link to a move, and no Up step restores it.
void RevDown7(char* n, char* s) {
  RevDown8(n, s);
  unsigned char& a = R<DmrRev>(n).REaction;
  if (a == DmtActMoveDelete)
    a = DmtActDelete;
  else if (a == DmtActMoveAdd)
    a = DmtActAdd;
}
void RevDown5(char* n, char* s) {
  RevDown7(n, s);
  DmrRev& r = R<DmrRev>(n);
  r.REtype = DmtNarrowFileType(r.REtype);
  r.REatype = DmtNarrowFileType(r.REatype);
}

// db.stream
void StreamUp0(char* n, char*) { R<DmrStream>(n).ClearStatus(); }

// db.trigger
void TriggerUp1(char* n, char*) { DmtEscapePositionals(R<DmrTrigger>(n).TRdfile); }
void TriggerUp0(char* n, char* s) {
  R<DmrTrigger>(n).TRtrigger = 0;
  TriggerUp1(n, s);
}

// db.review
void ReviewUp0(char* n, char*) { DmtEscapePositionals(R<DmrReview>(n).RVdfile); }

// db.user, db.user.rp
void UserUp3(char* n, char*) {
  DmrUser& u = R<DmrUser>(n);
  u.UStype = 0;
  u.USpassdate = 0;
}
void UserUp2(char* n, char* s) {
  DmrUser& u = R<DmrUser>(n);
  u.USstrength = 0;
  u.USticket = "";
  u.USenddate = 0;
  UserUp3(n, s);
}
void UserUp0(char* n, char* s) {
  R<DmrUser>(n).USjobview = "";
  UserUp2(n, s);
}

// db.view, db.view.rp
void ViewUp0(char* n, char*) {
  DmrView& v = R<DmrView>(n);
  DmtEscapePositionals(v.VIvfile);
  DmtEscapePositionals(v.VIdfile);
}

// db.working, db.workingx
void WorkingUp8(char* n, char*) { R<DmrWorking>(n).WOmfile = ""; }
// WorkingUp5 has widened WOtype by the time an older row gets here, so the copy in WOctype is
// already in the wide layout.
void WorkingUp7(char* n, char* s) {
  DmrWorking& w = R<DmrWorking>(n);
  w.WOctype = w.WOtype;
  WorkingUp8(n, s);
}
void WorkingUp6(char* n, char* s) {
  R<DmrWorking>(n).WOtampered = 0;
  WorkingUp7(n, s);
}
void WorkingUp5(char* n, char* s) {
  DmrWorking& w = R<DmrWorking>(n);
  w.WOtype = DmtWidenFileType(w.WOtype);
  WorkingUp6(n, s);
}
void WorkingUp4(char* n, char* s) {
  R<DmrWorking>(n).WOsize = -1;
  WorkingUp5(n, s);
}
void WorkingUp3(char* n, char* s) {
  R<DmrWorking>(n).WOtraitlot = 0;
  WorkingUp4(n, s);
}
void WorkingUp2(char* n, char* s) {
  std::memset(R<DmrWorking>(n).WOdigest, 0, kDmtDigestSize);
  WorkingUp3(n, s);
}
// WOvirtual must be worked out before WOhrev is reset. A branch with WOhrev 1 becomes virtual and
// then gets WOhrev 0; a plain add with 1 also drops to 0 but is not virtual. An add at 3 and an
// edit at 1 keep their WOhrev.
void WorkingUp1(char* n, char* s) {
  DmrWorking& w = R<DmrWorking>(n);
  int a = w.WOaction;
  w.WOvirtual = (w.WOhrev && (a == DmtActBranch || a == DmtActImport)) ? 1 : 0;
  bool added = a == DmtActAdd || a == DmtActBranch || a == DmtActImport || a == DmtActMoveAdd;
  if (added && w.WOhrev == 1) w.WOhrev = 0;
  WorkingUp2(n, s);
}
void WorkingUp0(char* n, char* s) {
  DmrWorking& w = R<DmrWorking>(n);
  w.WOtype = FixOldKeyedFull(w.WOtype);
  WorkingUp1(n, s);
}
void WorkingDown5(char* n, char*) {
  DmrWorking& w = R<DmrWorking>(n);
  w.WOtype = DmtNarrowFileType(w.WOtype);
}

// Searches only the schemas behind the current one. One version number can occur at several
// levels, as db.counters 0 does, so a negative level takes the first match. Null means an unknown
// table or version.
DbSchema* OlderVersion(const char* table, int version, int level) {
  int i = DbTableIndex(table);
  if (i < 0) return nullptr;
  for (DbSchema* s = DmtTableList()[i].schema->Older(); s; s = s->Older())
    if (s->Version() == version && (level < 0 || s->Level() == level)) return s;
  return nullptr;
}

// Attaches to the version (of any level when level is -1).
void Attach(const char* table, int version, DbConvert up, DbConvert down, int level = -1) {
  DbSchema* s = OlderVersion(table, version, level);
  // A version that is not in the chain is skipped silently.
  if (s) DbSetConverters(table, version, s->Level(), up, down);
}

// Gives -1 when the version or column is not found; Install then attaches no converters for it,
// since At would point before the scratch buffer.
int ScratchOffset(const char* table, int version, int level, const char* column) {
  DbSchema* s = OlderVersion(table, version, level);
  DbField* f = s ? s->Field(column) : nullptr;
  return f ? f->offset : -1;
}

// A null converter means that direction has no step here. When a layout gains a version, the last
// Up step must call the new one, or rows of the older versions miss that change.
void Install() {
  Attach("db.bodtext", 0, BodTextUp0, nullptr);

  Attach("db.change", 1, nullptr, ChangeDown);
  Attach("db.change", 0, ChangeUp0, ChangeDown);

  // The offset read at level 20 serves level 0 too, so COival must lie at the same place in both.
  countersIval = ScratchOffset("db.counters", 0, 20, "COival");
  if (countersIval >= 0) {
    Attach("db.counters", 0, CountersUp0, CountersDown0, 20);
    Attach("db.counters", 0, CountersUp0, CountersDown0Old, 0);
  }

  Attach("db.depot", 0, DepotUp0, nullptr);

  Attach("db.domain", 5, DomainUp5, nullptr);
  Attach("db.domain", 4, DomainUp4, nullptr);
  Attach("db.domain", 3, DomainUp3, nullptr);
  Attach("db.domain", 2, DomainUp2, nullptr);
  Attach("db.domain", 1, DomainUp2, nullptr);
  Attach("db.domain", 0, DomainUp0, nullptr);

  Attach("db.fix", 0, FixUp0, nullptr);

  Attach("db.group", 7, GroupUp7, GroupDown);
  Attach("db.group", 6, GroupUp6, GroupDown);
  Attach("db.group", 5, GroupUp6, GroupDown);
  Attach("db.group", 4, GroupUp4, GroupDown);
  Attach("db.group", 3, GroupUp3, GroupDown);
  Attach("db.group", 2, GroupUp2, GroupDown);
  Attach("db.group", 1, GroupUp1, GroupDown);
  Attach("db.group", 0, GroupUp0, GroupDown);

  Attach("db.have", 1, HaveUp1, HaveDown);
  Attach("db.have", 0, HaveUp0, HaveDown);

  Attach("db.locks", 1, LocksUp1, nullptr);
  Attach("db.locks", 0, LocksUp0, nullptr);

  Attach("db.monitor", 0, MonitorUp0, nullptr);

  Attach("db.protect", 3, ProtectUp3, nullptr);
  Attach("db.protect", 2, ProtectUp2, nullptr);
  Attach("db.protect", 1, ProtectUp1, nullptr);
  Attach("db.protect", 0, ProtectUp0, nullptr);

  resolveRes = ScratchOffset("db.resolve", 0, -1, "RSres");
  if (resolveRes >= 0) Attach("db.resolve", 0, ResolveUp0, ResolveDown0);

  Attach("db.rev", 8, nullptr, RevDown8);
  Attach("db.rev", 7, nullptr, RevDown7);
  Attach("db.rev", 6, RevUp6, RevDown7);
  Attach("db.rev", 5, RevUp5, RevDown5);
  Attach("db.rev", 4, RevUp4, RevDown5);
  Attach("db.rev", 3, RevUp3, RevDown5);
  Attach("db.rev", 2, RevUp1, RevDown5);
  Attach("db.rev", 1, RevUp1, RevDown5);
  Attach("db.rev", 0, RevUp0, RevDown5);

  Attach("db.stream", 0, StreamUp0, nullptr);

  Attach("db.trigger", 1, TriggerUp1, nullptr);
  Attach("db.trigger", 0, TriggerUp0, nullptr);

  Attach("db.review", 0, ReviewUp0, nullptr);

  Attach("db.user", 3, UserUp3, nullptr);
  Attach("db.user", 2, UserUp2, nullptr);
  Attach("db.user", 0, UserUp0, nullptr);

  Attach("db.view", 0, ViewUp0, nullptr);

  Attach("db.working", 8, WorkingUp8, nullptr);
  Attach("db.working", 7, WorkingUp7, nullptr);
  Attach("db.working", 6, WorkingUp6, nullptr);
  Attach("db.working", 5, WorkingUp5, WorkingDown5);
  Attach("db.working", 4, WorkingUp4, WorkingDown5);
  Attach("db.working", 3, WorkingUp3, WorkingDown5);
  Attach("db.working", 2, WorkingUp2, WorkingDown5);
  Attach("db.working", 1, WorkingUp1, WorkingDown5);
  Attach("db.working", 0, WorkingUp0, WorkingDown5);
}

}  // namespace

// The local static runs Install once, on the first call, even when several threads arrive
// together; later calls do nothing.
void DmtInstallConverters() {
  static const bool installed = (Install(), true);
  (void)installed;
}

// Moves bits 8 to 15 up to 16 to 23: 0x0204 becomes 0x020004. A word must be widened only once,
// because a second pass would turn 0x020004 into 0x02020004.
int DmtWidenFileType(int w) {
  unsigned u = static_cast<unsigned>(w);
  return static_cast<int>(((u | u << 8) & 0xFFFF0000u) | (u & 0xFFu));
}

// Reverses the widening, so 0x020004 becomes 0x0204; bits 8 to 15 and those above 23 are dropped.
// UTF-16 goes down as unicode with its modifiers kept, and widening does not bring it back.
int DmtNarrowFileType(int w) {
  unsigned u = static_cast<unsigned>(w);
  if ((u & kFtBaseMask) == unsigned(kFtUtf16)) u = (u & (kHighModifiers | kLowByte)) | kFtUnicode;
  return static_cast<int>(((u >> 8) & 0xFF00u) | (u & 0xFFu));
}

// Levels are codes, not a scale: 3 gives 0xFF but 4 only 0x01, so they cannot be compared by size.
// Anything outside 1 to 7 gives no permission bits.
int DmtPermFromLevel(int level) {
  static const int perms[] = {0, 0x07, 0x1F, 0xFF, 0x01, 0x27, 0x0F, 0x03};
  return level >= 1 && level <= 7 ? perms[level] : 0;
}
