/*
 * Turns depot paths into the archives behind them, local or remote, and supplies the trigger rows,
 * change numbers, free-space checks and revision pipes that commands need. LoadDepots reads the
 * depot rows and builds the rest from them: depotMap leads from a path to a row, archiveMap to an
 * archive path, and remotes holds the remote depots in row order. ArchiveFileOf and ArchivePathOf
 * load the rows again when a path matches nothing; this frees the old rows, so depot pointers must
 * not be kept across such calls. Named revision lists are kept separately in a simple linked list.
 */
#include "server/dm/dmcommandenv.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbpipeswitch.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmarchivenames.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmvtype.h"
#include "support/diskspace.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strarray.h"
#include "support/strops.h"
#include "support/uuid.h"

namespace {

// Gives null for missing rows or an index out of range, so map slots can be passed in unchecked.
const DmrDepot* DepotRow(const DbArray* rows, int i) {
  return rows && i >= 0 && i < rows->Count() ? reinterpret_cast<const DmrDepot*>(rows->Get(i))
                                             : nullptr;
}

// Selects the depots whose filesystems are measured for free space; spec and remote depots are
// left out.
bool HoldsFiles(const DmrDepot* d) {
  return d->DPtype == kDmDepotLocal || d->DPtype == kDmDepotStream;
}

// The filesystems of the single checks, in check order.
struct FsCheck {
  // The caller's flag in CheckDiskSpace, whereas which selects the server's configured minimum.
  int bit;
  const char* name;
  int which;
};
const FsCheck kFsChecks[] = {
    {kDmFsRoot, "QXROOT", kFsRoot},
    {kDmFsJournal, "QXJOURNAL", kFsJournal},
    {kDmFsLog, "QXLOG", kFsLog},
    {kDmFsTemp, "TEMP", kFsTemp},
};

// Storage kind of a file type: its low four bits.
int StorageKind(int type) { return type & 0xF; }

}  // namespace

// --- named revision lists ---

const DbRecord* DmRevList::Layout() {
  // Built on first use and kept for the life of the process, as the row arrays refer to it.
  // CheckSize ties the fields to the struct, so a member added to DmrListRow needs a field here.
  static DbRecord* layout = [] {
    DbRecord* r = new DbRecord;
    r->AddField("LLfile", DmvTypeFile::Instance());
    r->AddField("LLrev", DmvTypeRev::Instance());
    r->CheckSize(sizeof(DmrListRow), "DmrListRow");
    return r;
  }();
  return layout;
}

// There is always a head entry, so walks over the list need no test for an empty one.
DmRevList::DmRevList() : head(new Entry{StrBuf(), new DbArray(Layout()), nullptr}) {}

DmRevList::~DmRevList() {
  while (head) {
    Entry* next = head->next;
    delete head->rows;
    delete head;
    head = next;
  }
}

DbArray* DmRevList::Find(const StrPtr& key) {
  for (Entry* e = head; e; e = e->next)
    if (!e->key.SCompare(key)) return e->rows;
  return nullptr;
}

// A known key returns its existing array, rows included, so a caller that wants an empty list must
// use a new key. Entries are freed only by the destructor, which keeps returned arrays valid until
// then.
DbArray* DmRevList::Add(const StrPtr& key) {
  if (DbArray* rows = Find(key)) return rows;
  // The head stays unnamed until the first list takes it.
  if (!head->key.Length() && !head->rows->Count() && key.Length()) {
    head->key = key;
    return head->rows;
  }
  Entry* last = head;
  while (last->next) last = last->next;
  last->next = new Entry{StrBuf(key), new DbArray(Layout()), nullptr};
  return last->next->rows;
}

// The generated name is handed back in key, replacing what the caller had there.
DbArray* DmRevList::AddUnique(StrBuf& key) {
  Uuid id;
  id.Fmt(&key);
  return Add(key);
}

