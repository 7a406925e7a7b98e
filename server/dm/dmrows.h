// Row types of the data manager: one plain structure per table schema whose
// members are the newest version's columns in catalogue order, so that a
// structure and a table record of that layout are the same bytes and a row
// can be handed to DbTable::Get/Put as (char*)&row. Strings are owned by
// their rows; integers start at 0. Around them: the fill, compare and
// content operations the table operations use. One thread per row.

#ifndef QX_SERVER_DM_DMROWS_H
#define QX_SERVER_DM_DMROWS_H

#include <cstddef>
#include <type_traits>

#include "support/strbuf.h"

class Error;
struct DmrWorking;

// A row as the record bytes DbTable::Get/Put and the pipes take.
inline char* Rec(void* row) { return static_cast<char*>(row); }
inline const char* CRec(const void* row) { return static_cast<const char*>(row); }

// Bytes of a digest column.
constexpr int kDmtDigestSize = 16;
// Client roots a domain and a caller context keep.
constexpr int kDmrRoots = 3;

// Actions stored in revision and opened-file rows.
enum DmtAction {
  DmtActAdd = 0,
  DmtActEdit = 1,
  DmtActDelete = 2,
  DmtActBranch = 3,
  DmtActInteg = 4,
  DmtActImport = 5,
  DmtActPurge = 6,
  DmtActMoveDelete = 7,
  DmtActMoveAdd = 8,
  DmtActArchive = 9,
};

// Delete, purge, move/delete and archive leave no content behind.
inline bool DmtIsDeleting(int action) {
  return action == DmtActDelete || action == DmtActPurge || action == DmtActMoveDelete ||
         action == DmtActArchive;
}

// Integration how codes used by the resolve rules.
enum DmtHow {
  DmtHowMergeFrom = 0,
  DmtHowBranchFrom = 2,
  DmtHowCopyFrom = 4,
  DmtHowIgnored = 6,
  DmtHowEditFrom = 12,
  DmtHowMergeAndEdit = 13,
  DmtHowMoveFrom = 14,
  DmtHowNone = 20,  // a pending resolve with no result yet
};

// A {type, revision, depot file} triple.
struct DmtTypeRevFile {
  int type = 0;
  int rev = 0;
  StrBuf depotFile;
};

// A file-revision summary: the first five columns of a db.rev row, at the
// same places, so a revision row may be read as one (DmtFileRevOf).
struct DmtFileRev {
  StrBuf depotFile;
  int rev = 0;
  int type = 0;
  unsigned char action = 0;
  int change = 0;

  void SetFromWorking(const DmrWorking& w);
  static void SetTypeRevFile(DmtTypeRevFile& triple, const DmtFileRev& s);
};

struct DmrConfig {
  StrBuf CFsname;
  StrBuf CFname;
  StrBuf CFvalue;
};

struct DmrCounters {
  StrBuf COname;
  StrBuf COvalue;
};

struct DmrLogger {
  int LGseq = 0;
  StrBuf LGkey;
  StrBuf LGattr;
};

struct DmrServer {
  StrBuf SVid;
  int SVtype = 0;
  StrBuf SVname;
  StrBuf SVaddress;
  long long SVservices = 0;
  StrBuf SVdesc;

  int Differs(const DmrServer& n) const;
};

struct DmrUser {
  StrBuf USuser;
  StrBuf USemail;
  StrBuf USjobview;
  int USupdate = 0;
  int USaccess = 0;
  StrBuf USfullname;
  StrBuf USpassword;
  int USstrength = 0;
  StrBuf USticket;
  int USenddate = 0;
  int UStype = 0;
  int USpassdate = 0;

  // Drops the secrets of the caller's own row before it is shown or kept.
  void ClearAuth();
  // this: the stored row; n: the row about to be written.
  int Differs(const DmrUser& n) const;
};

struct DmrGroup {
  StrBuf GRuser;
  StrBuf GRgroup;
  int GRtype = 0;
  int GRmaxr = 0;
  int GRmaxs = 0;
  int GRmaxl = 0;
  int GRtimeout = 0;
  int GRpasstimeout = 0;
};

