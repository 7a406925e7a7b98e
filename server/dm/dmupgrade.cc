/*
 * Converts the stored tables one level at a time, starting from the number kept under "upgrade" in
 * the counters table. DmContext::Upgrade reads that number, walks kDmUpgradeSteps from that row on
 * and stores row + 1 after each row, so a run stopped by an error resumes at the row that failed.
 * Steps typically open their own DbQuery, lock the tables they name and report through the shared
 * Error. Row order matters, because later steps trim or unlink tables that earlier ones filled or
 * read. CheckUpgrade only reports whether levels are missing, and RunUpgradeStep runs one step
 * without touching the stored level.
 */
#include "server/dm/dmupgrade.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "server/db/dbjournal.h"
#include "server/db/dbjournalfile.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmarchivenames.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/iofault.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// The counter that records the level reached.
const char kUpgradeCounter[] = "upgrade";
// The counter whose size marks a database too large to upgrade unasked.
const char kChangeCounter[] = "change";
// The limit is inclusive: a change counter of exactly 1000 already counts as large, 999 does not.
constexpr int kLargeDatabaseChanges = 1000;

// File-type storage kinds of the retired temporary-object types.
constexpr int kStorageMask = 0xF;
constexpr int kStorageTempFull = 4;
constexpr int kStorageTempCompressed = 6;

// Depot types.
constexpr int kDepotLocal = 0;
constexpr int kDepotSpec = 2;