// Leaves one row per file. Revisions sort downwards within a file, so 3, 7, 5 become 7, 5, 3 and
// the highest stands first when Uniq compares by file alone.
void DmRevList::SortUnique(DbArray* rows) {
  DbRecord order, byFile;
  order.SetOrder(*rows, "LLfile,LLrev=d");
  byFile.SetOrder(*rows, "LLfile");
  rows->Sort(order);
  rows->Uniq(byFile);
}

// --- the environment ---

DmCommandEnv::DmCommandEnv(DmContext* d, DmServer* s, Error* e)
    : archiveMap(nullptr),
      depotMap(nullptr),
      depots(nullptr),
      remotes(nullptr),
      specDepot(nullptr),
      specView(nullptr),
      triggers(nullptr),
      dm(d),
      server(s) {
  // LoadDepots starts by deleting the old members, which is why the initializers above must set
  // them to null. The minimums come second because the depot percentage is measured on the loaded
  // depots.
  LoadDepots(e);
  if (!e->Test()) ResolveSpaceMinimums();
}

DmCommandEnv::~DmCommandEnv() {
  FreeDepots();
  delete triggers;
}

// specDepot points into the depots array and is only reset, not deleted. The trigger rows do not
// depend on the depots and stay.
void DmCommandEnv::FreeDepots() {
  delete archiveMap;
  delete depotMap;
  delete depots;
  delete remotes;
  delete specView;
  archiveMap = depotMap = specView = nullptr;
  depots = nullptr;
  remotes = nullptr;
  specDepot = nullptr;
}

// Every DmrDepot pointer obtained earlier is invalid after this call. If the rows cannot be read,
// the maps stay null, and ArchiveFileOf tries the load again on its next call.
void DmCommandEnv::LoadDepots(Error* e) {
  FreeDepots();
  DbArray* rows = dm->GetAllDepots(e);
  if (e->Test() || !rows) {
    delete rows;
    return;
  }
  depots = rows;
  escapeArchiveNames = server && server->EscapesArchiveNames();
  archiveMap = new MapTable;
  depotMap = new MapTable;
  if (DmExternal* x = DmGetExternal())
    remotes = x->NewDepotSet(rows->Count(), server->Unicode(), server);

  for (int k = 0; k < rows->Count(); ++k) {
    const DmrDepot* d = DepotRow(rows, k);
    StrBuf pattern;
    DmtMakeDepotWildPath(pattern, d->DPname);
    if (d->DPtype == kDmDepotRemote) {
      // A remote depot gets no line in archiveMap, since its files are fetched through remotes.
      depotMap->Insert(pattern, d->DPmap);
      // Added in row order, which is the numbering RemoteIndexOf computes.
      if (remotes) remotes->Add(d->DPname, d->DPextra);
      continue;
    }
    depotMap->Insert(pattern, pattern);
    archiveMap->Insert(pattern, d->DPmap);
    if (d->DPtype == kDmDepotSpec) {
      specDepot = d;
      specView = dm->GetView(d->DPname, e);
      if (e->Test()) return;
      if (specView) specView->ValidHalf(LHS, e);
      if (e->Test()) return;
    }
  }
  // Depot row k is then the line of slot k.
  depotMap->Reverse();
}

// The array stays owned by this object and is valid until a later call reads the table again. Null
// means the read failed, with e set.
DbArray* DmCommandEnv::Triggers(Error* e) {
  // A connection outlives many commands: another's change to the table
  // since it was read (its generation moved, or none can be told) is read
  // again. Peeked before the read, so that a change made during it is
  // read at the next call.
  const uint32_t now = dm->Tables()->Table(kDmtTabTrigger)->PeekGeneration();
  if (triggers && now && now == triggersGeneration) return triggers;
  DbArray* rows = new DbArray(DmtTableList()[kDmtTabTrigger].schema);
  dm->GetTriggers(*rows, e);
  if (e->Test()) {
    delete rows;
    return nullptr;
  }
  // The old rows are dropped only now that the new ones were read in full; a failed read leaves
  // them and their generation in place.
  delete triggers;
  triggersGeneration = now;
  return triggers = rows;
}

const DmrDepot* DmCommandEnv::DepotAt(int slot) const { return DepotRow(depots, slot); }

