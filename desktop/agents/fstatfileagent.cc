/*
 * Builds one fstat command from the collected paths, schedules it and sorts the rows that come
 * back into a tree of folders and files. The slots that receive the results share mTree, mSuccess
 * and the batch counters, which run() sets afresh, and processDone closes the run by emitting
 * done. While mRunning is set, queued paths wait. setListType has to come before run(), because
 * list type 0 ends a run at once with done(false) and because the type decides whether tree keys
 * ignore case. A second, smaller command only asks whether the workspace has files.
 */
#include "desktop/agents/fstatfileagent.h"

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// Fstat rows after which the first batch is announced; the n-th later one
// comes n * n times this many rows after it.
const int kFirstBatch = 100;
const int kBatchBase = 1000;
// More arguments than this stay out of the log.
const int kLoggedArguments = 5;
const int kIncludeDirsLevel = 32;
const int kFilterLevel = 27;
const int kFilterWithLimitLevel = 28;

bool AddedHere(Op::FileOpenAction a) {
  return a == Op::FileAction_Add || a == Op::FileAction_Branch || a == Op::FileAction_Import ||
         a == Op::FileAction_MoveAdd;
}

}  // namespace

FstatFileAgent::FstatFileAgent(Agency* agency) : Agent(agency) {
  mQueueTimer.setSingleShot(true);
  connect(&mQueueTimer, &QTimer::timeout, this, &FstatFileAgent::checkQueue);
  reset();
}

FstatFileAgent::~FstatFileAgent() {
  reset();
  mQueueTimer.stop();
  clearTree(true);
}

int FstatFileAgent::serverVersion() const { return serverProtocol().serverVersion(); }

// A local listing ignores case only if both the server and the local file system do. Keys made
// under the old rule would not match the new one, so the tree is replaced, and a pointer taken
// from tree() earlier is no longer valid.
void FstatFileAgent::setListType(Core::PathSyntax type) {
  mListType = type;
  Stash* s = stash();
  mCaseSensitive = s && s->isServerCaseSenstive();
  if (type == Core::LocalPathSyntax) mCaseSensitive = mCaseSensitive || Platform::AreLocalFilesCaseSensitive();
  clearTree(true);
  mTree = new EntryTree;
}

void FstatFileAgent::setIncludeDirs(bool on) {
  if (serverVersion() >= kIncludeDirsLevel) mIncludeDirs = on;
}

// The list type goes back to 0, so the next listing needs setListType again. mIncludeDirs,
// mCaseSensitive and mUnmappedDirectories keep their values.
void FstatFileAgent::reset() {
  mListType = 0;
  mShowsUnmapped = 1;
  mShowsDeletedFiles = 0;
  mWorkspaceEmpty = false;
  clearTreeStates();
  mSuccess = true;
}

void FstatFileAgent::clearTreeStates() {
  mQueuedPaths.clear();
  mPathArguments.clear();
  clearTree(false);
  mRunning = false;
}

void FstatFileAgent::clearTree(bool deleteTree) {
  if (!mTree) return;
  DirectoryEntryTrees::ClearTree(mTree);
  if (!deleteTree) return;
  delete mTree;
  mTree = nullptr;
}

// The reference names the slot in the hash, so assigning the new table stores it there. Asking for
// an unknown folder therefore adds an empty entry for it.
ChildTable* FstatFileAgent::findEntry(const QString& directory) {
  if (directory.isEmpty()) return nullptr;
  if (!mTree) mTree = new EntryTree;
  ChildTable*& entry = (*mTree)[key(directory)];
  if (!entry) entry = new ChildTable;
  return entry;
}

// The first file under a key wins: when case is ignored, "A.txt" and "a.txt" in one folder share a
// key and the second is dropped.
void FstatFileAgent::addEntry(const QString& directory, const Ptr<FileSpec>& file) {
  ChildTable* table = findEntry(directory);
  if (!table || !file) return;
  const QString k = key(file->path());
  if (!table->contains(k)) table->insert(k, file);
}

QVector<Ptr<Object>> FstatFileAgent::getCurrentFileList() const {
  QVector<Ptr<Object>> out;
  if (!mTree) return out;
  for (const ChildTable* t : *mTree)
    if (t)
      for (const Ptr<FileSpec>& f : *t) out << Ptr<Object>(f.get());
  return out;
}

QHash<QString, Ptr<FileSpec>> FstatFileAgent::currentFileHash() const {
  QHash<QString, Ptr<FileSpec>> out;
  if (!mTree) return out;
  for (const ChildTable* t : *mTree)
    if (t)
      for (const Ptr<FileSpec>& f : *t)
        if (f) out.insert(f->hashKey(), f);
  return out;
}

