#include "desktop/agents/directorylistagent.h"

#include <QCoreApplication>

#include "desktop/agents/fstatfileagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/clientview.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"
#include "desktop/settings/platform.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

[[maybe_unused]] DebugLog::Category* const sLog = DebugLog::GetCategory("Obj.DirectoryListAgent");

// More arguments than this stay out of the log.
const int kLoggedArguments = 5;
// From this level the file agent's folder records stand in for "dirs".
const int kIncludeDirsLevel = 32;
// The depot list is fetched again for a root listing when older than this.
const int kDepotListMaxAgeMs = 1000;
const int kDepotsRetryMs = 10;

bool IsServerListType(int type) { return type == Core::DepotPathSyntax || type == Core::ClientPathSyntax; }

}  // namespace

DirectoryListAgent::DirectoryListAgent(Agency* agency, ShowDirsOrFiles showDirsOrFiles)
    : Agent(agency), mShowDirsOrFiles(showDirsOrFiles), mQueueTimer(this), mTrees(stash()) {
  mQueueTimer.setSingleShot(true);
  mQueueTimer.setInterval(kQueueDelayMs);
  connect(&mQueueTimer, &QTimer::timeout, this, &DirectoryListAgent::checkQueue);
  if (!Platform::RunningInQXAdmin()) {
    hideDepotType(DEPOT_TYPE_ARCHIVE);
    hideDepotType(DEPOT_TYPE_UNLOAD);
  }
}

DirectoryListAgent::~DirectoryListAgent() {
  mQueueTimer.stop();
  connectServerSignals(false);
  delete mFileAgent;
  mFileAgent = nullptr;
  mTrees.clearTreeStates();
}

DepotFormList* DirectoryListAgent::depotList() const {
  Stash* s = stash();
  if (!s) return nullptr;
  return qobject_cast<DepotFormList*>(s->formListForType(DEPOT).get());
}

void DirectoryListAgent::connectServerSignals(bool on) {
  Stash* s = stash();
  if (!on) {
    if (mDepots) disconnect(mDepots.get(), QOverload<>::of(&Object::updated), this, &DirectoryListAgent::onDepotsUpdated);
    mDepots = Ptr<FormList>();
    if (s && s->fileManager())
      disconnect(s->fileManager(), &FileManager::dirtyDirs, this, &DirectoryListAgent::dirtyDirs);
    if (Op::Context* c = context())
      disconnect(c, &Op::Context::statusChanged, this, &DirectoryListAgent::onContextStatusChange);
    return;
  }
  if (!s) return;
  if (DepotFormList* depots = depotList()) {
    mDepots = Ptr<FormList>(depots);
    // Connecting must not start a fetch: a root listing asks for one.
    depots->setValidateOnConnection(false);
    connect(depots, QOverload<>::of(&Object::updated), this, &DirectoryListAgent::onDepotsUpdated);
    depots->setValidateOnConnection(true);
  }
  if (s->fileManager()) connect(s->fileManager(), &FileManager::dirtyDirs, this, &DirectoryListAgent::dirtyDirs);
  if (Op::Context* c = context())
    connect(c, &Op::Context::statusChanged, this, &DirectoryListAgent::onContextStatusChange);
}

void DirectoryListAgent::setListType(Core::PathSyntax type) {
  if (type == mListType) return;
  Stash* s = stash();
  if (IsServerListType(mListType)) connectServerSignals(false);
  if (mListType == Core::LocalPathSyntax && s)
    disconnect(s, &Stash::directoryUpdated, this, &DirectoryListAgent::onDirectoryUpdated);
  mListType = type;
  mTrees.setListType(type);
  bool cs = s && s->isServerCaseSenstive();
  if (type == Core::LocalPathSyntax) cs = cs || Platform::AreLocalFilesCaseSensitive();
  mTrees.setCaseSensitive(cs);

  if (type != Core::LocalPathSyntax && !mFileAgent && mShowDirsOrFiles == ShowDirsAndFiles && s) {
    mFileAgent = new FstatFileAgent(s);
    connect(mFileAgent, &FstatFileAgent::filesReady, this, &DirectoryListAgent::onFstatFilesReady);
    connect(mFileAgent, &FstatFileAgent::done, this, &DirectoryListAgent::onFstatDone);
    if (serverVersion() >= kIncludeDirsLevel) {
      mFileAgent->setIncludeDirs(true);
      connect(mFileAgent, &FstatFileAgent::dirsTaggedData, this, &DirectoryListAgent::onDirsTaggedData);
    }
    mFileAgent->setShowsUnmapped(mRestrictType == DirsRestrict_Client ? 0 : 1);
    mFileAgent->setShowsDeletedFiles(mShowsDeletedFiles);
  }
  if (mFileAgent) mFileAgent->setListType(type);

  if (IsServerListType(type)) connectServerSignals(true);
  if (type == Core::LocalPathSyntax && s)
    connect(s, &Stash::directoryUpdated, this, &DirectoryListAgent::onDirectoryUpdated);
  clearTreeStates();
}