// Flushes after the line so that a step's description shows before the step starts, even when
// stdout is buffered into a pipe or file.
void Say(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The stored level; a missing counter is level 0. Requires db.counters
// locked in the lock set that gave the table.
int ReadLevel(DbTable* counters, Error* e) {
  DmrCounters c;
  c.COname = kUpgradeCounter;
  // An error gives 0 as well, and 0 is a real level, so callers test e before they use the result.
  if (!counters->Get(Rec(&c), e) || e->Test()) return 0;
  return c.COvalue.Atoi();
}

// Needs the counters table locked for writing. The number is stored as text, the form ReadLevel
// parses back.
void WriteLevel(DbTable* counters, int level, Error* e) {
  DmrCounters c;
  c.COname = kUpgradeCounter;
  c.COvalue << level;
  counters->Put(CRec(&c), e);
}

// A new root (no level, no change yet) on a disk that folds names keeps
// its archives under escaped names from its first file on; a root that
// holds archives keeps the names it has.
void FixArchiveNames(DbTable* counters, Error* e) {
  DmrCounters c;
  c.COname = kChangeCounter;
  // A change counter, whatever its value, marks a root already in use, so its archive naming is
  // left as it stands.
  if (counters->Get(Rec(&c), e) || e->Test()) return;
  // The probe looks at ".", so the process must already be in the server root, as it must for
  // FixTiny's relative file name.
  if (!DmProbeFolding(".")) return;
  DmrCounters names;
  names.COname = kDmArchiveNamesCounter;
  names.COvalue << 1;
  counters->Put(CRec(&names), e);
}

// For kDmHeaderUpgrade, i1 and i2 are the levels from and to; for kDmHeaderUpgradeStep, i1 is the
// row in the step table and s1 the step's name. The journal pointer is used without a test here,
// so callers check that there is a journal first.
void Header(DmContext* dm, int type, int i1, int i2, const char* s1, Error* e) {
  DbJournalHeader h;
  h.type = type;
  h.i1 = i1;
  h.i2 = i2;
  if (s1) h.s1 = s1;
  dm->Journal()->PutHeader(&h, e);
}

// Whether a path lies under the prefix (which ends in "/").
bool Under(const StrPtr& path, const StrPtr& prefix) {
  // The length test comes first so that the comparison covers the whole prefix. A path equal to
  // the prefix counts as under it.
  return path.Length() >= prefix.Length() &&
         !std::strncmp(path.Text(), prefix.Text(), prefix.Length());
}

// Whether the table holds a row whose first (path) column lies under the
// prefix. Requires: the table is locked in q.
template <class Row>
bool AnyUnder(DbQuery* q, int table, StrBuf Row::*path, const StrPtr& prefix, Error* e) {
  // One fetch is enough. Rows are sorted by path and a prefix sorts before the longer paths that
  // start with it, so if the first row at or after the prefix lies outside it, no later row can
  // lie inside.
  DbPipeDb rows(q, table);
  Row probe;
  probe.*path = prefix;
  rows.Position(CRec(&probe));
  Row r;
  return rows.Fetch(Rec(&r), e) && Under(r.*path, prefix);
}

// The retired temporary-object storage types become full or compressed
// storage with the +S modifier; other types are left alone (false).
bool NewTempObjType(int type, int* out) {
  // Only the low four bits choose the case, and bits above the low byte pass through. For example
  // 0x04 becomes 0x81, 0x24 becomes 0xA1 and 0x106 becomes 0x183. The results end in 1 or 3, so a
  // converted type is not matched again if the step is repeated.
  int storage = type & kStorageMask;
  if (storage == kStorageTempFull)
    *out = (type & ~0xFF) | (type & 0x7A) | 0x81;
  else if (storage == kStorageTempCompressed)
    *out = (type & ~0xFF) | (type & 0x78) | 0x83;
  else
    return false;
  return true;
}

// Moves rows out of db.integ: those with INcomm set go to db.integed, the rest to db.resolve.
void SplitInteg(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* integ = q.GetDb(kDmtTabInteg, 2);
  DbTable* integed = q.GetDb(kDmtTabInteged, 2);
  DbTable* resolve = q.GetDb(kDmtTabResolve, 2);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, kDmtTabInteg);
  DmrInteg r;
  while (rows.Fetch(Rec(&r), e)) {
    if (r.INcomm) {
      DmrInteged n;
      n.INtfile = r.INtfile;
      n.INffile = r.INffile;
      n.INsfrev = r.INsfrev;
      n.INefrev = r.INefrev;
      // The old row holds one target revision and the new one a range that starts just before it:
      // INtrev 5 becomes 4 to 5.
      n.INstrev = r.INtrev - 1;
      n.INetrev = r.INtrev;
      n.INhow = r.INhow;
      n.INchange = r.INchange;
      integed->Put(CRec(&n), e);
    } else {
      DmrResolve n;
      n.RStfile = r.INtfile;
      n.RSffile = r.INffile;
      n.RSsfrev = r.INsfrev;
      n.RSefrev = r.INefrev;
      n.RShow = r.INhow;
      n.RSstate = r.INres ? 2 : 1;
      // The old row names no separate base, so the source file and its first revision fill those
      // columns.
      n.RSbfile = r.INffile;
      n.RSbrev = r.INsfrev;
      resolve->Put(CRec(&n), e);
    }
    // The old row goes only after its replacement was stored, so an error leaves it in db.integ
    // for the next run.
    if (!e->Test()) integ->Del(CRec(&r), e);
    if (e->Test()) return;
  }
}

// Label contents used to sit in db.have under a client path that starts with the label's name. The
// step lists the labels first, then moves the matching rows for one label after another.
void SplitHave(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabDomain, 1);
  DbTable* have = q.GetDb(kDmtTabHave, 2);
  DbTable* label = q.GetDb(kDmtTabLabel, 2);
  if (!q.LockAll(e)) return;

  std::vector<StrBuf> labels;
  {
    DbPipeDb domains(&q, kDmtTabDomain);
    DmrDomain d;
    while (domains.Fetch(Rec(&d), e))
      if (d.DOtype == 'l') labels.push_back(d.DOname);
    if (e->Test()) return;
  }
  for (const StrBuf& name : labels) {
    StrBuf tree;
    // A label named rel1 gives the pattern //rel1/..., which is matched against HAcfile, so rows
    // of clients with other names stay in db.have.
    tree << "//" << name << "/...";
    MapTable m;
    m.Insert(tree, tree, MapFlagMap);
    DbPipeMapScan rows(new DbPipeDb(&q, kDmtTabHave), "HAcfile", &m, LHS);
    DmrHave h;
    while (rows.Fetch(Rec(&h), e)) {
      DmrLabel l;
      l.LAname = name;
      l.LAfile = h.HAdfile;
      l.LArev = h.HArev;
      label->Put(CRec(&l), e);
      if (!e->Test()) have->Del(CRec(&h), e);
      if (e->Test()) return;
    }
    if (e->Test()) return;
  }
}