// Counts the remote depots before the slot. With the types local, remote, local, remote, slot 3
// has index 1.
int DmCommandEnv::RemoteIndexOf(int slot) const {
  int n = 0;
  for (int k = 0; k < slot; ++k)
    if (DepotAt(k)->DPtype == kDmDepotRemote) ++n;
  return n;
}

const DmrDepot* DmCommandEnv::FindDepot(const StrPtr& path) {
  MapItem* m = depotMap ? depotMap->Check(LHS, path) : nullptr;
  return m ? DepotAt(depotMap->GetSlot(m)) : nullptr;
}

// A path in no known depot counts as local.
int DmCommandEnv::DepotTypeOf(const StrPtr& path) {
  const DmrDepot* d = FindDepot(path);
  return d ? d->DPtype : kDmDepotLocal;
}

// A file in a local depot may have its archive under another file's name, possibly in another
// depot; then that depot is the answer. Null when the path concerned matches no depot.
const DmrDepot* DmCommandEnv::FindArchiveDepot(const DmrRev& rev) {
  const DmrDepot* d = FindDepot(rev.REdfile);
  if (d && d->DPtype == kDmDepotLocal && rev.REafile.SCompare(rev.REdfile))
    return FindDepot(rev.REafile);
  return d;
}

// Maps a depot path to its archive path. A miss may only mean that the depot was added since the
// rows were read, so they are loaded once more before NoArchive is reported.
bool DmCommandEnv::ArchiveFileOf(const StrPtr& depotFile, StrBuf& archive, Error* e) {
  if (!archiveMap) {
    LoadDepots(e);
    if (e->Test()) return false;
  }
  // A root made on a disk that folds names keeps its archives under names
  // that no folding makes one (the server's own folding first, so both
  // spellings of a file it takes for one still name one archive).
  if (!DmArchivePath(archiveMap, escapeArchiveNames, depotFile, archive)) {
    LoadDepots(e);
    if (e->Test()) return false;
    if (!DmArchivePath(archiveMap, escapeArchiveNames, depotFile, archive)) {
      e->Set(MsgDm::NoArchive) << depotFile;
      return false;
    }
  }
  // Lowered after the mapping, so that the part that comes from the depot's map is folded as well.
  if (StrPtr::caseUse == StrPtr::ST_WINDOWS) StrOps::Lower(archive);
  return true;
}

// The caller owns the returned object; null comes with e set when the path has no archive or no
// external storage is available.
Lbr* DmCommandEnv::MapToArchive(const StrPtr& depotFile, const StrPtr& lbrRev, int lbrType,
                                Error* e) {
  StrBuf archive;
  if (!ArchiveFileOf(depotFile, archive, e)) return nullptr;
  DmExternal* x = DmGetExternal();
  if (!x) {
    e->Set(MsgDm::NoArchive) << depotFile;
    return nullptr;
  }
  return x->NewLbr(StorageKind(lbrType), depotFile, archive, lbrRev,
                   StrPtr::caseUse == StrPtr::ST_WINDOWS, e);
}

namespace {

const ErrorId kArchiveNameTooLong = {
    ErrorCode(E_FAILED, 0, GenericTooBig, 1, 0),
    "%depotFile% - name too long: its archive '%archive%', with the up to 3 bytes its "
    "storage adds to the name, would pass the %limit% bytes the depot's file system allows."};

// The most bytes a storage kind puts after an archive's own name (".gz"
// of a compressed single copy; ",v", ",t" and ",d" are shorter), and the
// longest name of a revision file below a ",d" folder ("1.<change>.gz").
constexpr int kArchiveSuffix = 3;
// With a ten-digit change number the name takes 2 + 10 + 3 = 15 bytes, so 20 leaves some room.
constexpr int kRevisionFileName = 20;

}  // namespace