void DirectoryListAgent::setRestrictType(DirsRestrictType type, const QString& stream) {
  mRestrictType = type;
  mStreamRestrictName = stream;
  if (mFileAgent) mFileAgent->setShowsUnmapped(type == DirsRestrict_Client ? 0 : 1);
}

void DirectoryListAgent::setShowsDeletedFiles(ShowDeletedFiles show) {
  if (show == mShowsDeletedFiles) return;
  mShowsDeletedFiles = show;
  if (mFileAgent) mFileAgent->setShowsDeletedFiles(show);
}

void DirectoryListAgent::clearTreeStates() {
  if (mFileAgent) mFileAgent->clearTreeStates();
  mQueuedPaths.clear();
  mPathArguments.clear();
  mTrees.clearTreeStates();
  mDirsRunning = false;
  mLocalPending.clear();
  mDepotsPending = false;
  mEnding = false;
}

bool DirectoryListAgent::isRunning() const {
  return mDirsRunning || mDepotsPending || mFstatRunning || !mLocalPending.isEmpty() || mEnding;
}

void DirectoryListAgent::queueDirectory(const Ptr<Directory>& directory) {
  if (directory) queuePathArgument(directory->qxPath());
}

void DirectoryListAgent::queuePathArgument(const Op::QXPath& path) {
  if (mListType != Core::LocalPathSyntax) {
    Op::Context* c = context();
    if (!c || c->status() == Op::CS_Unavailable) return;
  }
  if (mQueuedPaths.contains(path)) return;
  mQueueTimer.stop();
  mQueuedPaths << path;
  mQueueTimer.start(kQueueDelayMs);
}

QString DirectoryListAgent::WildcardArgument(const Op::QXPath& path, bool withLimit) {
  const QString base = withLimit ? path.qxEscapedPath() : path.qxEscapedBasePath();
  return Core::Path::PathConcat(base, Core::Wildcard::Star(), Core::Path::Delimiter(base));
}

void DirectoryListAgent::checkQueue() {
  while (mQueueTimer.isActive()) QCoreApplication::processEvents();
  if (isRunning()) {
    mQueueTimer.start(kQueueDelayMs);
    return;
  }
  if (mQueuedPaths.isEmpty()) return;
  if (mListType != Core::ClientPathSyntax) mPathArguments = mQueuedPaths;
  int toFileAgent = 0;
  if (mFileAgent) {
    mFstatSucceeded = true;
    for (const Op::QXPath& p : qAsConst(mQueuedPaths)) {
      if (p.isDepotRoot()) continue;
      if (mListType == Core::ClientPathSyntax) mTrees.findEntry(p.unescapedBasePath());
      mFileAgent->addPathArgument(Op::QXPath::FromQXEscapedPath(WildcardArgument(p, false)));
      ++toFileAgent;
    }
  }
  mQueuedPaths.clear();
  mPartsStarted = false;
  if (!mPathArguments.isEmpty()) run(false);
  if (toFileAgent > 0) {
    mFstatRunning = true;
    mPartsStarted = true;
    mFileAgent->run(-1);
  }
  // A listing none of whose parts started would never end.
  if (!mPathArguments.isEmpty() && !mPartsStarted) checkForDone(mDirsSucceeded);
}

