#include "desktop/obj/filemanager.h"

#include <QElapsedTimer>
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
#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"
#include "desktop/op/map.h"
#include "desktop/op/operation.h"

namespace Obj {

namespace {

const int kRevSetMetaType = qRegisterMetaType<RevSet>("RevSet");

// The period of the work timer, and the time one run may take.
const int kWorkPeriodMs = 100;
const int kWorkBudgetMs = 99;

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
  connect(adapter, &FileSnifferContextAdapter::dirtyFiles, this, &FileManager::onDirtyFiles);
  connect(adapter, &FileSnifferContextAdapter::dirtyDirs, this, &FileManager::onDirtyDirs);
  connect(adapter, &FileSnifferContextAdapter::filesSubmitted, this, &FileManager::onFilesSubmitted);
}

FileManager::~FileManager() {
  delete adapter;
  workTimer->stop();
}

QString FileManager::keyOf(const QString& path) const {
  const bool serverCase = mStash && mStash->isServerCaseSenstive();
  if (Core::Path::IsDepotPath(path)) return serverCase ? path : path.toLower();
  const QString local = Platform::ConvertDriveLetter(path);
  return serverCase || ObjectCache::LocalFilesCaseSensitive() ? local : local.toLower();
}

Ptr<FileState> FileManager::fileState(const QString& path) {
  if (path.isEmpty()) return Ptr<FileState>();
  if (Core::Path::IsDepotPath(path)) Core::EscapedPath::CheckUnescaped(path, __FILE__, __LINE__);
  return fileStateFromKey(path, keyOf(path));
}

FileState* FileManager::fileStateFromKey(const QString& key) const { return states.value(key).get(); }

Ptr<FileState> FileManager::fileStateFromKey(const QString& path, const QString& key) {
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
  s->disposition = Op::FileDisp_NotInDepot;
  Op::Context* c = mStash ? mStash->context() : nullptr;
  const LocalState* local = ObjectCache::Instance()->createLocalState(mStash, path);
  s->computeActions(mStash && mStash->isClientValid(), false,
                    c ? c->maximumPermission() : Op::MaxPermUnknown,
                    mStash ? mStash->serverVersion() : 0, local && local->size > 0 ? local->size : 0);
  return s;
}

void FileManager::scheduleForFstat(const Op::QXPath& path) {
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
  op->setProperty(kIsDepotPath, isDepotPath);
  return op;
}

Op::Operation* FileManager::createRevisionFstatOperation() {
  Op::Operation* op = createFstatOperation(false);
  op->addArgs(FstatOptions(mStash, Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_BothPaths));
  return op;
}

Op::Operation* FileManager::createDirsOperation(DirsRestrictType restrict, bool includeDeleted,
                                                const QString& name) {
  Op::Operation* op = Op::Operation::Create(Op::OP_DIRS);
  if (restrict == DirsRestrict_Client) {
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
  op->setProperty(kRevSet, QVariant::fromValue(revisionUpdates));
  op->addListener(this, "filelog");
  op->setIsTagged(true);
  op->addArgs({QStringLiteral("-l"), QStringLiteral("-m"), QStringLiteral("1")});
  for (const Ptr<FileRevision>& r : qAsConst(revisionUpdates)) op->addArg(r->escapedPath());
  revisionUpdates.clear();
  return op;
}

Op::Operation* FileManager::buildWork() {
  if (!revisionUpdates.isEmpty()) return buildRevisionUpdateWork();
  if (!revisionPaths.isEmpty()) return buildRevisionWork();
  if (!fstatPaths.isEmpty()) return buildFilesWork();
  return nullptr;
}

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
    if (Op::Operation* op = buildWork()) {
      scheduleWork(op);
    } else if (!mStash || !ObjectCache::Instance()->dirtyLocalDirectories(mStash, stopwatch)) {
      break;
    }
    if (stopwatch.elapsed() > kWorkBudgetMs) break;
  }
  workTimer->start(kWorkPeriodMs);
}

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
    const QString unescaped = Core::EscapedPath::QXEscapedToUnescaped(path);
    if (const Ptr<File> f = mStash->findFile(unescaped)) {
      f->dirty(mStash);
      continue;
    }
    if (path.startsWith(Core::Path::DepotRootPath())) continue;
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
        return path.compare(lastKey, cs ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
      }
      hold = f;
      break;
    }
    case SHELVED_FILE:
      hold = mStash->findShelveFile(path, static_cast<const ShelvedFile*>(spec)->pendingChangeString());
      break;
    default: break;
  }
  kept = dynamic_cast<const FileSpec*>(hold.get());
  return kept == spec;
}

void FileManager::clientChanged(const Op::ClientChangeEvent& event) {
  if (event.clientsDifferent()) return;
  if (event.rootsDifferentAndNeitherEmpty() || event.viewsDifferentAndNeitherEmpty()) configurationChanging(false);
}

void FileManager::configurationChanging(bool portChanged) {
  portChangedFlag = portChanged;
  workTimer->stop();
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (Core::Path::IsDepotPath(it.key())) continue;
    const FileState& old = *it.value();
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
  const RevSet dropped = revisionUpdates;
  revisionUpdates.clear();
  for (const Ptr<FileRevision>& r : dropped) r->markValid(false);
  workTimer->start(kWorkPeriodMs);
}

QString FileManager::localDigest(const QString& path, const Op::VostrellFiletype& type) const {
  auto it = localDigests.constFind(path);
  if (it == localDigests.constEnd() || it->type != type.type()) return QString();
  return it->modified == QFileInfo(path).lastModified() ? it->digest : QString();
}

void FileManager::collectGarbage() {
  Sweep(states, &resumeKey, [this](const QString& key, const Ptr<FileState>& s) {
    const QString path = Core::Path::IsDepotPath(key) ? s->depotPath : s->localPath;
    return !mStash || !ObjectCache::Instance()->peekFile(mStash, path);
  });
}

}  // namespace Obj
