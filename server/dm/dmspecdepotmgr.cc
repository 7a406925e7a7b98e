/*
 * Shows a depot's domain row, depot row and SpecMap rows as one form and keeps them in step. Load
 * fills a DepotSpecData from the stored rows, or with defaults for a new name; Get and Set move
 * single fields between it and the form; Validate compares it with the stored depots; Save writes
 * the view, the depot row and then the domain row. Delete takes its own lock set and looks for
 * rows and archive files under it before it removes anything. The depot type decides which of
 * address, suffix and SpecMap apply.
 */
#include "server/dm/dmspecdepotmgr.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmspecdomain.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/spec.h"

namespace {

// Field codes of the depot form.
enum {
  kDepot = 251,
  kOwner = 252,
  kDate = 253,
  kDescription = 254,
  kType = 255,
  kAddress = 256,
  kMap = 257,
  kSuffix = 258,
  kSpecMap = 259,
};

constexpr char kDepotDomain = 'd';
constexpr int kNameRules = kDmtDomainLookupName;
constexpr int kSuffixRules = kDmtNameNoDoublePercent;

const char kNewAddress[] = "local";
const char kNewSuffix[] = ".qxs";
const char kDirSuffix[] = "/...";

DmrView& ViewAt(const DbArray& a, int i) { return *reinterpret_cast<DmrView*>(a.Get(i)); }

}  // namespace

DepotSpecData::DepotSpecData(const DbRecord* viewLayout) : specMap(viewLayout), isNew(0) {
  domain.DOtype = kDepotDomain;
}

// Returns 1 with wv[0] pointing into word, which the next call overwrites, or 0 when the field has
// no value. SpecMap is the one field that uses x, and running past its last row ends the list.
int DepotSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  switch (sd->code) {
    case kDepot: word = depot.DPname; break;
    case kOwner: word = domain.DOowner; break;
    case kDate: word = DmtFmtDate(&domain.DOupdate); break;
    case kDescription: word = domain.DOdesc; break;
    case kType: word = DmtFmtDepotType(&depot.DPtype); break;
    case kAddress:
      // A new form shows both the default address and the default suffix although its type is
      // local. Set later drops whichever does not fit the type the user chose.
      if (isNew) word = kNewAddress;
      else if (depot.DPtype == kDmDepotRemote) word = depot.DPextra;
      else return 0;
      break;
    case kMap: word = depot.DPmap; break;
    case kSuffix:
      if (isNew) word = kNewSuffix;
      else if (depot.DPtype == kDmDepotSpec) word = depot.DPextra;
      else return 0;
      break;
    case kSpecMap: {
      if (x >= specMap.Count()) return 0;
      const DmrView& row = ViewAt(specMap, x);
      word.Clear();
      word << DmtFmtMapFlag(&row.VImapflag) << row.VIdfile;
      break;
    }
    default: return 0;
  }
  if (!word.Length()) return 0;
  wv[0] = word.Text();
  wv[1] = nullptr;
  return 1;
}

// The address, suffix and SpecMap cases look at depot.DPtype, so the type field has to be set
// before them.
void DepotSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  switch (sd->code) {
    case kDepot:
      depot.DPname = wv[0];
      DmtCheckName(depot.DPname, kNameRules, e);
      domain.DOname = depot.DPname;
      return;
    case kOwner:
      domain.DOowner = wv[0];
      DmtCheckName(domain.DOowner, kNameRules, e);
      return;
    case kDescription: domain.DOdesc = wv[0]; return;
    case kMap: depot.DPmap = wv[0]; return;
    case kType: DmtScanDepotType(depot.DPtype, StrRef(wv[0]), e); return;
    case kAddress:
      // DPextra holds a remote depot's address or a spec depot's suffix. An address given for
      // another type is dropped without an error, so it cannot overwrite a suffix.
      if (depot.DPtype == kDmDepotRemote) depot.DPextra = wv[0];
      return;
    case kSuffix:
      if (depot.DPtype != kDmDepotSpec) return;
      depot.DPextra = wv[0];
      DmtCheckName(depot.DPextra, kSuffixRules, e);
      return;
    case kSpecMap: {
      // Unlike a stray suffix, a SpecMap line on another type of depot is an error.
      if (depot.DPtype != kDmDepotSpec) {
        e->Set(MsgDm::DepotNotSpec);
        return;
      }
      DmrView row;
      DmScanViewWord(wv[0], row, e);
      if (e->Test()) return;
      // The form has one path per line; it is stored on both sides because Validate and the map
      // code work on pairs.
      row.VIvfile = row.VIdfile;
      specMap.Add(CRec(&row));
      return;
    }
    default:
      // The date is the server's.
      return;
  }
}

DepotMgr::DepotMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int force, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeDepot, e), force(force) {}

SpecData* DepotMgr::NewData(int, int, Error*) {
  return new DepotSpecData(dm->Tables()->Info(dm->ViewTable())->schema);
}