void DirectoryListAgent::run(bool deferLocal) {
  if (mPathArguments.isEmpty() || mListType == 0) {
    emit done(false);
    return;
  }
  mDepotsPending = false;
  if (mListType == Core::DepotPathSyntax && mStreamRestrictName.isEmpty()) {
    for (const Op::QXPath& p : qAsConst(mPathArguments)) {
      if (!p.isDepotRoot()) continue;
      mDepotsPending = true;
      mPartsStarted = true;
      mTrees.findEntry(p.unescapedBasePath());
      break;
    }
  }
  if (mListType == Core::DepotPathSyntax) {
    const bool filesGiveDirs = mShowDirsOrFiles == ShowDirsAndFiles && serverVersion() >= kIncludeDirsLevel;
    QStringList args;
    for (const Op::QXPath& p : qAsConst(mPathArguments)) {
      const QString path = p.unescapedBasePath();
      if (mTrees.entries().value(path)) continue;
      mTrees.findEntry(path);
      if (!filesGiveDirs) args << WildcardArgument(p, true);
    }
    FileManager* fm = fileManager();
    Op::Context* c = context();
    if (!args.isEmpty() && fm && c) {
      mDirsRunning = true;
      mDirsSucceeded = true;
      mPartsStarted = true;
      Op::Operation* op =
          fm->createDirsOperation(mRestrictType, mShowsDeletedFiles == ShowDeleted, mStreamRestrictName);
      op->addArgs(args);
      op->addListener(this, "onDirs");
      if (args.size() > kLoggedArguments) op->setSuppressArgumentsInLog(true);
      op->setIsTagged(true);
      c->scheduleTask(op);
    }
  } else {
    // The local reading ends the listing itself.
    mPartsStarted = true;
    if (deferLocal)
      QTimer::singleShot(0, this, &DirectoryListAgent::createLocalDirs);
    else
      createLocalDirs();
  }
  if (mDepotsPending) {
    DepotFormList* depots = depotList();
    const bool started = depots && depots->validate(stash(), kDepotListMaxAgeMs, true);
    if (!started && depots && depots->isValid())
      QTimer::singleShot(kDepotsRetryMs, this, &DirectoryListAgent::onDepotsUpdated);
  }
}

void DirectoryListAgent::onDirsTaggedData(const Op::Operation&, const Op::TagDict& record) {
  Stash* s = stash();
  if (!s) return;
  const QString path = Core::EscapedPath::QXEscapedToUnescaped(record.value(QStringLiteral("dir")));
  const Ptr<Directory> dir = s->createDirectory(path);
  if (dir) mTrees.addDirectoryEntries(dir->parentDirectoryPath(), QStringList(path));
}

void DirectoryListAgent::onDirsMessage(const Op::Operation& operation, const Op::Message& m) {
  if (!m.isBad()) return;
  // A workspace listing of a folder outside the view says so; that is no
  // failure of the listing.
  if (m.isVeryBad() && !m.checkId(MsgDm::ReferClient)) mDirsSucceeded = false;
  emit message(m, &operation);
}

void DirectoryListAgent::onDirsDone(const Op::Operation&) {
  mDirsRunning = false;
  checkForDone(mDirsSucceeded);
}

void DirectoryListAgent::queueDepotRoot() {
  queuePathArgument(Op::QXPath::FromUnescapedPath(Core::Path::DepotRootPath()));
}

void DirectoryListAgent::onDepotsUpdated() {
  if (!mDepotsPending) {
    if (mListType == Core::DepotPathSyntax && mTrees.masterEntries().value(mTrees.key(Core::Path::DepotRootPath())))
      queueDepotRoot();
    return;
  }
  Op::Context* c = context();
  QStringList viewLines;
  if (mRestrictType == DirsRestrict_Client && c && c->isClientValid()) viewLines = c->clientView().view();
  QStringList paths;
  if (DepotFormList* depots = depotList()) {
    const Qt::CaseSensitivity cs = mTrees.caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const FormHash all = depots->list();
    for (const Ptr<Form>& form : all) {
      auto* depot = qobject_cast<Depot*>(form.get());
      if (!depot) continue;
      const QString path = Core::Path::DepotRootPath() + depot->name();
      const DepotType type = depot->type();
      if (mHiddenDepotTypes & type) continue;
      if (type == DEPOT_TYPE_STREAM && c && !c->streamsEnabled()) continue;
      if (!viewLines.isEmpty()) {
        const Op::MapUtil::LineContainsDepotX contains(path, cs);
        if (std::none_of(viewLines.cbegin(), viewLines.cend(), contains)) continue;
      }
      paths << Core::EscapedPath::QXEscapedToUnescaped(path);
    }
  }
  mTrees.addDirectoryEntries(Core::Path::DepotRootPath(), paths);
  mDepotsPending = false;
  checkForDone(true);
}