struct DmrDepot {
  StrBuf DPname;
  int DPtype = 0;
  StrBuf DPextra;
  StrBuf DPmap;

  int Differs(const DmrDepot& n) const;
};

struct DmrStream {
  StrBuf STstream;
  StrBuf STparent;
  StrBuf STtitle;
  int STtype = 0;
  int STpreview = 0;
  int STchange = 0;
  int STcopychg = 0;
  int STmergechg = 0;
  int SThighchg = 0;
  int SThash = 0;
  int STstatus = 0;

  void ClearStatus();
  void CopyStatus(const DmrStream& source);
  int SpecDiffers(const DmrStream& n) const;
};

struct DmrDomain {
  StrBuf DOname;
  unsigned char DOtype = 0;
  StrBuf DOextra;
  StrBuf DOmount;
  StrBuf DOmount2;
  StrBuf DOmount3;
  StrBuf DOowner;
  int DOupdate = 0;
  int DOaccess = 0;
  int DOoptions = 0;
  StrBuf DOdesc;
  StrBuf DOstream;
  StrBuf DOserverid;
  int DOpartition = 0;

  // Client roots 0, 1 and 2 are DOmount, DOmount2 and DOmount3; the
  // caller context keeps the same list as an array of kDmrRoots buffers.
  // Root numbers are never negative; one above 2 names no root.
  StrBuf* Root(int n);
  const StrPtr& GetRoot(int n) const;
  int RootLength(int n) const { return GetRoot(n).Length(); }
  void ClearRoots();
  void SetRoot(int n, const StrPtr& text, Error* e);
  int RootsDiffer(const DmrDomain& b) const;
  static const StrPtr& GetRoot(const StrBuf* roots, int n);
  static int RootLength(const StrBuf* roots, int n) { return GetRoot(roots, n).Length(); }
  static void ClearRoots(StrBuf* roots);
  static void SetRoot(StrBuf* roots, int n, const StrPtr& text, Error* e);
  static int RootsDiffer(const StrBuf* a, const StrBuf* b);
  int Differs(const DmrDomain& n) const;
};

struct DmrTemplate {
  StrBuf TVname;
  int TVchange = 0;
  int TVseq = 0;
  StrBuf TVparent;
  int TVtype = 0;
  int TVpath = 0;
  StrBuf TVvfile;
  StrBuf TVdfile;

  int Differs(const DmrTemplate& n) const;
};

struct DmrView {
  StrBuf VIname;
  int VIseq = 0;
  int VImapflag = 0;
  StrBuf VIvfile;
  StrBuf VIdfile;

  int Differs(const DmrView& n) const;
};

struct DmrReview {
  StrBuf RVuser;
  int RVseq = 0;
  int RVmapflag = 0;
  StrBuf RVdfile;
  unsigned char RVtype = 0;

  int Differs(const DmrReview& n) const;
};

struct DmrInteg {
  StrBuf INtfile;
  StrBuf INffile;
  int INsfrev = 0;
  int INefrev = 0;
  int INtrev = 0;
  unsigned char INhow = 0;
  int INcomm = 0;
  int INres = 0;
  int INchange = 0;
};

struct DmrInteged {
  StrBuf INtfile;
  StrBuf INffile;
  int INsfrev = 0;
  int INefrev = 0;
  int INstrev = 0;
  int INetrev = 0;
  unsigned char INhow = 0;
  int INchange = 0;

  // The mirror record: source and target swap; how and change are kept.
  void SetReverse(const DmrInteged& source);
  // start < rev <= end of the target range.
  int CoversTargetRev(int rev) const { return INstrev < rev && rev <= INetrev; }
};

struct DmrResolve {
  StrBuf RStfile;
  StrBuf RSffile;
  int RSsfrev = 0;
  int RSefrev = 0;
  int RSstrev = 0;
  int RSetrev = 0;
  unsigned char RShow = 0;
  int RSstate = 0;
  StrBuf RSbfile;
  int RSbrev = 0;

  // A pending resolve of target from source with no result yet.
  void Init(const StrPtr& source, const StrPtr& target);
};