// Tests each component of the archive path and its whole length against the file system's limits.
// Where there is nothing to measure, for a remote depot or a path that maps to no archive, it
// answers true and leaves e alone.
bool DmCommandEnv::ArchiveNameFits(const StrPtr& depotFile, Error* e) {
  if (DepotTypeOf(depotFile) == kDmDepotRemote) return true;
  StrBuf archive;
  Error ignored;
  if (!ArchiveFileOf(depotFile, archive, &ignored)) return true;
  // The limits of the nearest folder that is there already, remembered for
  // the archive's own folder too: the files of one folder are looked up
  // once per command.
  auto upOf = [](const std::string& path) {
    // "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".", so repeated calls end at one of
    // the two names that stop the loop below.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash ? path.substr(0, slash) : "/";
  };
  const std::string parent = upOf(archive.Text());
  auto known = nameLimits.find(parent);
  // A miss adds at most two entries, one for the folder found and one for the parent, hence the
  // room for 2 in the test below.
  if (known == nameLimits.end()) {
    // A command's files come folder by folder: the folders met last are
    // the ones asked again, and a tree of any size holds this many.
    if (nameLimits.size() + 2 > kNameLimitsHeld) nameLimits.clear();
    std::string dir = parent;
    for (;;) {
      struct stat st;
      if (dir == "." || dir == "/" || (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) break;
      dir = upOf(dir);
    }
    // Another new folder below the same existing one may have been measured already.
    known = nameLimits.find(dir);
    if (known == nameLimits.end()) {
      long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
      long pathMax = pathconf(dir.c_str(), _PC_PATH_MAX);
      // pathconf returns -1 both on failure and where there is no fixed limit; the system's
      // constants then stand in.
      if (nameMax <= 0) nameMax = NAME_MAX;
      if (pathMax <= 0) pathMax = PATH_MAX;
      known = nameLimits.emplace(dir, std::make_pair(nameMax, pathMax)).first;
    }
    if (dir != parent) known = nameLimits.emplace(parent, known->second).first;
  }
  const long nameMax = known->second.first;
  const long pathMax = known->second.second;
  // Assumes the longest case, a revision file in a folder: an archive path of 100 bytes counts as
  // 100 + 3 + 1 + 20 = 124.
  long length = archive.Length() + kArchiveSuffix + 1 + kRevisionFileName;
  // A relative path is completed with the working directory and a slash: with a directory of 30
  // bytes, the 124 become 155. The directory is asked for once and kept.
  if (archive.Text()[0] != '/') {
    if (workingDir.empty()) {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) workingDir = cwd;
    }
    if (!workingDir.empty()) length += static_cast<long>(workingDir.size()) + 1;
  }
  // The path limit includes the terminating null, so a length equal to it is already too long.
  long limit = length >= pathMax ? pathMax : 0;
  const char* name = archive.Text();
  for (const char* p = name;; ++p) {
    if (*p && *p != '/') continue;
    // The storage suffix extends only the last component. Where names may have 255 bytes, a final
    // name of 253 counts as 256 and fails, while a folder of 253 passes.
    long n = static_cast<long>(p - name) + (*p ? 0 : kArchiveSuffix);
    // A component that is too long replaces the path limit in the message.
    if (n > nameMax) limit = nameMax;
    if (!*p) break;
    name = p + 1;
  }
  if (!limit) return true;
  e->Set(kArchiveNameTooLong) << depotFile << archive << static_cast<int>(limit);
  return false;
}

// The result is read from e, so e must be clear on entry.
bool DmCommandEnv::NewMappedFileFits(const StrPtr& depotFile, Error* e) {
  StrBuf name(depotFile);
  DmtCheckName(name, kDmtNameMappedTarget, e);
  return !e->Test() && ArchiveNameFits(depotFile, e);
}