// There are three outcomes: both rows found, a domain row without its depot row, which is an
// error, and no domain row, which gives a form of defaults with isNew set.
void DepotMgr::Load(const StrPtr& name, SpecData* data, Error* e) {
  DepotSpecData& d = *static_cast<DepotSpecData*>(data);
  if (dm->GetDomain(kDepotDomain, name, d.domain, 0, e)) {
    if (!dm->GetDepot(d.domain.DOname, d.depot, 0, e)) {
      if (!e->Test()) e->Set(MsgDm::DepotMissing) << d.domain.DOname;
      return;
    }
    if (d.depot.DPtype == kDmDepotSpec) dm->GetViewRows(d.domain.DOname, nullptr, d.specMap, e);
    return;
  }
  if (e->Test()) return;

  // GetDomain checked the name as a new depot's.
  const StrBuf n(d.domain.DOname);
  StrBuf user;
  if (caller) user = caller->User().USuser;
  // This reset wipes the name too, which is why n is a copy and not a reference.
  d.domain = DmrDomain();
  d.domain.DOname = n;
  d.domain.DOtype = kDepotDomain;
  DmtDateNow(d.domain.DOupdate);
  d.domain.DOaccess = d.domain.DOupdate;
  d.domain.DOowner = user;
  d.domain.DOdesc << "Created by " << user << ".";
  d.depot = DmrDepot();
  d.depot.DPname = n;
  d.depot.DPtype = kDmDepotLocal;
  // A new depot "proj" gets the map "proj/...", the form that ArchivesPresent can turn back into a
  // directory.
  d.depot.DPmap << n << kDirSuffix;
  d.isNew = 1;
}

void DepotMgr::Validate(SpecData* data, Error* e) {
  DepotSpecData& d = *static_cast<DepotSpecData*>(data);
  const StrBuf& n = d.depot.DPname;
  DmrDomain stored;
  const int exists = dm->GetDomain(kDepotDomain, n, stored, 0, e);
  if (e->Test()) return;
  if (exists) {
    // The form has no field for the partition, so it is taken from the stored row; otherwise a
    // save would reset it.
    d.domain.DOpartition = stored.DOpartition;
    DmrDepot row;
    if (!force && dm->GetDepot(n, row, 0, e) && row.DPtype != d.depot.DPtype) {
      e->Set(MsgDm::NoDepotTypeChange);
      return;
    }
    if (e->Test()) return;
  }

  // There can be one spec depot at most. The name comparison lets that depot itself be saved
  // again, while a second one under another name is refused.
  if (d.depot.DPtype == kDmDepotSpec) {
    std::unique_ptr<DbArray> depots(dm->GetAllDepots(e));
    if (!depots) return;
    for (int i = 0; i < depots->Count(); ++i) {
      const DmrDepot& other = *reinterpret_cast<const DmrDepot*>(depots->Get(i));
      if (other.DPtype == kDmDepotSpec && other.DPname.SCompare(n)) {
        e->Set(MsgDm::DepotSpecDup) << other.DPname;
        return;
      }
    }
  }
  for (int i = 0; i < d.specMap.Count(); ++i) {
    const DmrView& row = ViewAt(d.specMap, i);
    if (!MapTable::Validate(row.VIdfile, row.VIvfile, e)) {
      if (!e->Test()) e->Set(MsgDm::DepotMapInvalid) << row.VIdfile;
      return;
    }
  }
  if (!MapTable::ValidDepotMap(d.depot.DPmap)) {
    e->Set(MsgDm::DepotMapInvalid) << d.depot.DPmap;
    return;
  }
  // The name is set last, so a form that failed a check above never gets this far.
  SetName(n);
}

void DepotMgr::WholeSaveTables(std::vector<int>* tables) {
  tables->push_back(kDmtTabDomain);
  tables->push_back(dm->ViewTable());
  tables->push_back(kDmtTabDepot);
}

int DepotMgr::Save(SpecData* data, Error* e) {
  DepotSpecData& d = *static_cast<DepotSpecData*>(data);
  const StrBuf n(d.depot.DPname);
  d.domain.DOname = n;
  d.domain.DOtype = kDepotDomain;
  if (!d.domain.DOupdate) DmtDateNow(d.domain.DOupdate);

  int wrote = 0;
  // ViewChanged can also return nonzero on failure, so e is tested before the view is written.
  if (dm->ViewChanged(n, d.specMap, nullptr, e)) {
    if (!e->Test()) dm->PutView(n, d.specMap, e);
    wrote = 1;
  }
  if (e->Test()) return 0;
  if (dm->PutDepot(d.depot, e)) wrote = 1;
  if (e->Test()) return 0;
  // PutDomain is told whether the view or the depot row was written, so a change in those alone is
  // not lost on it. Its result picks the message and is what Save returns.
  const int saved = dm->PutDomain(d.domain, wrote, e);
  if (e->Test()) return 0;
  e->Set(saved ? MsgDm::DepotSave : MsgDm::DepotNoChange) << n;
  return saved;
}