// Counts per folder, so a file listed under two folders counts twice here but appears once in
// currentFileHash.
int FstatFileAgent::fileCount() const {
  int n = 0;
  if (mTree)
    for (const ChildTable* t : *mTree) n += t ? t->size() : 0;
  return n;
}

// Restarting the timer on each call makes a burst of calls end in a single run.
void FstatFileAgent::queuePathArgument(const Op::QXPath& path) {
  mQueueTimer.stop();
  if (!path.isDepotRoot()) mQueuedPaths << path;
  mQueueTimer.start(kQueueDelayMs);
}

void FstatFileAgent::checkQueue() {
  if (mRunning) {
    mQueueTimer.start(kQueueDelayMs);
    return;
  }
  // The queued paths replace whatever addPathArgument had collected.
  mPathArguments = mQueuedPaths;
  mQueuedPaths.clear();
  run(-1);
}

void FstatFileAgent::connectAutoDelete() {
  // Repeated runs must not stack connections.
  if (autoDelete()) connect(this, &FstatFileAgent::done, this, &FstatFileAgent::terminate, Qt::UniqueConnection);
}

void FstatFileAgent::run(int max) {
  // Connected before the checks below, so that a run ending early with done(false) also terminates
  // an auto-delete agent.
  connectAutoDelete();
  FileManager* fm = fileManager();
  Op::Context* c = context();
  if (mPathArguments.isEmpty() || mListType == 0 || !fm || !c) {
    emit done(false);
    return;
  }
  // Each run reports its own success: one failed local run does not fail
  // every later one.
  mSuccess = true;
  mRunning = true;
  mBatchCountdown = kFirstBatch;
  mBatchNumber = 0;
  clearTree(false);
  if (!mTree) mTree = new EntryTree;
  mUnmappedDirectories.clear();

  Op::Operation* op = fm->createFstatOperation(mListType != Core::LocalPathSyntax);
  const int level = serverVersion();
  Op::FstatFlags flags;
  flags.setServerVersion(level);
  flags.setHasClient(c->isClientValid());
  flags.setAncillaryFlags(Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_H | Op::FstatAncillary_BothPaths);
  if (mShowsUnmapped == 0) flags.setRestrictFlags(Op::FstatRestrict_Mapped);
  if (mIncludeDirs) {
    Op::FstatDirsFlags dirs = Op::FstatDirs_L;
    if (mShowsUnmapped == 0) dirs |= Op::FstatDirs_C;
    if (mShowsDeletedFiles == 1) dirs |= Op::FstatDirs_D;
    flags.setDirsFlags(dirs);
  }
  op->addArgs(flags.format());
  // The filter needs level 27, or 28 when combined with a limit. At level 27 with max 50 it is
  // left out, and deleted files are left to the hidden test in processFstatData.
  if (mShowsDeletedFiles == 0 && level >= (max > 0 ? kFilterWithLimitLevel : kFilterLevel))
    op->addArgs({QStringLiteral("-F"), QStringLiteral("^headAction=delete & ^headAction=move/delete")});
  if (max > 0) op->addArgs({QStringLiteral("-m"), QString::number(max)});
  for (const Op::QXPath& p : qAsConst(mPathArguments)) {
    if (Core::Wildcard::HasTrailingWildcard(p.qxEscapedBasePath())) findEntry(p.unescapedBasePath());
    op->addArgs(QStringList(p.qxEscapedPath()));
  }
  if (mPathArguments.size() > kLoggedArguments) op->setSuppressArgumentsInLog(true);
  // The word is the prefix of the slot names (processFstatData, processMessage, processDone), so
  // those slots cannot be renamed on their own.
  op->addListener(this, "process");
  c->scheduleTask(op);
}