void DirectoryListAgent::onContextStatusChange(Op::ConnectionStatus oldStatus, Op::ConnectionStatus) {
  if (oldStatus != Op::CS_Unavailable || mListType != Core::DepotPathSyntax || !mDepotsPending) return;
  mDepotsPending = false;
  queueDepotRoot();
}

void DirectoryListAgent::onFstatFilesReady() {
  if (!mFileAgent || !mFileAgent->tree()) return;
  const EntryTree& tree = *mFileAgent->tree();
  for (auto it = tree.cbegin(); it != tree.cend(); ++it)
    if (it.value() && !it.value()->isEmpty()) mTrees.addFileEntries(it.key(), it.value()->keys());
  checkForDone(true);
}

void DirectoryListAgent::onFstatDone(bool success) {
  mFstatRunning = false;
  mFstatSucceeded = success;
  checkForDone(success);
}

void DirectoryListAgent::createLocalDirs() {
  Stash* s = stash();
  for (const Op::QXPath& p : Op::QXPathList(mPathArguments)) {
    if (!s) break;
    const QString path = p.unescapedBasePath();
    const QString k = mTrees.key(path);
    const Ptr<Directory> dir = s->createDirectory(path);
    if (!dir) continue;
    if (!dir->isInLocal(s)) {
      mTrees.checkLocalRemovedEntries(mTrees.key(dir->parentDirectoryPath()), QStringList(dir->path()), {});
      continue;
    }
    mTrees.findEntryByKey(k);
    if (!mTrees.masterEntries().value(k)) {
      mTrees.addDirectoryEntries(dir->path(), dir->currentDirectories());
      mTrees.addFileEntries(dir->path(), dir->currentFiles());
    }
    mLocalPending.insert(dir->path());
    dir->dirty(s);
  }
  checkForDone(true);
}

void DirectoryListAgent::onDirectoryUpdated(Stash::SignalStatus, Directory* directory,
                                            const Stash::UpdateData& data) {
  if (mListType != Core::LocalPathSyntax || !directory || !directory->isLocal() || !containsDirectory(directory))
    return;
  mLocalPending.remove(directory->path());
  const QString path = directory->path();
  const QString k = mTrees.key(path);
  mTrees.addDirectoryEntries(path, data.value(QStringLiteral("addedDirectories")).toStringList());
  mTrees.addFileEntries(path, data.value(QStringLiteral("addedFiles")).toStringList());
  mTrees.checkLocalRemovedEntries(k, data.value(QStringLiteral("removedDirectories")).toStringList(),
                                  data.value(QStringLiteral("removedFiles")).toStringList());
  checkForDone(true);
  const ChildTable* master = mTrees.masterEntries().value(k);
  if (directory->isValid() && master &&
      master->size() != directory->currentDirectories().size() + directory->currentFiles().size()) {
    mTrees.addDirectoryEntries(path, directory->currentDirectories());
    mTrees.addFileEntries(path, directory->currentFiles());
    checkForDone(true);
  }
}

void DirectoryListAgent::dirtyDirs(const QStringList& dirty, const QStringList& refresh) {
  refreshDepotDirs(dirty);
  refreshDepotDirs(refresh);
}

void DirectoryListAgent::refreshDepotDirs(const QStringList& paths) {
  Stash* s = stash();
  if (!s) return;
  for (const QString& p : paths) {
    const Ptr<Directory> dir = s->findDirectory(Core::EscapedPath::QXEscapedToUnescaped(p));
    if (dir && !dir->isLocal() && containsDirectory(dir.get())) queueDirectory(dir);
  }
}

void DirectoryListAgent::checkForDone(bool success) {
  if (isRunning()) return;
  const bool result = mFstatSucceeded && success;
  mEnding = true;
  if (result) {
    mTrees.repairAddTree();
    mTrees.emitEntriesReady([this] { emit entriesReady(); });
    mTrees.reconcileTrees();
  }
  emit done(result);
  Stash* s = stash();
  if (mListType != Core::LocalPathSyntax && s)
    for (const Op::QXPath& p : Op::QXPathList(mPathArguments))
      if (const Ptr<Directory> dir = s->createDirectory(p.unescapedBasePath())) dir->markValid(true);
  mPathArguments.clear();
  mTrees.endListing();
  mEnding = false;
}

}  // namespace Obj