struct DmrHave {
  StrBuf HAcfile;
  StrBuf HAdfile;
  int HArev = 0;
  int HAtype = 0;
};

struct DmrLabel {
  StrBuf LAname;
  StrBuf LAfile;
  int LArev = 0;
};

struct DmrLocks {
  StrBuf LOdfile;
  StrBuf LOclient;
  StrBuf LOuser;
  unsigned char LOaction = 0;
  int LOislocked = 0;
  int LOchange = 0;

  void SetFromWorking(const DmrWorking& w);
};

struct DmrArchive {
  StrBuf ARafile;
  StrBuf ARarev;
  StrBuf ARdfile;
  int ARrev = 0;
  int ARatype = 0;
};

struct DmrArchmap {
  StrBuf AMafile;
  StrBuf AMdfile;
};

struct DmrRev {
  StrBuf REdfile;
  int RErev = 0;
  int REtype = 0;
  unsigned char REaction = 0;
  int REchange = 0;
  int REdate = 0;
  int REmodtime = 0;
  unsigned char REdigest[kDmtDigestSize] = {};
  long long REsize = 0;
  int REtraitlot = 0;
  int REalazy = 0;
  StrBuf REafile;
  StrBuf REarev;
  int REatype = 0;

  static int SameContent(const DmrRev& a, const DmrRev& b);
};

struct DmrRevCx {
  int RXchange = 0;
  StrBuf RXdfile;
  int RXrev = 0;
  unsigned char RXaction = 0;

  void SetFromFileRev(const DmtFileRev& s);
};

struct DmrWorking {
  StrBuf WOcfile;
  StrBuf WOdfile;
  StrBuf WOclient;
  StrBuf WOuser;
  int WOhrev = 0;
  int WOwrev = 0;
  int WOvirtual = 0;
  int WOtype = 0;
  unsigned char WOaction = 0;
  int WOchange = 0;
  int WOmodtime = 0;
  int WOislocked = 0;
  unsigned char WOdigest[kDmtDigestSize] = {};
  long long WOsize = 0;
  int WOtraitlot = 0;
  int WOtampered = 0;
  int WOctype = 0;
  StrBuf WOmfile;

  static int IsMovePair(const DmrWorking& a, const DmrWorking& b);
};

struct DmrTraits {
  int TTtraitlot = 0;
  StrBuf TTname;
  int TTtype = 0;
  StrBuf TTvalue;
};

struct DmrTrigger {
  int TRseq = 0;
  StrBuf TRname;
  int TRmapflag = 0;
  StrBuf TRdfile;
  int TRtrigger = 0;
  StrBuf TRaction;

  int Differs(const DmrTrigger& n) const;
};

struct DmrChange {
  int CHchange = 0;
  int CHkey = 0;
  StrBuf CHclient;
  StrBuf CHuser;
  int CHdate = 0;
  unsigned char CHstatus = 0;
  StrBuf CHdesc;
  StrBuf CHroot;
};

struct DmrDesc {
  int DEkey = 0;
  StrBuf DEdesc;
};

struct DmrJob {
  StrBuf JOjob;
  StrBuf JOuser;
  int JOdate = 0;
  unsigned char JOstatus = 0;
  StrBuf JOdesc;

  int Differs(const DmrJob& n) const;
};

struct DmrJobDesc {
  StrBuf JDjob;
  StrBuf JDdesc;
};

struct DmrFix {
  StrBuf FXjob;
  int FXchange = 0;
  int FXdate = 0;
  StrBuf FXstatus;
  StrBuf FXclient;
  StrBuf FXuser;
};

struct DmrBodDate {
  StrBuf BDkey;
  int BDattr = 0;
  int BDdate = 0;
};

struct DmrBodText {
  StrBuf BTkey;
  int BTattr = 0;
  int BTbulk = 0;
  StrBuf BTtext;
};

struct DmrIxDate {
  int IDdate = 0;
  int IDattr = 0;
  StrBuf IDvalue;
};

