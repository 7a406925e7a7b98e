/*
 * Keeps a table of file states by path key and fills it from the server's answers. Paths and
 * revisions queued by the schedule calls are batched by the work timer into fstat or filelog
 * operations for the stash's context. An fstat row or message comes back as a fresh state, which
 * setState merges into the table so that the depot and the local file of one row can share a
 * state. Directory mappings and local digests are cached beside it, the digests computed on Qt's
 * pool. A changed root or view resets the local states and drops queues and mappings, which rested
 * on the old workspace.
 */
#include "desktop/obj/filemanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <atomic>
#include <QFileInfo>
#include <QTimer>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filesniffer.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/sweep.h"
#include "desktop/obj/user.h"
#include "support/msgdm.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"
#include "desktop/op/map.h"
#include "desktop/op/operation.h"

namespace Obj {

namespace {

typedef QFutureWatcher<FileManager::LocalDigest> DigestWatcher;

const int kRevSetMetaType = qRegisterMetaType<RevSet>("RevSet");

// The period of the work timer, and the time one run may take.
const int kWorkPeriodMs = 100;
const int kWorkBudgetMs = 99;

// Dynamic properties on the operation, since the answer slots get just the operation and its data:
// whether an fstat was asked for depot paths, and which revisions a filelog has still to answer.
const char kIsDepotPath[] = "Obj::FileManager::IsDepotPath";
const char kRevSet[] = "Obj::FileManager::RevSet";

int LevelOf(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  return c ? c->serverProtocol().serverVersion() : 0;
}

QStringList FstatOptions(Stash* stash, Op::FstatAncillaryFlags flags) {
  Op::FstatFlags f;
  f.setServerVersion(LevelOf(stash));
  f.setAncillaryFlags(flags);
  return f.format();
}

}  // namespace

FileManager::FileManager(Stash* stash) : QObject(stash), mStash(stash), workTimer(new QTimer(this)) {
  (void)kRevSetMetaType;
  // Single-shot and restarted at the end of doWork, so the period counts from the end of a run and
  // slow runs do not pile up.
  workTimer->setSingleShot(true);
  connect(workTimer, &QTimer::timeout, this, &FileManager::doWork);
  workTimer->start(kWorkPeriodMs);
  Op::Context* c = stash ? stash->context() : nullptr;
  if (!c) return;
  connect(c, qOverload<const Op::ClientChangeEvent&>(&Op::Context::clientChanged), this,
          &FileManager::clientChanged);
  adapter = new FileSnifferContextAdapter(c);
  // Outside listeners hear a batch before the file objects are dirtied.
  connect(adapter, &FileSnifferContextAdapter::dirtyFiles, this, &FileManager::dirtyFiles);
  connect(adapter, &FileSnifferContextAdapter::dirtyDirs, this, &FileManager::dirtyDirs);
  connect(adapter, &FileSnifferContextAdapter::refreshAll, this, &FileManager::refreshAll);
  // Direct connections run in the order they were made, so the manager's own slots must stay below
  // the signal forwarding above.
  connect(adapter, &FileSnifferContextAdapter::dirtyFiles, this, &FileManager::onDirtyFiles);
  connect(adapter, &FileSnifferContextAdapter::dirtyDirs, this, &FileManager::onDirtyDirs);
  connect(adapter, &FileSnifferContextAdapter::filesSubmitted, this, &FileManager::onFilesSubmitted);
}

FileManager::~FileManager() {
  delete adapter;
  workTimer->stop();
  // No computation may finish into a manager that is gone.
  for (QFutureWatcherBase* w : findChildren<QFutureWatcherBase*>()) {
    disconnect(w, nullptr, this, nullptr);
    // Blocks until a digest that is being read is done. The watchers are children, so QObject's
    // destructor deletes them afterwards.
    w->waitForFinished();
  }
}

// Folds the spellings of a path that mean the same file into one key. On a server that ignores
// case //depot/A.txt becomes //depot/a.txt. A local path has its drive letter converted first and
// is lowercased just when both the server and the local file system ignore case. A null stash
// counts as a server that ignores it.
QString FileManager::keyOf(const QString& path) const {
  const bool serverCase = mStash && mStash->isServerCaseSenstive();
  if (Core::Path::IsDepotPath(path)) return serverCase ? path : path.toLower();
  const QString local = Platform::ConvertDriveLetter(path);
  return serverCase || ObjectCache::LocalFilesCaseSensitive() ? local : local.toLower();
}

// Asking creates: a path without a state gets one in the table. An empty path gives null and
// leaves the table alone.
Ptr<FileState> FileManager::fileState(const QString& path) {
  if (path.isEmpty()) return Ptr<FileState>();
  if (Core::Path::IsDepotPath(path)) Core::EscapedPath::CheckUnescaped(path, __FILE__, __LINE__);
  return fileStateFromKey(path, keyOf(path));
}

// Looks without creating. The pointer is borrowed from the table, and a later setState or
// configurationChanging may replace the entry and release the state.
FileState* FileManager::fileStateFromKey(const QString& key) const { return states.value(key).get(); }

Ptr<FileState> FileManager::fileStateFromKey(const QString& path, const QString& key) {
  // isCanonical compares with this key when the stash finds no file object for a path.
  lastKey = key;
  auto it = states.find(key);
  if (it == states.end()) it = states.insert(key, createFileState(path));
  return it.value();
}

Ptr<FileState> FileManager::createFileState(const QString& path) const {
  Ptr<FileState> s(new FileState);
  if (Core::Path::IsDepotPath(path)) {
    s->depotPath = path;
    return s;
  }
  s->localPath = path;
  // Until an answer says otherwise, a local file counts as one the depot does not know. Its
  // actions are computed at once, so that it has them before any fstat has run.
  s->disposition = Op::FileDisp_NotInDepot;
  Op::Context* c = mStash ? mStash->context() : nullptr;
  const LocalState* local = ObjectCache::Instance()->createLocalState(mStash, path);
  s->computeActions(mStash && mStash->isClientValid(), false,
                    c ? c->maximumPermission() : Op::MaxPermUnknown,
                    mStash ? mStash->serverVersion() : 0, local && local->size > 0 ? local->size : 0);
  return s;
}

void FileManager::scheduleForFstat(const Op::QXPath& path) {
  // The escaped path is the key, so a path scheduled twice before the next run is sent once, and
  // the batch can take the keys as arguments unchanged. A path with a specifier such as a revision
  // goes to the other queue, whose rows are handled by processRevisionFstat.
  const QString key = path.qxEscapedPath();
  if (key.isEmpty()) return;
  (path.specLimit().isNull() ? fstatPaths : revisionPaths).insert(key);
}

void FileManager::scheduleRevisionUpdate(const Ptr<FileRevision>& revision) {
  if (revision) revisionUpdates.append(revision);
}

Op::Operation* FileManager::createFstatOperation(bool isDepotPath) {
  Op::Operation* op = Op::Operation::Create(Op::OP_FSTAT);
  op->setIsTagged(true);
  // Decides which file an answer may bring into being: with true the depot file is created and the
  // local one mostly looked up, with false the local one is created and the depot one looked up.
  op->setProperty(kIsDepotPath, isDepotPath);
  connect(op, &Op::Operation::start, this, &FileManager::fstatStart);
  connect(op, &Op::Operation::message, this, &FileManager::fstatMessage);
  connect(op, &Op::Operation::fstatData, this, &FileManager::fstatData);
  return op;
}

Op::Operation* FileManager::createRevisionFstatOperation() {
  Op::Operation* op = createFstatOperation(false);
  op->addArgs(FstatOptions(mStash, Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_BothPaths));
  // These rows describe the revision asked for. Through fstatData they would replace the file's
  // current state with that of an older revision. Messages still go to fstatMessage.
  disconnect(op, &Op::Operation::fstatData, this, &FileManager::fstatData);
  connect(op, &Op::Operation::fstatData, this, &FileManager::processRevisionFstat);
  op->setIsTagged(true);
  return op;
}

Op::Operation* FileManager::createDirsOperation(DirsRestrictType restrict, bool includeDeleted,
                                                const QString& name) {
  Op::Operation* op = Op::Operation::Create(Op::OP_DIRS);
  if (restrict == DirsRestrict_Client) {
    // With no valid client the flag is left out and the listing is not restricted.
    if (mStash && mStash->isClientValid()) op->addArg(QStringLiteral("-C"));
  } else if (restrict == DirsRestrict_Stream) {
    op->addArg(QStringLiteral("-S"));
    op->addArg(name);
  }
  if (includeDeleted) op->addArg(QStringLiteral("-D"));
  return op;
}

Op::Operation* FileManager::buildFilesWork() {
  Op::Operation* op = createFstatOperation(false);
  op->addArgs(FstatOptions(mStash, Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_H |
                                       Op::FstatAncillary_BothPaths));
  const QList<QString> paths = fstatPaths.values();
  // The queue must be emptied while the batch is built: buildWork would otherwise find it filled
  // again, and the loop in doAllWork would not end.
  fstatPaths.clear();
  for (const QString& p : paths) op->addArg(p);
  return op;
}

Op::Operation* FileManager::buildRevisionWork() {
  Op::Operation* op = createRevisionFstatOperation();
  const QList<QString> paths = revisionPaths.values();
  revisionPaths.clear();
  for (const QString& p : paths) op->addArg(p);
  return op;
}

Op::Operation* FileManager::buildRevisionUpdateWork() {
  Op::Operation* op = Op::Operation::Create(Op::OP_FILELOG);
  // The operation carries its own copy of the set, as revisionUpdates is cleared below and may
  // fill up again before the answers arrive.
  op->setProperty(kRevSet, QVariant::fromValue(revisionUpdates));
  op->addListener(this, "filelog");
  op->setIsTagged(true);
  // -l asks for the full change descriptions, -m 1 for a single revision per argument instead of
  // the file's whole history.
  op->addArgs({QStringLiteral("-l"), QStringLiteral("-m"), QStringLiteral("1")});
  for (const Ptr<FileRevision>& r : qAsConst(revisionUpdates)) op->addArg(r->escapedPath());
  revisionUpdates.clear();
  return op;
}

// Builds one operation from the first queue that holds anything, revisions before plain files.
// Null means that the three queues are empty, which is what ends the callers' loops.
Op::Operation* FileManager::buildWork() {
  if (!revisionUpdates.isEmpty()) return buildRevisionUpdateWork();
  if (!revisionPaths.isEmpty()) return buildRevisionWork();
  if (!fstatPaths.isEmpty()) return buildFilesWork();
  return nullptr;
}

// Takes the operation over. Without a context it is deleted here, so a caller must not touch it
// after this call.
void FileManager::scheduleWork(Op::Operation* op) {
  // The arguments can be thousands of paths.
  op->setSuppressArgumentsInLog(true);
  Op::Context* c = mStash ? mStash->context() : nullptr;
  if (c)
    c->scheduleTask(op);
  else
    delete op;
}

void FileManager::doWork() {
  QElapsedTimer stopwatch;
  stopwatch.start();
  for (;;) {
    // One step per turn: a batch from the queues, or, when these are empty, some work on dirty
    // local directories, which get the same stopwatch and so share the budget.
    if (Op::Operation* op = buildWork()) {
      scheduleWork(op);
    } else if (!mStash || !ObjectCache::Instance()->dirtyLocalDirectories(mStash, stopwatch)) {
      break;
    }
    // Checked after the step, so a run does at least one. A step that ends at 99 ms is still
    // followed by another; one that ends at 100 ms is the last.
    if (stopwatch.elapsed() > kWorkBudgetMs) break;
  }
  workTimer->start(kWorkPeriodMs);
}

// Sends what is queued without regard to the time budget and returns whether there was anything.
// It does not wait for the answers and leaves dirty local directories to doWork.
bool FileManager::doAllWork() {
  bool any = false;
  while (Op::Operation* op = buildWork()) {
    scheduleWork(op);
    any = true;
  }
  return any;
}

void FileManager::onDirtyFiles(const QStringList& files) {
  if (!mStash) return;
  for (const QString& path : files) {
    // The batch holds escaped paths, while the stash finds files by the unescaped form.
    const QString unescaped = Core::EscapedPath::QXEscapedToUnescaped(path);
    if (const Ptr<File> f = mStash->findFile(unescaped)) {
      f->dirty(mStash);
      continue;
    }
    if (path.startsWith(Core::Path::DepotRootPath())) continue;
    // No object stands for the local file, but a depot file may show its state. That state can be
    // stored under the depot key alone, so the table is searched by localPath instead of by key.
    for (const Ptr<FileState>& s : qAsConst(states)) {
      if (!s || s->localPath != path) continue;
      if (const Ptr<File> f = mStash->findFile(s->depotPath)) f->dirty(mStash);
    }
  }
}

void FileManager::onDirtyDirs(const QStringList& dirty, const QStringList& refresh) {
  if (mStash) ObjectCache::Instance()->onDirtyDirs(mStash, dirty, refresh);
}

void FileManager::onFilesSubmitted() {
  if (!mStash) return;
  const Ptr<Client> c = mStash->client();
  const Ptr<Stream> s = c ? c->stream() : Ptr<Stream>();
  if (s) s->validate(mStash, 0, true);
}

QStringList FileManager::mapDirectoryPath(const QString& path) {
  auto it = directoryMappings.constFind(path);
  // An empty answer is cached as well, so an unmapped folder is not mapped again until
  // configurationChanging clears the table.
  if (it != directoryMappings.constEnd()) return it.value();
  QStringList& entry = directoryMappings[path];
  Op::Context* c = mStash ? mStash->context() : nullptr;
  if (c) {
    if (Core::Path::IsDepotPath(path)) {
      const QString local = Op::Map::MapDirectoryDepotToLocal(path, c);
      if (!local.isEmpty()) entry << local;
    } else {
      entry << Op::Map::MapDirectoryLocalToDepot(path, c);
    }
  }
  return entry;
}

QString FileManager::clientToLocalPath(const QString& clientPath) const {
  const Ptr<Client> c = mStash ? mStash->client() : Ptr<Client>();
  return Core::Path::ClientToLocalPath(clientPath, c ? c->name() : QString(),
                                       mStash ? mStash->rootDirectoryPath() : QString());
}

// Whether spec is the very object the stash keeps for its path, compared by pointer and not by
// path. Without a spec or a stash the answer is true.
bool FileManager::isCanonical(const FileSpec* spec) const {
  if (!spec || !mStash) return true;
  const QString path = spec->path();
  const FileSpec* kept = nullptr;
  Ptr<Object> hold;
  switch (spec->objectType()) {
    case DIRECTORY: hold = mStash->findDirectory(path); break;
    case FILE: {
      const Ptr<File> f = mStash->findFile(path);
      if (!f) {
        const bool cs = Core::Path::IsDepotPath(path) ? mStash->isServerCaseSenstive()
                                                      : ObjectCache::LocalFilesCaseSensitive();
        // With no file object to compare, the path is held against the key last used in the table.
        // keyOf may have lowercased that key, so case is ignored where it does not count:
        // //depot/A.txt matches //depot/a.txt on a server that ignores case.
        return path.compare(lastKey, cs ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
      }
      hold = f;
      break;
    }
    case SHELVED_FILE:
      hold = mStash->findShelveFile(path, static_cast<const ShelvedFile*>(spec)->pendingChangeString());
      break;
    // Other object types leave hold empty, so the comparison at the end gives false for them.
    default: break;
  }
  kept = dynamic_cast<const FileSpec*>(hold.get());
  return kept == spec;
}

void FileManager::clientChanged(const Op::ClientChangeEvent& event) {
  if (event.clientsDifferent()) return;
  // A switch to another client has already returned above. For the same client, a root or view
  // that was empty on either side does not count as changed, so merely learning it does not throw
  // the states away.
  if (event.rootsDifferentAndNeitherEmpty() || event.viewsDifferentAndNeitherEmpty()) configurationChanging(false);
}

void FileManager::configurationChanging(bool portChanged) {
  portChangedFlag = portChanged;
  workTimer->stop();
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (Core::Path::IsDepotPath(it.key())) continue;
    const FileState& old = *it.value();
    // A new object instead of a reset of the old one: a depot key may share the old state, and
    // depot entries are to stay as they are. Local files the depot does not know keep their
    // disposition and actions; the others fall back to a bare path until the next fstat.
    Ptr<FileState> fresh(new FileState);
    fresh->localPath = old.localPath;
    if (old.disposition == Op::FileDisp_NotInDepot) {
      fresh->disposition = old.disposition;
      fresh->actionMask = old.actionMask;
    }
    it.value() = fresh;
  }
  directoryMappings.clear();
  fstatPaths.clear();
  revisionPaths.clear();
  // The walk goes over a copy with the queue already emptied, so a revision scheduled again while
  // markValid runs stays queued and does not disturb the loop.
  const RevSet dropped = revisionUpdates;
  revisionUpdates.clear();
  for (const Ptr<FileRevision>& r : dropped) r->markValid(false);
  workTimer->start(kWorkPeriodMs);
}

// ---- answers

namespace {

QString Interned(const QString& s) { return Stash::SstringCache()->getCachedString(s); }

// The default change's name.
const char kDefaultChange[] = "default";

// Whether the row ties the local file to its depot path. A file opened for add has no have
// revision yet still belongs there, hence the list of actions; an edited file is caught by its
// have revision in the default case.
bool TrackedLocally(const FileState& s) {
  switch (s.openAction) {
    case Op::FileAction_Add:
    case Op::FileAction_Branch:
    case Op::FileAction_Integrate:
    case Op::FileAction_Import:
    case Op::FileAction_MoveAdd: return true;
    default: return s.haveRevision != 0 || s.unresolved || s.reresolvable;
  }
}

bool IsDepotOperation(const Op::Operation& op) { return op.property(kIsDepotPath).toBool(); }

}  // namespace

bool FileManager::isCurrentUser(const QString& owner) const {
  if (!mStash) return false;
  const Ptr<User> user = mStash->user();
  Op::Context* c = mStash->context();
  const QString name = user ? user->name() : QString();
  return c ? c->compareSpecNames(owner, name) == 0 : owner == name;
}

void FileManager::computeActions(FileState* s, const LocalState* local) const {
  Op::Context* c = mStash ? mStash->context() : nullptr;
  const bool client = mStash && mStash->isClientValid();
  // An unopened file has no owner, and that empty name would differ from the current user's, so
  // the open action is tested first.
  const bool otherUser = client && s->openAction != Op::FileAction_None && !isCurrentUser(s->actionOwner);
  s->computeActions(client, otherUser, c ? c->maximumPermission() : Op::MaxPermUnknown,
                    c ? c->serverProtocol().serverVersion() : 0, local && local->size > 0 ? local->size : 0);
}

void FileManager::fstatStart(const Op::Operation&) {}

void FileManager::fstatData(const Op::Operation& op, const Op::Fstat& row) {
  Op::Context* c = mStash ? mStash->context() : nullptr;
  if (!c || c->isShutdown()) return;
  const bool depotOp = IsDepotOperation(op);
  Core::EscapedPath::CheckUnescaped(row.depotPath, __FILE__, __LINE__);
  Ptr<FileState> r(new FileState);
  r->disposition = row.disposition;
  r->openAction = row.openAction;
  r->headAction = row.headAction;
  r->otherAction = row.otherAction;
  r->hasRunFstat = true;
  for (const Op::FileOtherOpen& o : row.otherOpens) {
    r->otherList.push_back(FileOtherOpen{o.owner, Interned(o.action), Interned(o.change)});
    if (o.locked) r->lockedBy = o.owner;
  }
  r->depotPath = row.depotPath;
  r->clientPath = Core::EscapedPath::QXEscapedToUnescaped(row.clientPath);
  r->movedPath = Core::EscapedPath::QXEscapedToUnescaped(row.movedPath);
  r->localPath = row.localPath.isEmpty() ? QString() : Platform::ConvertDriveLetter(row.localPath);
  // 0 gives "default", a negative number an empty string, and 1234 gives "1234".
  r->change = row.change == 0 ? QString(QLatin1String(kDefaultChange))
                              : row.change < 0 ? QString() : Interned(QString::number(row.change));
  r->ourLock = row.ourLock;
  // An owner marked as locking in the list of other opens wins; the row's own lock owner fills in
  // when that list named none.
  if (r->lockedBy.isEmpty() && row.otherLock) r->lockedBy = row.otherLockOwner;
  r->unresolved = row.unresolved;
  r->resolved = row.resolved;
  r->reresolvable = row.reresolvable;
  r->headType = row.headType;
  // The file's own type if the row has one, else the type of the head revision.
  r->filetype = row.fileType.type() != Op::VostrellFiletype::None ? row.fileType : row.headType;
  r->actionOwner = row.actionOwner;
  r->haveRevision = static_cast<quint32>(row.haveRevision);
  // A file opened for move/add takes its head revision from the revision it was moved from.
  r->headRevision = static_cast<quint32>(r->openAction == Op::FileAction_MoveAdd ? row.movedRevision : row.headRevision);
  r->headChange = static_cast<quint32>(row.headChange);
  r->headTime = static_cast<quint32>(row.headTime);
  r->otherLock = row.otherLock;
  r->depotSize = row.depotSize;
  r->depotDigest = row.depotDigest;
  LocalState* local = ObjectCache::Instance()->createLocalState(mStash, r->localPath);
  if (local) local->updateLocalState(r->localPath);
  r->actionOwnerIsCurrent = isCurrentUser(r->actionOwner);

  Ptr<File> depotFile = r->depotPath.isEmpty() ? Ptr<File>()
                        : depotOp               ? mStash->createFile(r->depotPath)
                                                : mStash->findFile(r->depotPath);
  Ptr<File> localFile;
  if (!r->localPath.isEmpty()) {
    bool create = true;
    if (r->unresolved) {
      create = true;
    } else if (depotOp) {
      create = false;
    } else {
      // A file that is deleted is not expected on disk, so its local object is just looked up.
      // With a have revision the open action decides, without one the head action: a file at
      // revision 3 and not opened is created here, one never synced whose head is a delete is not.
      const Op::FileOpenAction a = r->haveRevision ? r->openAction : r->headAction;
      create = a != Op::FileAction_Delete && a != Op::FileAction_MoveDelete;
    }
    localFile = create ? mStash->createFile(r->localPath) : mStash->findFile(r->localPath);
  }
  bool hasDepot = bool(depotFile), hasLocal = bool(localFile);
  // Neither file has an object, so nobody is there to receive the row.
  if (!hasDepot && !hasLocal) return;
  // Must be read before copyStateToFile, which may write the new row over the kept state and so
  // lose the old have revision.
  quint32 previousHave = 0;
  if (depotFile && depotFile->state()) {
    depotFile->checkPendingChangeStatus(r, mStash);
    previousHave = depotFile->state()->haveRevision;
  }
  if (localFile && localFile->state()) {
    previousHave = localFile->state()->haveRevision;
    if (!depotFile) localFile->checkPendingChangeStatus(r, mStash);
  }
  computeActions(r.get(), local);
  copyStateToFile(r, depotFile, localFile, hasDepot, hasLocal);
  for (const Ptr<File>& f : {depotFile, localFile}) {
    if (!f) continue;
    // copyStateToFile may have passed a file over, such as the local one of an untracked pair. If
    // it has a state, that is marked as asked for; if not, it gets a new one.
    if (FileState* kept = f->state())
      kept->hasRunFstat = true;
    else
      fileStateFromKey(f == depotFile ? r->depotPath : r->localPath, f->key());
  }
  if (r->haveRevision && r->headRevision && r->haveRevision != r->headRevision && previousHave != r->haveRevision &&
      depotFile) {
    if (const Ptr<FileRevision> rev = mStash->createFileRevision(r->depotPath, depotFile->haveRevisionString()))
      rev->setSizeAndDigest(static_cast<unsigned long long>(qMax<qint64>(0, r->depotSize)), row.depotDigest);
  }
  // Comes after both states are in the table, so that whoever reacts to one file finds the other
  // up to date too.
  if (hasDepot && depotFile) depotFile->markValid(true);
  if (hasLocal && localFile) localFile->markValid(true);
}

void FileManager::copyStateToFile(const Ptr<FileState>& r, Ptr<File>& depotFile, Ptr<File>& localFile,
                                  bool& hasDepot, bool& hasLocal) {
  // A row with a have revision but no head revision knows less than a state that has both. The
  // kept state stays, taking over just the disposition and a higher have revision: kept 3 of 5 and
  // a row with 4 give 4 of 5.
  if (hasDepot && r->haveRevision && !r->headRevision) {
    FileState* kept = fileStateFromKey(depotFile->key());
    if (kept && depotFile->haveRevision() && depotFile->headRevision()) {
      kept->disposition = r->disposition;
      if (r->haveRevision > depotFile->haveRevision()) kept->haveRevision = r->haveRevision;
      return;
    }
  }
  const bool tracked = TrackedLocally(*r);
  if (hasDepot && !hasLocal) {
    setState(depotFile, r, true);
    if (localFile) {
      hasLocal = true;
      setState(localFile, fileState(depotFile->path()), false);
    }
    return;
  }
  if (hasDepot && hasLocal) {
    setState(depotFile, r, true);
    if (!tracked || localFile->isSameFile(depotFile)) return;
    // The state is fetched back from the table, because setState may have copied the row into the
    // object already there. Handing over r would give the local file a separate state; this way
    // both keys hold the same object.
    setState(localFile, fileState(depotFile->path()), false);
    return;
  }
  if (!hasLocal) return;
  Ptr<FileState> shared = r;
  // A tracked local file takes the row, and the depot file created below then shares its state. An
  // untracked one keeps its own state, and the row goes to the depot file alone.
  if (tracked) {
    setState(localFile, r, true);
    shared = fileState(localFile->path());
  }
  depotFile = r->depotPath.isEmpty() ? Ptr<File>() : mStash->createFile(r->depotPath);
  if (depotFile) {
    hasDepot = true;
    setState(depotFile, shared, !tracked);
  }
}

// With overwrite the row is copied into the kept object, so every key that shares it sees the
// change. Without it the entry is pointed at r itself, which is how two keys come to share a
// state.
void FileManager::setState(const Ptr<File>& file, const Ptr<FileState>& r, bool overwrite) {
  if (!file || !r) return;
  auto it = states.find(file->key());
  if (it == states.end() || !it.value()) {
    states.insert(file->key(), r);
    return;
  }
  FileState* kept = it.value().get();
  // The two keys already share this object; there is nothing to copy or replace.
  if (kept == r.get()) return;
  // The file on the other side may share the kept state. If the row now names a different path
  // there, writing in place would give that file a foreign path, so the entry is split off
  // instead: a state shared by //depot/a and /ws/a stays with /ws/a when the row for //depot/a
  // says /ws/b.
  const Ptr<File> twin = file->isLocal() ? mStash->findFile(file->depotPath()) : mStash->findFile(file->localPath());
  if (twin && twin->state() == kept) {
    const QString keptPath = file->isLocal() ? kept->depotPath : kept->localPath;
    const QString newPath = file->isLocal() ? r->depotPath : r->localPath;
    if (keptPath != newPath) overwrite = false;
  }
  if (!overwrite) {
    it.value() = r;
    return;
  }
  // The image info has a single owner and is carried over by moving it around the copy; r is left
  // without it.
  std::unique_ptr<ImageInfo> image = std::move(r->imageInfo);
  *kept = *r;
  kept->imageInfo = std::move(image);
}

QString FileManager::decodeServerError(const Op::Message& message, Op::FileDisposition& disposition) const {
  // The messages that tell how a file stands, with the argument that holds its path. For a message
  // not listed here the path stays empty, and fstatMessage then ignores it.
  const struct {
    const ErrorId* id;
    const char* arg;
    Op::FileDisposition disposition;
  } known[] = {{&MsgDm::ExVIEW, "argc", Op::FileDisp_NotMapped},
               {&MsgDm::ExFILE, "argc", Op::FileDisp_NotInDepot},
               {&MsgDm::NotUnderRoot, "path", Op::FileDisp_NotMapped},
               {&MsgDm::ExPROTNAME, "argc", Op::FileDisp_NotMapped},
               {&MsgDm::ReferClient, "path", Op::FileDisp_NotInDepot}};
  QString path;
  for (const auto& k : known) {
    if (!message.checkId(*k.id)) continue;
    path = message.args().value(QLatin1String(k.arg));
    disposition = k.disposition;
    break;
  }
  // A path in client syntax is turned into the local form, so that the file can be found by it.
  // This needs the root; without one the path is left as it came.
  if (!path.isEmpty() && mStash && Core::Path::IsClientPath(path, mStash->clientRootPath()) &&
      !mStash->rootDirectoryPath().isEmpty())
    path = clientToLocalPath(path);
  return path;
}

void FileManager::fstatMessage(const Op::Operation& op, const Op::Message& message) {
  Op::Context* c = mStash ? mStash->context() : nullptr;
  if (!c || c->isShutdown()) return;
  const bool depotOp = IsDepotOperation(op);
  Op::FileDisposition disposition = Op::FileDisp_Unknown;
  const QString path = Core::EscapedPath::QXEscapedToUnescaped(decodeServerError(message, disposition));
  if (path.isEmpty()) return;
  const Ptr<File> named = mStash->findFile(path);
  if (!named) return;
  Ptr<FileState> m(new FileState);
  m->disposition = disposition;
  // The message's state itself becomes the entry here. What is set on it further down thus shows
  // in the table at once, and a later setState for this file finds the same object and returns.
  if (!fileStateFromKey(named->key())) {
    (named->isLocal() ? m->localPath : m->depotPath) = path;
    states.insert(named->key(), m);
  }
  const QString depotPath = named->depotPath(mStash);
  const QString localPath = named->localPath(mStash);
  const Ptr<File> depotFile = depotPath.isEmpty() ? Ptr<File>()
                              : depotOp           ? mStash->createFile(depotPath)
                                                  : mStash->findFile(depotPath);
  const Ptr<File> localFile = localPath.isEmpty() ? Ptr<File>()
                              : depotOp           ? mStash->findFile(localPath)
                                                  : mStash->createFile(localPath);
  LocalState* local = ObjectCache::Instance()->createLocalState(mStash, localPath);
  if (local) local->updateLocalState(localPath);
  if (depotFile) depotFile->setHasRunFstat();
  if (localFile) localFile->setHasRunFstat();
  m->hasRunFstat = true;
  if (depotFile) {
    depotFile->checkPendingChangeStatus(m, mStash);
    m->depotPath = depotFile->depotPath(mStash);
  }
  if (localFile) {
    if (!depotFile) localFile->checkPendingChangeStatus(m, mStash);
    m->localPath = localFile->localPath(mStash);
  }
  // Neither side of the mapping has an object, so the answer is stored for the named file alone.
  if (!depotFile && !localFile) {
    m->depotPath = named->depotPath(mStash);
    m->localPath = named->localPath(mStash);
    setState(named, m, true);
    named->markValid(true);
    return;
  }
  computeActions(m.get(), local);
  if (depotFile) {
    setState(depotFile, m, true);
    if (localFile) {
      setState(localFile, m, true);
      depotFile->markValid(true);
      localFile->markValid(true);
    } else {
      depotFile->markValid(true);
    }
    return;
  }
  if (m->disposition == Op::FileDisp_NotMapped) localFile->setUnmappedState();
  localFile->markValid(true);
}

void FileManager::processRevisionFstat(const Op::Operation&, const Op::Fstat& row) {
  // Row fields can be missing; without a depot path and a revision number there is no FileRevision
  // to update.
  if (!mStash || row.depotPath.isEmpty() || row.headRevision == 0) return;
  const Ptr<FileRevision> rev = mStash->createFileRevision(row.depotPath, QString::number(row.headRevision));
  if (!rev) return;
  rev->update(row);
  const Ptr<File> f = mStash->findFile(row.depotPath);
  // The file's own state is touched just when the row is for its have revision and that is not the
  // head. With have 3 and head 5, a row for 3 goes on, while rows for 4 and 5 stop here.
  if (!f || !f->haveRevision() || rev->revision() != f->haveRevision() || rev->revision() == f->headRevision())
    return;
  const Ptr<FileState> s = fileState(f->path());
  s->depotSize = rev->size();
  if (LocalState* l = ObjectCache::Instance()->findLocalState(mStash, s->localPath)) l->updateLocalState(s->localPath);
  f->markValid(true);
  if (const Ptr<File> local = s->localPath.isEmpty() ? Ptr<File>() : mStash->findFile(s->localPath))
    local->markValid(true);
}

void FileManager::filelogStart(const Op::Operation& op) {
  for (const Ptr<FileRevision>& r : op.property(kRevSet).value<RevSet>()) r->updateStarted();
}

void FileManager::filelogTaggedData(const Op::Operation& op, const Op::TagDict& data) {
  if (!mStash) return;
  RevSet set = op.property(kRevSet).value<RevSet>();
  const QString depotPath = Core::EscapedPath::QXEscapedToUnescaped(data.value(QStringLiteral("depotFile")));
  // The fields are numbered rev0, rev1 and so on; the first number missing ends the answer. The
  // same number picks the other fields in update.
  for (int n = 0;; ++n) {
    const QString rev = data.value(QStringLiteral("rev") + QString::number(n));
    if (rev.isEmpty()) break;
    const Ptr<FileRevision> r = mStash->createFileRevision(depotPath, rev);
    if (!r) continue;
    r->update(data, n);
    // removeAll, because a revision scheduled twice is in the list twice.
    if (r->isValid()) set.removeAll(r);
  }
  // value() gave a copy, so the shortened set must be stored back for filelogDone to see it.
  const_cast<Op::Operation&>(op).setProperty(kRevSet, QVariant::fromValue(set));
}

// What is left in the set got no complete answer. It is marked valid all the same, so that it does
// not go on waiting for one.
void FileManager::filelogDone(const Op::Operation& op) {
  for (const Ptr<FileRevision>& r : op.property(kRevSet).value<RevSet>()) r->markValid(true);
}

namespace {

// Atomic, since the counting happens on pool threads.
std::atomic<int> sDigestReads{0};

}  // namespace

int FileManager::DigestReads() { return sDigestReads.load(); }

FileManager::LocalDigest FileManager::ComputeLocalDigest(const QString& path, Op::VostrellFiletype::Type type,
                                                          Op::FileSystem::FSLineType lineEnd,
                                                          const QString& charset) {
  ++sDigestReads;
  const QFileInfo info(path);
  // The time is taken before the contents are read. If the file changes during the read, its later
  // time no longer matches this one, and the next localDigest computes again.
  LocalDigest d{info.absoluteFilePath(), info.lastModified(), type, QString()};
  if (info.exists()) d.digest = Stash::FileForType(path, type, lineEnd, charset).digest();
  return d;
}

QString FileManager::localDigest(const QString& path, Op::VostrellFiletype::Type type) {
  const QFileInfo info(path);
  const QString absolute = path.isEmpty() ? QString() : info.absoluteFilePath();
  if (absolute.isEmpty()) {
    localDigests.remove(QString());
    return QString();
  }
  const QDateTime modified = info.lastModified();
  LocalDigest& e = localDigests[absolute];
  // An entry whose computation is still running also matches: its type and time are set but its
  // digest is empty, so asking again returns "" and starts no second read. Another type or a new
  // modification time does start one.
  if (!e.path.isEmpty() && e.type == type && e.modified == modified) return e.digest;
  e = LocalDigest{absolute, modified, type, QString()};
  // The worker gets values only: it may outlive nothing of this manager.
  const Op::FileSystem::FSLineType lineEnd = mStash ? mStash->lineEnd() : Op::FileSystem::LineLocal;
  const QString charset = mStash ? mStash->configuration().charset() : QString();
  auto* watcher = new DigestWatcher(this);
  // Connected before the future is set, so that a quick computation cannot finish unheard. As a
  // child of the manager the watcher is found by the destructor and by waitForDigests.
  connect(watcher, &DigestWatcher::finished, this, &FileManager::localDigestFinished);
  watcher->setFuture(QtConcurrent::run(&FileManager::ComputeLocalDigest, path, type, lineEnd, charset));
  return QString();
}

void FileManager::localDigestFinished() {
  auto* watcher = static_cast<DigestWatcher*>(sender());
  if (!watcher) return;
  const LocalDigest result = watcher->result();
  watcher->deleteLater();
  auto it = localDigests.find(result.path);
  if (it == localDigests.end()) return;
  // Replaces the placeholder whole, including the time the worker saw, so that digest and time
  // belong together.
  it.value() = result;
  if (!mStash) return;
  if (const Ptr<File> f = mStash->findFile(result.path)) {
    // Callers were given an empty digest before; marking the file and its depot counterpart valid
    // lets them ask again.
    f->markValid(true);
    if (const Ptr<File> d = f->depotFile()) d->markValid(true);
  }
}

// Handles events while it waits, so other slots may run during the call. The state of the watchers
// is read before the events are processed; true therefore means that a pass of events followed the
// last finish. Even a timeout of 0 gives one such pass.
bool FileManager::waitForDigests(int timeoutMs) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    bool running = false;
    for (QFutureWatcherBase* w : findChildren<QFutureWatcherBase*>()) running = running || !w->isFinished();
    // A finished computation still has its result to deliver.
    QCoreApplication::processEvents();
    if (!running) return true;
    if (t.elapsed() >= timeoutMs) return false;
  }
}

void FileManager::collectGarbage() {
  Sweep(states, &resumeKey, [this](const QString& key, const Ptr<FileState>& s) {
    // The form of the key picks the path to test. A shared state has both paths, and each of its
    // entries is judged by its own: the local entry can go while the depot entry still holds the
    // state.
    const QString path = Core::Path::IsDepotPath(key) ? s->depotPath : s->localPath;
    return !mStash || !ObjectCache::Instance()->peekFile(mStash, path);
  });
}

}  // namespace Obj