int DepotMgr::Exists(const StrPtr& name, Error* e) {
  DmrDomain row;
  return dm->GetDomain(kDepotDomain, name, row, 1, e);
}

// Returns 1 on an error as well, so a failed read never lets the delete go on. The caller tells
// the two apart by testing e.
int DepotMgr::HasRows(DbQuery& q, const StrPtr& depot, Error* e) {
  StrBuf root;
  DmtMakeDepotWildPath(root, depot);
  MapTable map;
  map.Insert(root, root);
  for (int t : {kDmtTabRev, kDmtTabRevbx, kDmtTabRevsx}) {
    DbPipeMapScan rows(new DbPipeDb(&q, t), "REdfile", &map, LHS);
    DmrRev row;
    if (rows.Fetch(Rec(&row), e) || e->Test()) return 1;
  }
  DbPipeMapScan locks(new DbPipeDb(&q, kDmtTabLocks), "LOdfile", &map, LHS);
  DmrLocks row;
  return locks.Fetch(Rec(&row), e) || e->Test();
}

// Goes down depth first and stops at the first entry that is not a directory. One directory stays
// open per level while the call below it runs.
int DepotMgr::HoldsFiles(const StrPtr& dir) {
  DIR* d = opendir(dir.Text());
  if (!d) {
    // Missing: nothing there; a plain file where the directory should be
    // counts as content.
    struct stat st;
    return lstat(dir.Text(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  int found = 0;
  while (!found) {
    struct dirent* ent = readdir(d);
    if (!ent) break;
    if (!std::strcmp(ent->d_name, ".") || !std::strcmp(ent->d_name, "..")) continue;
    StrBuf path;
    path << dir << "/" << ent->d_name;
    struct stat st;
    // An entry that cannot be examined counts as content. lstat looks at a link itself, so a link
    // to a directory counts as a file and is not entered.
    if (lstat(path.Text(), &st) != 0 || !S_ISDIR(st.st_mode)) found = 1;
    else found = HoldsFiles(path);
  }
  closedir(d);
  return found;
}

int DepotMgr::ArchivesPresent(const StrPtr& map) {
  const int n = map.Length();
  const int suffix = static_cast<int>(sizeof(kDirSuffix)) - 1;
  // For "proj/..." n is 8 and suffix is 4, which leaves the directory "proj". The limit of 5 makes
  // sure at least one character is left: "/..." alone would leave an empty directory name, so it
  // counts as holding files.
  if (n < 5 || std::strcmp(map.Text() + n - suffix, kDirSuffix)) return 1;
  StrBuf dir;
  dir.Set(map.Text(), n - suffix);
  return HoldsFiles(dir);
}

// The first two reads run before the lock set and serve to find the depot by name. Mode 2 is asked
// for the tables that are changed, mode 1 for those that are only read.
int DepotMgr::Delete(const StrPtr& name, int force, Error* e) {
  DmrDomain domain;
  if (!dm->GetDomain(kDepotDomain, name, domain, 1, e)) return 0;
  DmrDepot depot;
  if (!dm->GetDepot(domain.DOname, depot, 1, e)) return 0;

  // The check and the delete share one lock set, so no revision can
  // arrive between them.
  DbQuery q(dm->Tables());
  DbTable* depots = q.GetDb(kDmtTabDepot, 2);
  DbTable* domains = q.GetDb(kDmtTabDomain, 2);
  DbTable* views = q.GetDb(dm->ViewTable(), 2);
  for (int t : {kDmtTabLocks, kDmtTabRev, kDmtTabRevsx, kDmtTabRevbx}) q.GetDb(t, 1);
  if (!q.LockAll(e)) return 0;
  // Both rows are read again under the locks, since another command may have deleted the depot
  // after the first reads.
  if (!depots->Get(Rec(&depot), e) || !domains->Get(Rec(&domain), e)) {
    if (!e->Test()) e->Set(MsgDm::NoSuchDepot) << depot.DPname;
    return 0;
  }
  if (HasRows(q, depot.DPname, e)) {
    if (!e->Test()) e->Set(MsgDm::DepotNotEmpty) << depot.DPname;
    return 0;
  }
  // Force skips this check but not the one for rows above. A remote depot's map is not looked at
  // as a local directory.
  if (!force && depot.DPtype != kDmDepotRemote && ArchivesPresent(depot.DPmap)) {
    e->Set(MsgDm::DepotHasArchives) << depot.DPname;
    return 0;
  }
  DmrView view;
  view.VIname = depot.DPname;
  // Deletes by sequence number until a row is not found: rows 0, 1 and 2 go in three rounds and
  // the try at 3 ends the loop. It depends on the numbers having no gaps.
  for (view.VIseq = 0; views->Del(CRec(&view), e); ++view.VIseq) {
  }
  if (!e->Test()) depots->Del(CRec(&depot), e);
  if (!e->Test()) domains->Del(CRec(&domain), e);
  if (e->Test()) return 0;
  e->Set(MsgDm::DepotDelete) << depot.DPname;
  return 1;
}