// The depot is looked up by the revision's own path, but the archive is opened by REafile, which
// may name another file.
Lbr* DmCommandEnv::ArchivePathOf(const DmrRev& rev, Error* e) {
  MapItem* m = depotMap ? depotMap->Check(LHS, rev.REdfile) : nullptr;
  if (!m) {
    // Kept apart from e, so that a failed reload is reported together with NoDepot, while a
    // successful one leaves no trace.
    Error reload;
    LoadDepots(&reload);
    m = !reload.Test() && depotMap ? depotMap->Check(LHS, rev.REdfile) : nullptr;
    if (!m) {
      if (reload.Test()) *e = reload;
      e->Set(MsgDm::NoDepot) << rev.REdfile;
      return nullptr;
    }
  }
  // Slots are those of the map as it is now, possibly just rebuilt, so the slot is taken after the
  // lookup is settled.
  int slot = depotMap->GetSlot(m);
  if (DepotAt(slot)->DPtype != kDmDepotRemote)
    return MapToArchive(rev.REafile, rev.REarev, rev.REatype, e);
  if (!remotes) {
    e->Set(MsgDm::ArchiveFailed) << DepotAt(slot)->DPname;
    return nullptr;
  }
  StrBuf kind;
  kind << StorageKind(rev.REatype);
  return remotes->NewLbr(RemoteIndexOf(slot), kind, rev.REafile, rev.REarev);
}

// Only a hint to the remote depot: whatever is not remote or not found is passed over silently,
// and the depots are not reloaded for it.
void DmCommandEnv::PrefetchArchive(const DmrRev& rev) {
  MapItem* m = remotes && depotMap ? depotMap->Check(LHS, rev.REdfile) : nullptr;
  if (!m) return;
  int slot = depotMap->GetSlot(m);
  if (DepotAt(slot)->DPtype != kDmDepotRemote) return;
  StrBuf kind;
  kind << StorageKind(rev.REatype);
  remotes->Prefetch(RemoteIndexOf(slot), kind, rev.REafile, rev.REarev);
}

// Without an authentication server the pipe reads the local table. Otherwise the rows are fetched
// into memory in full, so the link can close on return while the pipe lives on.
DbPipe* DmCommandEnv::AuthTablePipe(DbQuery* q, int table, Error* e) {
  if (!server->AuthServer().Length()) return new DbPipeDb(q, table);
  DmExternal* x = DmGetExternal();
  std::unique_ptr<DmRemoteLink> link(
      x ? x->NewLink(StrRef("authServer"), server->AuthServer(), server->Unicode(), server)
        : nullptr);
  if (!link) {
    e->Set(MsgDm::RmtAuthFailed);
    return nullptr;
  }
  DbArray* rows = new DbArray(DmtTableList()[table].schema);
  link->DbPipe(StrRef(DmtTableList()[table].name), *rows, e);
  if (e->Test()) {
    delete rows;
    return nullptr;
  }
  return new DbPipeArray(rows, 1);
}

// With a change server, its number is accepted only if it is not below the local counter, which is
// then moved up to it. At a local 120, an answer of 118 fails with OutOfSequence, while 121 is
// stored and returned. A return of 0 means that e is set.
int DmCommandEnv::NextChangeNumber(int increment, Error* e) {
  const StrRef change("change");
  if (!server->ChangeServer().Length()) return dm->NextCounter(change, increment, e);

  DmExternal* x = DmGetExternal();
  StrBuf value;
  {
    std::unique_ptr<DmRemoteLink> link(
        x ? x->NewLink(StrRef("changeServer"), server->ChangeServer(), server->Unicode(), server)
          : nullptr);
    if (!link) {
      // Nothing was asked of the change server: this command alone fails.
      e->Set(MsgDm::RmtSequenceNoLink) << change;
      return 0;
    }
    // The link is closed at the end of this block, before the local counter is read.
    link->Sequence(change, increment, value, e);
  }
  if (e->Test()) return 0;
  int remote = value.Atoi();
  int local = dm->GetCounterInt(change, 0, e);
  if (e->Test()) return 0;
  if (remote < local) {
    e->Set(MsgDm::OutOfSequence) << local << remote;
    return 0;
  }
  dm->SetCounterInt(change, remote, 1, 0, e);
  return e->Test() ? 0 : remote;
}

// --- free space ---