void SplitChange(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabChange, 1);
  DbTable* changex = q.GetDb(kDmtTabChangex, 2);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, kDmtTabChange);
  DmrChange c;
  while (rows.Fetch(Rec(&c), e)) {
    // Rows with the low bit of CHstatus set are not pending and are skipped. The others are
    // copied, and db.change, locked only for reading, keeps its rows.
    if (c.CHstatus & 1) continue;
    changex->Put(CRec(&c), e);
    if (e->Test()) return;
  }
}

// Depends on db.rev giving a file's revisions together, newest first. Take revisions 4 (delete), 3
// and 2 (edits), all of a retired type: 4 gets the new type and sets flag, 3 gets the new type,
// keeps its action and clears flag, and 2 gets the new type and reads as purged.
void TempObjRevUpdate(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* rev = q.GetDb(kDmtTabRev, 2);
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 2);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, kDmtTabRev);
  DmrRev r;
  StrBuf lastFile;
  bool first = true;
  int flag = 0;
  while (rows.Fetch(Rec(&r), e)) {
    bool newest = first || lastFile != r.REdfile;
    first = false;
    // The file is noted before the type test, so a head of some other type still makes the rows
    // below it count as older. The flag is reset here so that it cannot carry over to the next
    // file.
    if (newest) {
      flag = 0;
      lastFile = r.REdfile;
    }
    int type;
    if (!NewTempObjType(r.REtype, &type)) continue;
    if (newest) {
      r.REtype = type;
      rev->Put(CRec(&r), e);
      if (DmtIsDeleting(r.REaction)) flag = 1;
    } else if (!DmtIsDeleting(r.REaction)) {
      // An older temporary revision kept no content: it reads as purged,
      // except the one right below a deleting head.
      if (!flag) r.REaction = DmtActPurge;
      r.REtype = type;
      rev->Put(CRec(&r), e);
      flag = 0;
      if (!e->Test()) {
        DmrRevCx x;
        // Built from r after its action and type were changed, so the by-change index follows the
        // row just written to db.rev.
        x.SetFromFileRev(DmtFileRevOf(r));
        revcx->Put(CRec(&x), e);
      }
    }
    if (e->Test()) return;
  }
}

void TempObjWorkingUpdate(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* working = q.GetDb(kDmtTabWorking, 2);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, kDmtTabWorking);
  DmrWorking w;
  while (rows.Fetch(Rec(&w), e)) {
    int type;
    if (!NewTempObjType(w.WOtype, &type)) continue;
    w.WOtype = type;
    working->Put(CRec(&w), e);
    if (e->Test()) return;
  }
}

// Has three outcomes: a depot row named "depot" exists and nothing changes; the row is created; or
// view lines that map the whole of //depot/... are removed. The revision and lock tables are only
// read, to learn whether files live under that path.
void IntializeDepotDepot(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* depot = q.GetDb(kDmtTabDepot, 2);
  DbTable* domain = q.GetDb(kDmtTabDomain, 2);
  DbTable* view = q.GetDb(kDmtTabView, 2);
  q.GetDb(kDmtTabLocks, 1);
  q.GetDb(kDmtTabRev, 1);
  if (!q.LockAll(e)) return;

  DmrDepot d;
  d.DPname = "depot";
  if (depot->Get(Rec(&d), e) || e->Test()) return;

  bool anyDepot;
  {
    DbPipeDb depots(&q, kDmtTabDepot);
    DmrDepot any;
    anyDepot = depots.Fetch(Rec(&any), e);
    if (e->Test()) return;
  }
  StrRef tree("//depot/");
  // With no depots at all the default one is created without a look at the files. With others
  // present, one revision or one lock under //depot/ is enough to need it.
  bool create = !anyDepot || AnyUnder(&q, kDmtTabRev, &DmrRev::REdfile, tree, e);
  if (!create && !e->Test()) create = AnyUnder(&q, kDmtTabLocks, &DmrLocks::LOdfile, tree, e);
  if (e->Test()) return;

  if (create) {
    DmrDepot n;
    n.DPname = "depot";
    n.DPtype = kDepotLocal;
    n.DPmap = "depot/...";
    depot->Put(CRec(&n), e);
    if (e->Test()) return;
    // A depot also needs a domain row of type 'd', stored under the same name in the same lock
    // set.
    DmrDomain o;
    o.DOname = "depot";
    o.DOtype = 'd';
    o.DOupdate = o.DOaccess = static_cast<int>(DateTime::Now());
    o.DOdesc = "Default depot";
    domain->Put(CRec(&o), e);
    return;
  }

  // Other depots and no file of the old default: views naming it are stale.
  DbPipeDb rows(&q, kDmtTabView);
  DmrView v;
  while (rows.Fetch(Rec(&v), e)) {
    // Only the exact whole-depot line is removed; a line for a narrower path such as
    // //depot/main/... stays.
    if (v.VIdfile != "//depot/...") continue;
    view->Del(CRec(&v), e);
    if (e->Test()) return;
  }
}