void FstatFileAgent::processFstatData(const Op::Operation&, const Op::Fstat& record) {
  if (mListType == Core::LocalPathSyntax || record.depotPath.isEmpty()) return;
  if (mListType == Core::ClientPathSyntax && record.clientPath.isEmpty()) return;
  Stash* s = stash();
  if (!s) return;
  const Ptr<File> file = s->createFile(record.depotPath);
  if (file) {
    const Ptr<Directory> dir = mListType == Core::ClientPathSyntax
                                   ? s->createDirectory(File::ClientDirectoryPath(record.clientPath))
                                   : s->createDirectory(file->parentDirectoryPath());
    const bool deleted =
        record.headAction == Op::FileAction_Delete || record.headAction == Op::FileAction_MoveDelete;
    // A file deleted at its head still shows if the workspace holds a revision of it or has it
    // open for an add. With a have revision of 0 and no such action, it shows only when deleted
    // files were asked for.
    const bool hidden = deleted && !AddedHere(record.openAction) && record.haveRevision == 0 && mShowsDeletedFiles != 1;
    if (dir && !hidden) addEntry(dir->path(), Ptr<FileSpec>(file.get()));
  }
  // Hidden rows count too. The gaps are 100, 1000, 4000 and 9000 rows, so filesReady comes after
  // rows 100, 1100, 5100 and 14100, and a large listing causes ever fewer refreshes.
  if (--mBatchCountdown <= 0) {
    emit filesReady();
    ++mBatchNumber;
    mBatchCountdown = mBatchNumber * mBatchNumber * kBatchBase;
  }
}

void FstatFileAgent::processTaggedData(const Op::Operation& operation, const Op::TagDict& record) {
  emit dirsTaggedData(operation, record);
}

// Every message is passed on, but only a local listing evaluates it further: for the other list
// types mSuccess stays true whatever the server says.
void FstatFileAgent::processMessage(const Op::Operation& operation, const Op::Message& m) {
  emit message(m, &operation);
  if (m.isInfo() || mListType != Core::LocalPathSyntax) return;
  if (m.isVeryBad() && !m.checkId(MsgDm::ReferClient)) mSuccess = false;
  if (!m.checkId(MsgDm::ExVIEW)) return;
  const QString refused = m.args().value(QStringLiteral("argc"));
  Stash* s = stash();
  // The refused argument comes back in its escaped form, so it is compared with the escaped path
  // to find the folder it was made from.
  for (const Op::QXPath& p : qAsConst(mPathArguments)) {
    if (p.qxEscapedPath() != refused) continue;
    const QString dir =
        Core::Path::StripTrailingDelimiter(Core::Wildcard::StripTrailingWildcard(p.unescapedBasePath()));
    const Ptr<Directory> d = s ? s->createDirectory(dir) : Ptr<Directory>();
    if (d) mUnmappedDirectories << d->path();
  }
  QString path = Core::EscapedPath::QXEscapedToUnescaped(refused);
  emit directoryNotMapped(path);
}

void FstatFileAgent::processDone(const Op::Operation&) {
  mRunning = false;
  if (mSuccess) emit filesReady();
  Stash* s = stash();
  // processFstatData adds nothing in a local listing, so the tables read here hold what callers
  // put in through addEntry after run() had cleared the tree.
  for (const QString& dir : qAsConst(mUnmappedDirectories)) {
    const ChildTable* t = mTree ? mTree->value(key(dir)) : nullptr;
    if (!t || !s) continue;
    for (const QString& fileKey : t->keys())
      if (const Ptr<File> f = s->createFile(fileKey)) f->setUnmappedState();
  }
  // Cleared before done is emitted, so a slot connected to done can already add the paths of the
  // next run.
  mPathArguments.clear();
  emit done(mSuccess);
}

// Asks for at most one synced file. Without a valid client there is nothing to ask, and done(true)
// is emitted as if files existed.
void FstatFileAgent::runHaveAnyFiles() {
  Op::Context* c = context();
  Stash* s = stash();
  if (!c || !s || !c->isClientValid()) {
    emit done(true);
    return;
  }
  connectAutoDelete();
  Op::Operation* op = Op::Operation::Create(Op::OP_FSTAT);
  op->setIsTagged(true);
  Op::FstatFlags flags;
  flags.setServerVersion(serverVersion());
  flags.setHasClient(true);
  flags.setRestrictFlags(Op::FstatRestrict_Synced);
  op->addArgs(flags.format());
  const Ptr<Client> client = s->client();
  op->addArgs({QStringLiteral("-m1"), QStringLiteral("//...@") + (client ? client->name() : QString())});
  mRunning = true;
  mWorkspaceEmpty = false;
  op->addListener(this, "processCheckHave");
  c->scheduleTask(op);
}

void FstatFileAgent::processCheckHaveMessage(const Op::Operation&, const Op::Message& m) {
  if (!m.isInfo() && m.checkId(MsgDm::ExFILE)) mWorkspaceEmpty = true;
}

void FstatFileAgent::processCheckHaveDone(const Op::Operation&) {
  mRunning = false;
  emit done(!mWorkspaceEmpty);
  // This clears workspaceEmpty() as well, so a reusable agent's answer has to be read in a slot
  // that done calls directly.
  if (!autoDelete()) reset();
}

}  // namespace Obj