void DmCommandEnv::FilesystemNames(StrArray& names) {
  for (const char* n : {"QXROOT", "QXJOURNAL", "QXLOG", "TEMP", "journalPrefix"})
    names.Put(StrRef(n));
  for (int k = 0; depots && k < depots->Count(); ++k)
    if (HoldsFiles(DepotAt(k))) names.Put(DepotAt(k)->DPname);
}

// The fixed names are tested first, so a depot with one of them cannot be reached here. Any other
// name is taken as a depot, and if that has no archive path, as a path itself.
bool DmCommandEnv::FilesystemPath(const StrPtr& name, StrBuf& path, Error*) {
  path.Clear();
  if (name == "QXROOT") {
    path.Set(".");
  } else if (name == "QXJOURNAL") {
    path.Set(server->Journal());
  } else if (name == "QXLOG") {
    path.Set(server->Log());
  } else if (name == "journalPrefix") {
    path.Set(server->JournalPrefix());
  } else if (name == "TEMP") {
    // A name inside the directory, not a file made there: a command cut
    // short by a stop or a kill would leave that file behind.
    FileSys::GlobalTempDir(path);
    path << "/x";
  } else {
    StrBuf depotFile;
    // This file need not exist; it only gives the map a path inside the depot.
    depotFile << "//" << name << "/diskspace";
    Error ignored;
    if (!ArchiveFileOf(depotFile, path, &ignored)) path.Set(name);
  }
  // A setting that is empty, such as an unset journal, yields false and is left out of the space
  // checks.
  return path.Length() != 0;
}

// False means that the space is unknown. Errors of the measurement are not passed on, so callers
// skip that filesystem instead of failing the command.
bool DmCommandEnv::FilesystemSpace(DiskSpace& space, const StrPtr& name, Error* e) {
  StrBuf path;
  if (!FilesystemPath(name, path, e)) return false;
  Error ignored;
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  f->Set(path);
  space.Get(f.get(), &ignored);
  // A memory file system reports no useful free size.
  if (ignored.Test() || space.fsType == "ramfs") return false;
  if (space.freeBytes < 0) space.freeBytes = 0;
  return true;
}

// Stops at the first filesystem that is short. With 300 bytes free, a minimum of 100 and an
// estimate of 500, the minimum passes and the estimate fails.
void DmCommandEnv::CheckDiskSpace(int flags, long long estimate, Error* e) {
  auto check = [&](const StrPtr& name, long long minimum) {
    // A minimum of 0 switches off the estimate check too, not just the minimum.
    if (!minimum) return;
    DiskSpace space;
    if (!FilesystemSpace(space, name, e)) return;
    if (space.freeBytes < minimum)
      e->Set(MsgDm::DiskSpaceMinimum) << name << SizeText(space.freeBytes) << SizeText(minimum);
    else if (space.freeBytes < estimate)
      e->Set(MsgDm::DiskSpaceEstimated) << name << SizeText(space.freeBytes) << SizeText(estimate);
  };
  for (const FsCheck& c : kFsChecks) {
    if (flags & c.bit) check(StrRef(c.name), server->FreeSpaceMin(c.which));
    if (e->Test()) return;
  }
  if (!(flags & kDmFsDepots)) return;
  for (int k = 0; depots && k < depots->Count() && !e->Test(); ++k)
    if (HoldsFiles(DepotAt(k))) check(DepotAt(k)->DPname, server->FreeSpaceMin(kFsDepot));
}