void ManglePasswords(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* users = q.GetDb(kDmtTabUser, 2);
  if (!q.LockAll(e)) return;
  // Changed rows are held here until the scan is over, so the table is not written while it is
  // being read.
  std::vector<DmrUser> changed;
  {
    DbPipeDb rows(&q, kDmtTabUser);
    DmrUser u;
    while (rows.Fetch(Rec(&u), e)) {
      if (!u.USpassword.Length()) continue;
      // DmtSetPassword writes its result into u.USpassword, so the clear text has to be copied out
      // first.
      StrBuf clear(u.USpassword);
      DmtSetPassword(u.USpassword, clear, u.USuser);
      changed.push_back(u);
    }
    if (e->Test()) return;
  }
  for (const DmrUser& u : changed) {
    users->Put(CRec(&u), e);
    if (e->Test()) return;
  }
}

// Fills an index table with the newest revision of every file for which
// keep(action) holds.
void BuildRevIndex(DmContext* dm, int index, bool (*keep)(int action), Error* e) {
  // ClearTable opens its own query and write lock on the index, so it runs before this function
  // locks the same table. Starting empty also means that a repeated run leaves no outdated rows.
  dm->ClearTable(index, e);
  if (e->Test()) return;
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabRev, 1);
  DbTable* out = q.GetDb(index, 2);
  if (!q.LockAll(e)) return;
  // Keeps the first row for each REdfile, which is the newest revision. The keep test comes after
  // this, so a file whose head fails it adds nothing to the index, rather than an older revision
  // that would pass.
  DbPipeUniq heads(new DbPipeDb(&q, kDmtTabRev), "REdfile");
  DmrRev r;
  while (heads.Fetch(Rec(&r), e)) {
    if (!keep(r.REaction)) continue;
    out->Put(CRec(&r), e);
    if (e->Test()) return;
  }
}

bool IsLiveHead(int action) { return !DmtIsDeleting(action); }
// The exact opposite of IsLiveHead, so a file's head belongs in one of db.revhx and db.revdx and
// not in both.
bool IsDeletedHead(int action) { return DmtIsDeleting(action); }

void BuildHeadRev(DmContext* dm, Error* e) { BuildRevIndex(dm, kDmtTabRevhx, IsLiveHead, e); }

void BuildLocks(DmContext* dm, Error* e) {
  // Locks are derived wholly from db.working here, so earlier contents are dropped first; see
  // BuildRevIndex for why this comes before the query.
  dm->ClearTable(kDmtTabLocks, e);
  if (e->Test()) return;
  DbQuery q(dm->Tables());
  DbTable* locks = q.GetDb(kDmtTabLocks, 2);
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, kDmtTabWorking);
  DmrWorking w;
  while (rows.Fetch(Rec(&w), e)) {
    DmrLocks l;
    l.SetFromWorking(w);
    locks->Put(CRec(&l), e);
    if (e->Test()) return;
  }
}

void BuildDelRev(DmContext* dm, Error* e) { BuildRevIndex(dm, kDmtTabRevdx, IsDeletedHead, e); }