struct DmrIxText {
  StrBuf ITword;
  int ITattr = 0;
  StrBuf ITvalue;
};

struct DmrProtect {
  int PRseq = 0;
  int PRgroup = 0;
  StrBuf PRuser;
  StrBuf PRhost;
  unsigned char PRperm = 0;
  int PRmapflag = 0;
  StrBuf PRdfile;

  int Differs(const DmrProtect& n) const;
};

struct DmrMessage {
  StrBuf MSlang;
  int MSid = 0;
  StrBuf MSmsg;
};

struct DmrMonitor {
  int MOid = 0;
  StrBuf MOuser;
  StrBuf MOfunc;
  StrBuf MOargs;
  int MOstart = 0;
  int MOrunstate = 0;
  StrBuf MOclient;
  StrBuf MOhost;
  StrBuf MOApp;
};

struct DmrTiny {
  StrBuf DBkey;
  StrBuf DBvalue;
};

struct DmrLbr {
  StrBuf LSfile;
  StrBuf LSrev;
  int LStype = 0;
  int LSstatus = 0;
  int LSwho = 0;
  int LSwhen = 0;
  unsigned char LSaction = 0;
  unsigned char LSdigest[kDmtDigestSize] = {};
  long long LSsize = 0;
  int LSretries = 0;
  StrBuf LSerrmsg;
  int LSchange = 0;
  int LSdate = 0;
  int LSmodtime = 0;
};

// Rows and table records are cast into each other: every row must stay a
// standard-layout structure (no virtual functions, no members spread over
// base classes), so its members lie in declaration order at the places the
// value types' own sizes give them, as the record layouts place fields. That
// the order and types match each table's schema is checked against the
// catalogue by the row layout test.
template <class... Row>
constexpr bool kDmrRowsAreRecords = (std::is_standard_layout<Row>::value && ...);
static_assert(kDmrRowsAreRecords<DmtFileRev, DmrConfig, DmrCounters, DmrLogger, DmrServer,
                                 DmrUser, DmrGroup, DmrDepot, DmrStream, DmrDomain, DmrTemplate,
                                 DmrView, DmrReview, DmrInteg, DmrInteged, DmrResolve, DmrHave,
                                 DmrLabel, DmrLocks, DmrArchive, DmrArchmap, DmrRev, DmrRevCx,
                                 DmrWorking, DmrTraits, DmrTrigger, DmrChange, DmrDesc, DmrJob,
                                 DmrJobDesc, DmrFix, DmrBodDate, DmrBodText, DmrIxDate, DmrIxText,
                                 DmrProtect, DmrMessage, DmrMonitor, DmrTiny, DmrLbr>,
              "table rows are read as raw records");

// The summary is read in place of the revision row's leading columns.
static_assert(offsetof(DmrRev, REdfile) == offsetof(DmtFileRev, depotFile) &&
                  offsetof(DmrRev, RErev) == offsetof(DmtFileRev, rev) &&
                  offsetof(DmrRev, REtype) == offsetof(DmtFileRev, type) &&
                  offsetof(DmrRev, REaction) == offsetof(DmtFileRev, action) &&
                  offsetof(DmrRev, REchange) == offsetof(DmtFileRev, change),
              "a revision row begins with a file-revision summary");

// The revision row's leading columns as a summary.
inline const DmtFileRev& DmtFileRevOf(const DmrRev& r) {
  return *reinterpret_cast<const DmtFileRev*>(&r);
}

// Rows with a deleting action compare as the same content.
int DmtRevMatchesWorking(const DmrRev& r, const DmrWorking& w);

// State 2 (resolved) when resolved is nonzero, else 1.
void DmtResolveStateFromFlag(int& state, int resolved);

// How-code rules of pending resolves.
void DmtCombineHow(unsigned char& how, const unsigned char& next);
bool DmtReconcileHow(unsigned char& how, const unsigned char& other);
// result: the resolve result as a how code (0 merged, 4 theirs, 6 yours,
// 12 edit); answer: the force word, or null. True when how changed.
bool DmtAdjustResolveHow(unsigned char& how, const unsigned char& result, const char* answer);

#endif
