/*
 * Keeps one shared object per key for a server's files, directories, revisions, shelved files and
 * spec lists. The find methods only look an object up, while the create methods return the known
 * one or make and store it. collectGarbage sweeps these tables in turn, one per call, and drops or
 * empties what is no longer in use. The makers of lists are shared by all servers and can be
 * replaced from outside.
 */
#include "desktop/obj/server.h"

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formdesclist.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/protect.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamlist.h"
#include "desktop/obj/sweep.h"
#include "desktop/obj/user.h"

namespace Obj {

namespace {

Ptr<Object> MakeDepotStreamList(Stash* stash, const QString& depot) {
  auto* list = new StreamFilterFormList(stash);
  list->filter()->setDepot(depot);
  return Ptr<Object>(list);
}

Server::StreamListMaker sStreamListMaker = &MakeDepotStreamList;

QHash<int, Server::FormListMaker>& FormListMakers() {
  // Made on first use, so a maker can be set during static initialization, whichever source file
  // is initialized first.
  static QHash<int, Server::FormListMaker> makers;
  return makers;
}

Ptr<FormList> MakeDepotList(Stash* stash) { return Ptr<FormList>(new DepotFormList(stash)); }
Ptr<FormList> MakeClientList(Stash* stash) { return Ptr<FormList>(new ClientFormList(stash)); }
Ptr<FormList> MakeStreamList(Stash* stash) { return Ptr<FormList>(new StreamFormList(stash)); }
Ptr<FormList> MakeUserList(Stash* stash) { return Ptr<FormList>(new UserFormList(stash)); }
Ptr<FormList> MakeBranchList(Stash* stash) { return Ptr<FormList>(new BranchFormList(stash)); }
Ptr<FormList> MakeGroupList(Stash* stash) { return Ptr<FormList>(new GroupFormList(stash)); }
Ptr<FormList> MakeLabelList(Stash* stash) { return Ptr<FormList>(new LabelFormList(stash)); }
Ptr<FormList> MakeJobList(Stash* stash) { return Ptr<FormList>(new JobFormList(stash)); }
Ptr<FormList> MakeChangeList(Stash* stash) { return Ptr<FormList>(new ChangeFormList(CHANGE, stash)); }
Ptr<FormList> MakePendingChangeList(Stash* stash) { return Ptr<FormList>(new ChangeFormList(PENDING_CHANGE, stash)); }

// The lists the model builds itself; a maker set for a type stands in.
Server::FormListMaker BuiltInMaker(ObjectType type) {
  switch (type) {
    case BRANCH: return &MakeBranchList;
    case CHANGE: return &MakeChangeList;
    case CLIENT: return &MakeClientList;
    case DEPOT: return &MakeDepotList;
    case GROUP: return &MakeGroupList;
    case JOB: return &MakeJobList;
    case LABEL: return &MakeLabelList;
    case PENDING_CHANGE: return &MakePendingChangeList;
    case STREAM: return &MakeStreamList;
    case USER: return &MakeUserList;
    // formList returns null for such a type unless a maker was set for it.
    default: return nullptr;
  }
}

// A list made less than this long ago is not refreshed again.
const int kStreamListAgeMs = 2000;

}  // namespace

// Null brings back the built-in maker.
void Server::SetStreamListMaker(StreamListMaker maker) { sStreamListMaker = maker ? maker : &MakeDepotStreamList; }

void Server::SetFormListMaker(ObjectType type, FormListMaker maker) {
  if (maker)
    FormListMakers().insert(type, maker);
  else
    FormListMakers().remove(type);
}

// Looks for a list already made, then a maker set for the type, then the built-in one. A maker set
// after the list was made does not replace that list. A null result is not stored, so the next
// call tries again.
Ptr<FormList> Server::formList(ObjectType type) {
  auto it = mFormLists.find(type);
  if (it != mFormLists.end()) return it.value();
  FormListMaker maker = FormListMakers().value(type);
  if (!maker) maker = BuiltInMaker(type);
  if (!maker) return Ptr<FormList>();
  Ptr<FormList> list = maker(stash());
  if (list) mFormLists.insert(type, list);
  return list;
}

Ptr<DepotFormList> Server::depotList() {
  // The cast is unchecked: a maker set for DEPOT must return a DepotFormList.
  return Ptr<DepotFormList>(static_cast<DepotFormList*>(formList(DEPOT).get()));
}

Ptr<Protect> Server::protectionsForm() {
  if (!mProtect) mProtect.reset(new Protect(stash()));
  return mProtect;
}

Server::Server(Stash* stash, const QString& key)
    : Object(SERVER, stash),
      mFormDescList(new Op::FormDescList),
      mName(key),
      mCaseSensitive(stash && stash->isServerCaseSenstive()) {
  // The root goes through the same table as other directories, so a later createDirectory for its
  // path returns this object.
  mDepotRoot = createDirectory(Core::Path::DepotRootPath());
}

Server::~Server() {
  // Other holders see them as stale.
  for (const Ptr<FileRevision>& r : qAsConst(mRevisions))
    if (r) r->markValid(false);
  delete mFormDescList;
}

Ptr<File> Server::findFile(const QString& path) const {
  // The cast relies on createFile, which stores only File objects in this table.
  return Ptr<File>(static_cast<File*>(mFiles.value(keyOf(path)).get()));
}

// Returns the one File for the path's key, or null for an empty path. The path must be unescaped.
Ptr<File> Server::createFile(const QString& path) {
  if (path.isEmpty()) return Ptr<File>();
  Core::EscapedPath::CheckUnescaped(path, __FILE__, __LINE__);
  const QString key = keyOf(path);
  Stash* s = stash();
  // File::Create gets only the key, so the file manager is told the path as spelled before the
  // file is made.
  if (FileManager* fm = s ? s->fileManager() : nullptr) fm->fileStateFromKey(path, key);
  Ptr<FileSpec>& entry = mFiles[key];
  if (!entry) entry = File::Create(s, key);
  return Ptr<File>(static_cast<File*>(entry.get()));
}

Ptr<Directory> Server::findDirectory(const QString& path) const { return mDirectories.value(keyOf(path)); }

Ptr<Directory> Server::createDirectory(const QString& path) {
  if (path.isEmpty()) return Ptr<Directory>();
  Ptr<Directory>& entry = mDirectories[keyOf(path)];
  // The directory keeps the spelling of the first caller; a later path with the same key returns
  // this same object.
  if (!entry) entry.reset(new Directory(stash(), path));
  return entry;
}

Ptr<FileRevision> Server::findFileRevision(const QString& revisionPath) const {
  return mRevisions.value(keyOf(revisionPath));
}

Ptr<FileRevision> Server::createFileRevision(const QString& revisionPath) {
  if (revisionPath.isEmpty()) return Ptr<FileRevision>();
  Core::EscapedPath::CheckUnescaped(revisionPath, __FILE__, __LINE__);
  Ptr<FileRevision>& entry = mRevisions[keyOf(revisionPath)];
  if (!entry) entry.reset(new FileRevision(stash(), revisionPath));
  return entry;
}

Ptr<ShelvedFile> Server::findShelveFile(const QString& depotPath, const QString& change) const {
  if (!Core::Path::IsDepotPath(depotPath)) return Ptr<ShelvedFile>();
  // The change is part of the key: "//depot/a.c@1250" and "//depot/a.c@1260" are two shelved files
  // of one depot file.
  const QString key = keyOf(depotPath + QLatin1Char('@') + change);
  return Ptr<ShelvedFile>(static_cast<ShelvedFile*>(mShelvedFiles.value(key).get()));
}

Ptr<ShelvedFile> Server::createShelveFile(const QString& depotPath, const QString& change) {
  if (!Core::Path::IsDepotPath(depotPath)) return Ptr<ShelvedFile>();
  Core::EscapedPath::CheckUnescaped(depotPath, __FILE__, __LINE__);
  Ptr<FileSpec>& entry = mShelvedFiles[keyOf(depotPath + QLatin1Char('@') + change)];
  if (!entry) {
    const Ptr<File> file = findFile(depotPath);
    // A file already known lends its own spelling of the path, so both objects show the same name.
    const QString name = file ? file->path() : depotPath;
    entry.reset(new ShelvedFile(stash(), name, change));
  }
  return Ptr<ShelvedFile>(static_cast<ShelvedFile*>(entry.get()));
}

// Returns the depot's stream list, made on first use, and starts a refresh if it is old enough. A
// list being updated is returned as it is; without a store no refresh is started.
Ptr<Object> Server::refreshStreamDepot(const Ptr<Form>& depot) {
  if (!depot) return Ptr<Object>();
  Stash* s = stash();
  const QString key = depot->hashKey();
  Ptr<Object>& list = mStreamFilterLists[key];
  if (!list) {
    if (sStreamListMaker) list = sStreamListMaker(s, depot->name());
    if (!list) {
      // The lookup above has already put an empty entry into the table, which must go when no list
      // was made.
      mStreamFilterLists.remove(key);
      return Ptr<Object>();
    }
  } else if (list->isUpdating()) {
    return list;
  } else {
    list->setStash(s);
  }
  // A copy, because validate may run code that changes the table and so ends the reference. It
  // also keeps the list alive until the return.
  const Ptr<Object> out = list;
  if (!s) return out;
  // The fetch mode belongs to the store and is shared, so it is changed for this one call and then
  // put back. A list 1500 ms old is left alone, one 2500 ms old is fetched again.
  const int mode = s->specListFetchMode();
  s->setSpecListFetchMode(0);
  out->validate(s, kStreamListAgeMs, true);
  s->setSpecListFetchMode(mode);
  return out;
}

// Each call does one step to keep it short, so five calls make a full round: files, revisions,
// directories, shelved files, spec lists.
void Server::collectGarbage() {
  const qint64 now = Clock::Now();
  switch (mGcPhase) {
    case 0:
      checkDepotFiles(now);
      mGcPhase = 1;
      break;
    case 1:
      checkRevisions(now);
      mGcPhase = 2;
      break;
    case 2:
      CheckDirectories(mDirectories, &mDirectoryResumeKey);
      mGcPhase = 3;
      break;
    case 3:
      checkShelvedFiles(now);
      mGcPhase = 4;
      break;
    default:
      checkSpecLists(now);
      mGcPhase = 0;
      break;
  }
}

int Server::checkRevisions(qint64 now) {
  // The resume key lets a later call go on where this one stopped. The predicate is true for an
  // entry that may go, which includes empty ones.
  return Sweep(mRevisions, &mRevisionResumeKey, [now](const QString&, const Ptr<FileRevision>& r) {
    return !r || r->clearObject(now, 1);
  });
}

int Server::checkShelvedFiles(qint64 now) {
  return Sweep(mShelvedFiles, &mShelvedResumeKey, [now](const QString&, const Ptr<FileSpec>& f) {
    return !f || f->clearObject(now, 1);
  });
}

int Server::checkDepotFiles(qint64 now) {
  ObjectCache* cache = ObjectCache::Instance();
  return Sweep(mFiles, &mFileResumeKey, [cache, now](const QString&, const Ptr<FileSpec>& f) {
    auto* file = static_cast<File*>(f.get());
    // Both must agree, and the cache is asked only once clearObject has allowed it.
    return !file || (file->clearObject(now, 1) && cache->canRemoveFile(file, now));
  });
}

int Server::checkSpecLists(qint64 now) {
  int examined = 0;
  // Only these four types are swept; other lists keep their content. constFind makes no list that
  // nobody asked for.
  for (ObjectType type : {BRANCH, CHANGE, GROUP, LABEL}) {
    // By reference: a copy would count as a holder.
    const auto it = mFormLists.constFind(type);
    if (it == mFormLists.constEnd() || !it.value()) continue;
    const Ptr<FormList>& list = it.value();
    ++examined;
    if (list->clearObject(now, 1)) {
      // The list object stays in the table, so its holders keep a working pointer; it is only
      // emptied and marked as not valid.
      list->clearList();
      list->markValid(false);
    }
  }
  return examined;
}

int Server::CheckDirectories(QHash<QString, Ptr<Directory>>& table, QString* resumeKey) {
  const qint64 now = Clock::Now();
  return Sweep(
      table, resumeKey,
      [&table, now](const QString& key, const Ptr<Directory>& d) {
        if (!d) return true;
        const Ptr<Directory> parent = table.value(Core::Path::ToParent(key));
        // A directory stays while its parent is being updated. A parent that is not in the table
        // holds nothing back.
        return (!parent || !parent->isUpdating()) && d->clearObject(now, 1);
      },
      true);
}

}  // namespace Obj