// Must come after BuildHeadRev and BuildDelRev, since it takes the spec depot's rows out of the
// indexes they fill as well as out of db.rev.
void MoveSpecDepot(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabDepot, 1);
  DbTable* rev = q.GetDb(kDmtTabRev, 2);
  DbTable* revhx = q.GetDb(kDmtTabRevhx, 2);
  DbTable* revdx = q.GetDb(kDmtTabRevdx, 2);
  DbTable* revsx = q.GetDb(kDmtTabRevsx, 2);
  if (!q.LockAll(e)) return;

  DmrDepot probe;
  probe.DPtype = kDepotSpec;
  StrBuf tree;
  {
    DbPipeRestrict specs(new DbPipeDb(&q, kDmtTabDepot), CRec(&probe), "DPtype");
    DmrDepot d;
    // Only the first depot of this type is handled. Without one there is nothing to move, and the
    // step succeeds.
    if (!specs.Fetch(Rec(&d), e)) return;
    tree << "//" << d.DPname << "/";
  }
  DbPipeDb rows(&q, kDmtTabRev);
  DmrRev start;
  start.REdfile = tree;
  rows.Position(CRec(&start));
  DmrRev r;
  // Rows are ordered by path, so the scan starts at the depot's prefix and ends at the first path
  // outside it instead of reading the whole table.
  while (rows.Fetch(Rec(&r), e) && Under(r.REdfile, tree)) {
    rev->Del(CRec(&r), e);
    // A revision is in at most one of these two indexes, or in neither if it is not a head, so a
    // Del that finds no row is expected here.
    if (!e->Test()) revhx->Del(CRec(&r), e);
    if (!e->Test()) revdx->Del(CRec(&r), e);
    if (!e->Test()) revsx->Put(CRec(&r), e);
    if (e->Test()) return;
  }
}

void RemoveArchiveTable(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* archive = q.GetDb(kDmtTabArchive, 1);
  if (!q.LockAll(e)) return;
  // The lock shows that the table can be had; it is then let go so that this query no longer holds
  // the table when it is unlinked.
  q.Release(kDmtTabArchive);
  archive->Unlink(e);
}

// The one path pattern that covers every file of a change.
void FinishCommonPath(StrBuf& common, int multipleDirs) {
  common << (multipleDirs ? "..." : "*");
}

// Walks db.revcx, whose rows for one change lie together, and folds their paths into one pattern
// stored in CHroot. For rows of changes 7, 7 and 9, change 7 is stored when 9 turns up, and 9 is
// stored after the loop.
void BuildCommonPath(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabRevcx, 1);
  DbTable* change = q.GetDb(kDmtTabChange, 2);
  if (!q.LockAll(e)) return;

  auto store = [&](int number, StrBuf& common, int mdir) {
    FinishCommonPath(common, mdir);
    DmrChange c;
    c.CHchange = number;
    // A change number without a row in db.change is skipped; no row is made up for it.
    if (!change->Get(Rec(&c), e) || e->Test()) return;
    c.CHroot = common;
    change->Put(CRec(&c), e);
  };

  DbPipeDb rows(&q, kDmtTabRevcx);
  DmrRevCx x;
  StrBuf common;
  int mdir = 0;
  int current = 0;
  bool any = false;
  while (rows.Fetch(Rec(&x), e)) {
    if (any && x.RXchange != current) {
      store(current, common, mdir);
      if (e->Test()) return;
      // The path and directory flag belong to one change and must both start afresh, or the next
      // pattern would also cover this change's files.
      common.Clear();
      mdir = 0;
    }
    any = true;
    current = x.RXchange;
    StrOps::CommonPath(common, mdir, x.RXdfile);
  }
  // The loop stores a change only on meeting the next one, so the last is stored here, and an
  // empty table stores nothing.
  if (any && !e->Test()) store(current, common, mdir);
}