// A percentage minimum (-N) becomes N% of its filesystem's total size. For
// the depots one filesystem stands for all: the one with the least free
// space among those that can be read, the one that fills first.
void DmCommandEnv::ResolveSpaceMinimums() {
  auto percentOf = [](long long min, long long total) {
    // A setting of -10 on a filesystem of 2000 bytes gives 200. The arithmetic is done in double
    // because the product of a large size and the percentage might not fit an integer.
    return static_cast<long long>(static_cast<double>(-min) / 100.0 * static_cast<double>(total));
  };
  Error ignored;
  for (const FsCheck& c : kFsChecks) {
    long long min = server->FreeSpaceMin(c.which);
    // The result is stored in the server as a number of 0 or more, so it is computed once and not
    // again on later calls. A filesystem that cannot be measured gets 0, which turns its check
    // off.
    if (min >= 0) continue;
    DiskSpace space;
    server->SetFreeSpaceMin(
        c.which, FilesystemSpace(space, StrRef(c.name), &ignored) ? percentOf(min, space.totalBytes) : 0);
  }
  long long min = server->FreeSpaceMin(kFsDepot);
  if (min >= 0) return;
  bool found = false;
  long long heldFree = 0, heldTotal = 0;
  for (int k = 0; depots && k < depots->Count(); ++k) {
    DiskSpace space;
    if (!HoldsFiles(DepotAt(k)) || !FilesystemSpace(space, DepotAt(k)->DPname, &ignored)) continue;
    // With 50 free of 1000 in one depot and 30 free of 200 in another, the second is held, and a
    // setting of -10 becomes 20 for all depots.
    if (!found || space.freeBytes < heldFree) {
      heldFree = space.freeBytes;
      heldTotal = space.totalBytes;
      found = true;
    }
  }
  server->SetFreeSpaceMin(kFsDepot, found ? percentOf(min, heldTotal) : 0);
}

// --- revision source ---

DbPipe* DmCommandEnv::RevisionPipe(DbQuery* q, DbPipe* local, int noRemote, int localOnly,
                                   int range, int dirs, MapTable* map) {
  // Holds one pipe per depot row, so that a position here equals the depot's slot in depotMap.
  // This function takes over local: it is returned, placed in the switch or deleted, and the
  // caller must not use it on its own afterwards.
  std::vector<DbPipe*> pipes;
  bool special = false, usedLocal = false;
  for (int k = 0; depots && k < depots->Count(); ++k) {
    const DmrDepot* d = DepotAt(k);
    StrBuf pattern;
    DmtMakeDepotWildPath(pattern, d->DPname);
    DbPipe* p = nullptr;
    // No path of this depot can match the caller's map, so its slot gets an empty pipe below.
    if (map && !map->JoinCheck(LHS, pattern)) {
      p = nullptr;
    } else if (d->DPtype == kDmDepotSpec) {
      if (!localOnly) p = new DbPipeDb(q, kDmtTabRevsx);
    } else if (d->DPtype == kDmDepotRemote) {
      if (!noRemote && !localOnly && remotes) {
        std::unique_ptr<MapTable> limit;
        if (map) {
          // Joins the caller's map with this one depot's line, so the remote pipe is limited to
          // what was asked for.
          MapTable one;
          one.Insert(pattern, d->DPmap);
          limit.reset(map->Join2(LHS, &one, LHS));
        }
        p = remotes->NewPipe(RemoteIndexOf(k), range, dirs, limit.get(),
                             DmtTableList()[kDmtTabRev].schema);
      }
    } else {
      // Shared by all depots that are neither spec nor remote, so the same pointer may stand in
      // several slots.
      p = local;
      usedLocal = true;
    }
    if (p && p != local) special = true;
    // Skipping a depot would shift the slots of those after it, so an empty pipe takes its place.
    pipes.push_back(p ? p : new DbPipeDummy(local->layout));
  }

  // No depot needs a source of its own, so the switch would add nothing: the placeholders are
  // deleted and local serves alone.
  if (!special) {
    for (DbPipe* p : pipes)
      if (p != local) delete p;
    return local;
  }
  // No slot refers to local, so the switch will never see it and it has to be freed here.
  if (!usedLocal) {
    local->Release();
    delete local;
  }
  return new DbPipeSwitch(pipes, "REdfile", *depotMap);
}

void DmCommandEnv::LogEvent(DmLoggable& event) { server->LogEvent(event); }

void DmCommandEnv::RemoteStats(int kind, StrBuf& text) {
  if (remotes) remotes->Stats(kind, text);
}

// Without remote depots nothing can have been stopped, which 0 stands for.
int DmCommandEnv::RemoteKilled(int kind) { return remotes ? remotes->Killed(kind) : 0; }

void DmCommandEnv::RemoteClear() {
  if (remotes) remotes->Reset();
}