// Copies dates into the text tables as padded numbers. The sources are left in place;
// RemoveBodyDate unlinks them as the next level, after the level for this copy has been stored.
void MoveBodyDate(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabBoddate, 1);
  DbTable* bodtext = q.GetDb(kDmtTabBodtext, 2);
  q.GetDb(kDmtTabIxdate, 1);
  DbTable* ixtext = q.GetDb(kDmtTabIxtext, 2);
  if (!q.LockAll(e)) return;
  {
    DbPipeDb rows(&q, kDmtTabBoddate);
    DmrBodDate d;
    while (rows.Fetch(Rec(&d), e)) {
      DmrBodText t;
      t.BTkey = d.BDkey;
      t.BTattr = d.BDattr;
      t.BTtext = DmtFmtPaddedNum(&d.BDdate);
      bodtext->Put(CRec(&t), e);
      if (e->Test()) return;
    }
    if (e->Test()) return;
  }
  {
    DbPipeDb rows(&q, kDmtTabIxdate);
    DmrIxDate d;
    while (rows.Fetch(Rec(&d), e)) {
      DmrIxText t;
      // Here the date becomes the word looked up. Padding makes text order agree with number
      // order; unpadded, "12" would sort before "7".
      t.ITword = DmtFmtPaddedNum(&d.IDdate);
      t.ITattr = d.IDattr;
      t.ITvalue = d.IDvalue;
      ixtext->Put(CRec(&t), e);
      if (e->Test()) return;
    }
    if (e->Test()) return;
  }
  q.Release(kDmtTabBoddate);
  q.Release(kDmtTabIxdate);
}

void RemoveBodyDate(DmContext* dm, Error* e) {
  dm->Tables()->Table(kDmtTabBoddate)->Unlink(e);
  if (!e->Test()) dm->Tables()->Table(kDmtTabIxdate)->Unlink(e);
}

void AddConfig(DmContext* dm, Error* e) {
  static const char* const kMoved[] = {"minClient", "minClientMessage", "monitor", "security",
                                       "unicode"};
  DbQuery q(dm->Tables());
  DbTable* config = q.GetDb(kDmtTabConfig, 2);
  DbTable* counters = q.GetDb(kDmtTabCounters, 2);
  if (!q.LockAll(e)) return;
  for (const char* name : kMoved) {
    DmrCounters c;
    c.COname = name;
    // Looks the counter up under the form names are stored in, with blanks turned into
    // underscores; the config row takes the same form.
    DmtCheckName(c.COname, kDmtNameBlanksToUnderscore, e);
    if (e->Test()) return;
    // An absent counter is normal and simply gives no config row. Only a real error stops the
    // step.
    if (!counters->Get(Rec(&c), e)) {
      if (e->Test()) return;
      continue;
    }
    DmrConfig f;
    f.CFsname = "any";
    f.CFname = c.COname;
    f.CFvalue = c.COvalue;
    config->Put(CRec(&f), e);
    if (e->Test()) return;
    // Get found this row under the same lock, so a Del that removes nothing without an error is
    // turned into one.
    if (!counters->Del(CRec(&c), e) && !e->Test()) e->Set(MsgDm::NoSuchCounter) << c.COname;
    if (e->Test()) return;
  }
}

// The layouts of "tiny.db" before and after its values became octets.
struct TinyLayout {
  TinyLayout(const char* file, DbvKind valueKind) {
    DbField fields[2] = {{"DBkey", DbvType::ForKind(DbvKindKey), 1, 0, 0},
                         {"DBvalue", DbvType::ForKind(valueKind), 1, 0, 0}};
    schema = new DbSchema(2, 0, 0, fields, nullptr, nullptr, nullptr, nullptr);
    key = new DbRecordDb(schema, sizeof(DmrTiny), "DBkey");
    // Must be set before info[0], which keeps a pointer into this string. That pointer is also why
    // copying is disabled: a copy's info would point at the first object's name.
    name = file;
    info[0] = {name.Text(), key, schema, 0, 0, DbTableNoJournal, 0};
    // The entry with a null name ends the list.
    info[1] = {nullptr, nullptr, nullptr, 0, 0, 0, 0};
  }
  ~TinyLayout() {
    // The key was built on the schema, so it goes first.
    delete key;
    delete schema;
  }
  TinyLayout(const TinyLayout&) = delete;
  TinyLayout& operator=(const TinyLayout&) = delete;

  StrBuf name;
  DbSchema* schema;
  DbRecordDb* key;
  DbTableInfo info[2];
};

// Copies tiny.db row by row into a new file with the other value kind, then renames that file over
// it. Until the rename the original is only read, so a failed copy leaves it as it was. Both
// layouts use DmrTiny in memory, so rows pass through unchanged.
void FixTiny(DmContext*, Error* e) {
  const char* kTiny = "tiny.db";
  if (access(kTiny, F_OK) != 0) return;

  FileSys* temp = FileSys::Create(FileBinary);
  char tempName[64];
  temp->TempName(tempName);
  delete temp;

  // Declared outside the block below because the table sets point at their info, schema and key
  // and must be gone before the layouts are.
  TinyLayout oldLayout(kTiny, DbvKindKey);
  TinyLayout newLayout(tempName, DbvKindOctets);
  {
    DbTables oldSet(oldLayout.info);
    DbTables newSet(newLayout.info);
    DbQuery readQ(&oldSet);
    DbQuery writeQ(&newSet);
    readQ.GetDb(0, 1);
    DbTable* out = writeQ.GetDb(0, 2);
    if (!readQ.LockAll(e) || !writeQ.LockAll(e)) return;
    DbPipeDb rows(&readQ, 0);
    DmrTiny t;
    while (rows.Fetch(Rec(&t), e)) {
      out->Put(CRec(&t), e);
      if (e->Test()) break;
    }
    // Write errors have to reach e here, before the result decides whether the new file replaces
    // the old one.
    if (!e->Test()) out->Flush(e);
    writeQ.UnlockAll();
  }
  if (e->Test()) {
    IoUnlink(tempName);
    return;
  }
  if (IoRename(tempName, kTiny) != 0) {
    e->Sys("rename", tempName);
    IoUnlink(tempName);
  }
}

}  // namespace

// The two steps over view and lazy-copy mappings (dmupgrade_maps.cc).
void DmUpgradeBuildHaveMaps(DmContext* dm, Error* e);
void DmUpgradeBuildArchmap(DmContext* dm, Error* e);

// A row's position is its level, so rows with null steps must stay and new ones go at the end,
// with kDmUpgradeLevel raised to match; rows left out would be zero-filled and only advance the
// level. The names are what RunUpgradeStep accepts.
const DmUpgradeStep kDmUpgradeSteps[kDmUpgradeLevel] = {
    {"SplitInteg", SplitInteg, "2001.1: splitting db.integ into db.integed/db.resolve."},
    {"SplitHave", SplitHave, "2001.1: splitting db.have into db.have and db.label."},
    {"SplitChange", SplitChange, "2002.1: splitting pending db.change into db.changex."},
    {"TempObjRevUpdate", TempObjRevUpdate, "2002.2: upgrading tempobj filetype in db.rev."},
    {"TempObjWorkingUpdate", TempObjWorkingUpdate,
     "2002.2: upgrading tempobj filetype in db.working."},
    {"IntializeDepotDepot", IntializeDepotDepot, "2003.1: initialize default depot."},
    {"ManglePasswords", ManglePasswords, "2003.2: upgrading db.user."},
    {"BuildHeadRev", BuildHeadRev, "2005.1: building db.revhx (headrev) table."},
    {"BuildLocks", BuildLocks, "2005.1: building db.locks from db.working."},
    {nullptr, nullptr, nullptr},
    {"BuildDelRev", BuildDelRev, "2005.2: building db.revdx (delrev) table."},
    {nullptr, nullptr, nullptr},
    {"MoveSpecDepot", MoveSpecDepot, "2005.2: moving spec depot entries into db.revsx."},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"BuildHaveMaps", DmUpgradeBuildHaveMaps, "2007.3: (re)building haveMap from db.have/db.working."},
    {"BuildArchmap", DmUpgradeBuildArchmap, "2007.3: (re)building db.archmap (lazy-copy map) table."},
    {"RemoveArchiveTable", RemoveArchiveTable, "2007.3: removing old db.archive."},
    {"BuildCommonPath", BuildCommonPath, "2008.1: upgrading db.change."},
    {"MoveBodyDate", MoveBodyDate,
     "2009.2: moving db.boddate/db.ixdate into db.bodtext/db.ixtext."},
    {"RemoveBodyDate", RemoveBodyDate, "2009.2: removing db.boddate/db.ixdate."},
    {"AddConfig", AddConfig, "2010.2: adding db.config."},
    {"FixTiny", FixTiny, "2011.1: upgrading tiny.db."},
};

// True means that the stored level is behind, and e may be set at the same time. At level 20 with
// a change counter of 1000 the result is true with NeedsUpgrades; with 999, or no change counter,
// it is true without an error. Callers therefore look at both.
bool DmContext::CheckUpgrade(Error* e) {
  DbQuery q(tables);
  DbTable* counters = q.GetDb(kDmtTabCounters, 1);
  if (!q.LockAll(e)) return false;
  int level = ReadLevel(counters, e);
  if (e->Test()) return false;
  if (level > kDmUpgradeLevel) {
    e->Set(MsgDm::PastUpgrade) << level << kDmUpgradeLevel;
    return false;
  }
  if (level == kDmUpgradeLevel) return false;
  DmrCounters c;
  c.COname = kChangeCounter;
  if (counters->Get(Rec(&c), e) && c.COvalue.Atoi() >= kLargeDatabaseChanges)
    e->Set(MsgDm::NeedsUpgrades) << level << kDmUpgradeLevel;
  return true;
}

void DmContext::Upgrade(int quiet, Error* e) {
  DbQuery q(tables);
  q.GetDb(kDmtTabConfig, 2);
  // This query keeps the counters locked while the steps run, so the level read below stays
  // current. AddConfig asks for the same two tables in its own query.
  DbTable* counters = q.GetDb(kDmtTabCounters, 2);
  if (!q.LockAll(e)) return;
  int level = ReadLevel(counters, e);
  if (e->Test()) return;
  if (level > kDmUpgradeLevel) {
    e->Set(MsgDm::PastUpgrade) << level << kDmUpgradeLevel;
    return;
  }
  // Must happen before the steps, while the level still shows that none has been recorded.
  if (level == 0) {
    FixArchiveNames(counters, e);
    if (e->Test()) return;
  }
  // A quiet run writes neither messages nor journal headers, but converts the same tables.
  if (!quiet && level < kDmUpgradeLevel && journal) {
    Header(this, kDmHeaderUpgrade, level, kDmUpgradeLevel, nullptr, e);
    if (e->Test()) return;
  }
  for (int row = level; row < kDmUpgradeLevel; ++row) {
    const DmUpgradeStep& s = kDmUpgradeSteps[row];
    if (s.step) {
      if (!quiet) {
        Say(s.description);
        if (journal) Header(this, kDmHeaderUpgradeStep, row, 0, s.name, e);
        if (e->Test()) return;
      }
      s.step(this, e);
      // Leaving before WriteLevel keeps the level at this row, so the next run repeats the failed
      // step.
      if (e->Test()) return;
    }
    // Rows without a step are recorded too: from level 9, row 9 only stores 10, and row 10 then
    // builds db.revdx.
    WriteLevel(counters, row + 1, e);
    if (e->Test()) return;
  }
  if (!quiet) Say("...upgrades done");
}

// The level is neither checked nor stored, so a step can be repeated on a database that is already
// current. A name that matches no step prints the list of choices and sets no error.
void DmContext::RunUpgradeStep(const StrPtr& name, Error* e) {
  for (int row = 0; row < kDmUpgradeLevel; ++row) {
    const DmUpgradeStep& s = kDmUpgradeSteps[row];
    if (!s.step || name != s.name) continue;
    Say(s.description);
    if (journal) Header(this, kDmHeaderUpgradeStep, row, 0, s.name, e);
    if (!e->Test()) s.step(this, e);
    return;
  }
  Say("Upgrade options are:");
  for (const DmUpgradeStep& s : kDmUpgradeSteps)
    if (s.step) std::printf("\t%s: %s\n", s.name, s.description);
  std::fflush(stdout);
}

void DmContext::ClearTable(int table, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(table, 2);
  if (!q.LockAll(e)) return;
  DbPipeDb rows(&q, table);
  // The row buffer comes from the table's own schema, which lets one function empty tables of
  // different row types.
  char* row = t->Schema()->New();
  t->Schema()->Reset(row);
  while (rows.Fetch(row, e)) {
    t->Del(row, e);
    // Breaks rather than returns, so the buffer is freed on an error too.
    if (e->Test()) break;
  }
  t->Schema()->Free(row);
}
