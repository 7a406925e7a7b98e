/*
 * Works through up to four checks held as flags: run() sets them, runCheck() starts the first one
 * still set, and each check records a state, clears its flag and calls runCheck() again until none
 * is left. Depot checks are answered later through the verify slots; local checks end at once or
 * wait for a store object to refresh. mRunningCheckGuard stays set while a check is under way, so
 * two checks never share mCheckType, mFound and mFoundPath. The multi-path agent starts a child
 * per path and sorts each one's result into found objects or failed paths.
 */
#include "desktop/agents/pathvalidateagent.h"

#include <QFileInfo>
#include <QTextStream>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"

namespace Obj {

namespace {

[[maybe_unused]] DebugLog::Category* const sLog = DebugLog::GetCategory("Obj.PathValidateAgent");

// The depot path of a "where" answer starts at or after this position.
const int kWhereDepotStart = 8;

// Feeds dumpSummary(), where the character follows a digit for the pending flag: "DD=1?" is a
// depot folder check still to run, "DD=01" one that ran and found the folder.
QChar StateChar(int state) {
  switch (state) {
    case PathValidateAgent::NotExamined: return QLatin1Char('?');
    case PathValidateAgent::Exists: return QLatin1Char('1');
    case PathValidateAgent::Missing: return QLatin1Char('0');
    default: return QLatin1Char(' ');
  }
}

}  // namespace

PathValidateAgent::PathValidateAgent(Agency* agency) : AgentSingleShot(agency) {
  mWaitWatch.setInterval(kWaitWatchMs);
  connect(&mWaitWatch, &QTimer::timeout, this, &PathValidateAgent::watchWaiting);
}

PathValidateAgent::~PathValidateAgent() = default;

// An empty result stands for "no workspace root", whether the store or its root folder is absent.
// checkInput() then drops one side of the search and calcIsClientRoot() answers false.
QString PathValidateAgent::getClientRootPath() const {
  Stash* s = stash();
  if (!s) return QString();
  const Ptr<Directory> root = s->rootDirectory();
  return root ? root->localPath(s) : QString();
}

// Trailing delimiters are stripped on both sides first, so "/work/ws/" matches a root of
// "/work/ws". A path in depot syntax is never taken for the root. The answer makes
// verifyDepotPath() ask with "where" instead of "dirs".
void PathValidateAgent::calcIsClientRoot(const QString& path, bool& isRoot) const {
  isRoot = false;
  if (path.isEmpty() || path.startsWith(Core::Path::DepotRootPath())) return;
  const QString root = getClientRootPath();
  if (root.isEmpty()) return;
  isRoot = Core::Path::CompareLocal(Core::Path::StripTrailingDelimiter(path),
                                    Core::Path::StripTrailingDelimiter(root)) == 0;
}

void PathValidateAgent::run(const Op::QXPath& path) {
  DebugLog::Indent indent;
  start();
  mRequestPath = path;
  if (!checkInput()) {
    mStatus = BadInput;
    finish(false);
    return;
  }
  setTaskFlags();
  mStatus = Validated;
  // The depot root is settled without asking the server. All four states are filled in before
  // finish(), so a listener on done can already call getDepotObject() and get the root folder.
  if (mRequestPath.isDepotRoot()) {
    mDepotDirState = Exists;
    mLocalDirState = mDepotFileState = mLocalFileState = Missing;
    mDepotDirPath = Core::Path::DepotRootPath();
    finish(true);
    return;
  }
  calcIsClientRoot(mRequestPath.unescapedBasePath(), mIsClientRoot);
  runCheck();
}

// Must run before setTaskFlags(), because it may switch a side off. Without a client root nothing
// links depot and disk, so just the side of the path's own syntax is kept. Example: a depot path
// with only local matching on loses that side too, the last test is false, and run() ends with
// BadInput.
bool PathValidateAgent::checkInput() {
  if (mRequestPath.isEmpty()) return false;
  const QString base = mRequestPath.qxEscapedBasePath();
  if (base.contains(Core::Wildcard::Recurse()) || base.contains(Core::Wildcard::Star())) return false;
  if (getClientRootPath().isEmpty()) {
    if (base.startsWith(Core::Path::DepotRootPath()))
      mMatchesLocal = false;
    else
      mMatchesDepot = false;
  }
  return (mMatchesDirectory || mMatchesFile) && (mMatchesDepot || mMatchesLocal);
}

void PathValidateAgent::setTaskFlags() {
  mCheckDepotDirectory = mMatchesDirectory && mMatchesDepot;
  mCheckLocalDirectory = mMatchesDirectory && mMatchesLocal;
  mCheckDepotFile = mMatchesFile && mMatchesDepot;
  mCheckLocalFile = mMatchesFile && mMatchesLocal;
}

// A call during a running check returns without effect, so whoever ends a check must clear the
// guard before calling this. Once no flag is left it reports success even if nothing was found:
// true means the checks were carried out, and the states hold the result.
void PathValidateAgent::runCheck() {
  if (mRunningCheckGuard) return;
  DebugLog::Indent indent;
  if (mCheckDepotDirectory) {
    mCheckType = DIRECTORY;
    verifyDepotPath();
  } else if (mCheckLocalDirectory) {
    mCheckType = DIRECTORY;
    verifyLocalPath();
  } else if (mCheckDepotFile) {
    mCheckType = FILE;
    verifyDepotPath();
  } else if (mCheckLocalFile) {
    mCheckType = FILE;
    verifyLocalPath();
  } else {
    emitDone(true);
  }
}

void PathValidateAgent::verifyDepotPath() {
  Op::Context* c = context();
  FileManager* fm = fileManager();
  const QString arg = Core::Path::StripTrailingDelimiter(mRequestPath.qxEscapedBasePath());
  mRunningCheckGuard = true;
  // Each check answers for itself: what an earlier one found must not
  // count for a check that gets no answer.
  mFound = false;
  mFoundPath.clear();
  if (!c || !fm) {
    finish(false);
    return;
  }
  Op::Operation* op = nullptr;
  if (mCheckType == DIRECTORY) {
    // The workspace root is a local path here. "where" on its "/..." yields the depot side of the
    // mapping, from which verifyMessage() takes the folder.
    if (mIsClientRoot) {
      op = Op::Operation::Create(Op::OP_WHERE);
      op->addArg(arg + QStringLiteral("/..."));
    } else {
      op = fm->createDirsOperation(mRestrictedToClient ? DirsRestrict_Client : DirsRestrict_None, mMatchesDeleted);
      op->addArg(arg);
    }
  } else if (mRequestPath.specLimit().isNull()) {
    op = fileFstatOperation(arg);
    op->addArg(arg);
  } else {
    // The limit stays in the argument, so the record describes the requested revision and not
    // simply the file.
    op = fm->createRevisionFstatOperation();
    op->addArg(mRequestPath.qxEscapedPath());
  }
  // The answer arrives in the slots that start with this prefix: verifyMessage(),
  // verifyFstatData() and verifyDone(). The guard stays set until verifyDone() clears it.
  op->addListener(this, "verify");
  c->scheduleTask(op);
}

// Returns the operation with its flags but without the path, which verifyDepotPath() adds after
// them. The file manager is used untested, so the caller must have checked it. With
// mRestrictedToClient on, the query is limited to mapped files.
Op::Operation* PathValidateAgent::fileFstatOperation(const QString& argument) {
  Stash* s = stash();
  if (const Ptr<File> f = s ? s->findFile(mRequestPath.qxEscapedBasePath()) : Ptr<File>()) f->updateStarted();
  Op::Operation* op = fileManager()->createFstatOperation(argument.startsWith(Core::Path::DepotRootPath()));
  Op::Context* c = context();
  Op::FstatFlags flags;
  flags.setServerVersion(serverProtocol().serverVersion());
  flags.setHasClient(c && c->isClientValid());
  flags.setAncillaryFlags(Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_H | Op::FstatAncillary_BothPaths);
  if (mRestrictedToClient) flags.setRestrictFlags(Op::FstatRestrict_Mapped);
  op->addArgs(flags.format());
  return op;
}

void PathValidateAgent::verifyMessage(const Op::Operation& operation, const Op::Message& message) {
  // Any message that is not plain information, such as an error, withdraws what this check has
  // found so far.
  if (!message.isInfo()) {
    mFound = false;
    return;
  }
  const QString text = message.formatted();
  if (operation.command() == QLatin1String("dirs")) {
    mFoundPath = text;
    mFound = true;
  } else if (operation.command() == QLatin1String("where")) {
    // The search begins past the first path's own leading slashes and so stops at the second path.
    // For "//depot/main/... //ws/... /work/ws/..." it stops at "//ws", and the text to its left,
    // "//depot/main/...", is reduced to "//depot/main".
    int at = text.indexOf(Core::Path::DepotRootPath(), kWhereDepotStart);
    if (at < 0) return;
    // If the second path is quoted, its opening quote must not stay at the end of the first one.
    if (at > 0 && (text[at - 1] == QLatin1Char('"') || text[at - 1] == QLatin1Char('\''))) --at;
    // The answer maps the root's "/..."; the folder is what it recurses.
    const QString found = Core::Path::StripTrailingDelimiter(
        Core::Wildcard::StripTrailingWildcard(CoreStringUtil::Dequote(text.left(at).trimmed())));
    mFoundPath = found;
    if (found.startsWith(Core::Path::DepotRootPath())) mFound = true;
  }
}

void PathValidateAgent::verifyFstatData(const Op::Operation&, const Op::Fstat& record) {
  // The record's path has its escapes turned back; the found path keeps
  // the server's form.
  mFoundPath = Core::EscapedPath::UnescapedToQXEscaped(record.depotPath);
  const Op::FileSpecLimit limit = mRequestPath.specLimit();
  // A limit of another kind, such as a label or a change, is replaced by the revision the server
  // reported: with headRevision 7 the request now names revision 7. getDepotObject() appends this
  // limit to the path, so the object handed out is tied to a fixed revision.
  if (!limit.isNull() && limit.type(0) != Op::RevisionLimit)
    mRequestPath.setSpecLimit(
        Op::FileSpecLimit(Op::RevisionLimit, QString::number(record.headRevision), Op::OperatorNone));
  mFound = true;
}

// mFound alone decides the state, so a check that brought no usable answer counts as Missing. The
// flag has to be cleared before runCheck(), which would otherwise start the same check again.
void PathValidateAgent::verifyDone(const Op::Operation&) {
  if (mCheckType == DIRECTORY) {
    mDepotDirState = mFound ? Exists : Missing;
    mDepotDirPath = mFoundPath;
    mCheckDepotDirectory = false;
  } else {
    mDepotFileState = mFound ? Exists : Missing;
    mDepotFilePath = mFoundPath;
    mCheckDepotFile = false;
  }
  mRunningCheckGuard = false;
  runCheck();
}

void PathValidateAgent::verifyLocalPath() {
  mRunningCheckGuard = true;
  // A path in local syntax goes straight to the disk. A depot path first needs a store object that
  // can name its local path.
  if (!mRequestPath.startsWithDepotRoot()) {
    mLocalPath = mRequestPath.unescapedBasePath();
    verifyLocalDisk(mLocalPath);
    mRunningCheckGuard = false;
    runCheck();
    return;
  }
  Stash* s = stash();
  const QString path = mRequestPath.unescapedBasePath();
  Ptr<FileSpec> spec;
  if (mCheckType == DIRECTORY) {
    if (const Ptr<Directory> d = s ? s->findDirectory(path) : Ptr<Directory>()) spec = Ptr<FileSpec>(d.get());
    if (!spec) {
      mCheckLocalDirectory = mCheckDepotDirectory = false;
      mLocalDirState = Missing;
    }
  } else {
    if (const Ptr<File> f = s ? s->createFile(path) : Ptr<File>()) spec = Ptr<FileSpec>(f.get());
    if (!spec) {
      mLocalFileState = Missing;
      mCheckLocalFile = false;
    }
  }
  if (!spec) {
    mRunningCheckGuard = false;
    runCheck();
    return;
  }
  if (spec->isValid()) {
    recordLocalPath(spec.get());
    return;
  }
  // Both the reference and the connection must be in place before dirty(), or an update announced
  // during that call would be missed.
  mWaitingFor = Ptr<Object>(spec.get());
  connect(spec.get(), qOverload<Obj::Object*>(&Object::updated), this, &PathValidateAgent::objectUpdated);
  spec->dirty(s);
  // If objectUpdated() already ran inside dirty(), it has cleared mWaitingFor and there is nothing
  // left to watch.
  if (mWaitingFor) mWaitWatch.start();
}

// Runs at each tick of the wait. An object that is valid or still updating is left alone, since
// its updated signal is expected to end the wait; one that is neither has failed. The signal is
// disconnected before the next check starts, so a late update cannot record a result for a check
// that is already closed.
void PathValidateAgent::watchWaiting() {
  if (!mWaitingFor || mWaitingFor->isValid() || mWaitingFor->isUpdating()) {
    if (!mWaitingFor) mWaitWatch.stop();
    return;
  }
  // The refresh failed: the object names no local path.
  mWaitWatch.stop();
  const Ptr<Object> failed = mWaitingFor;
  mWaitingFor = Ptr<Object>();
  disconnect(failed.get(), qOverload<Obj::Object*>(&Object::updated), this, &PathValidateAgent::objectUpdated);
  markLocalMissing(failed->objectType() == DIRECTORY);
  mRunningCheckGuard = false;
  runCheck();
}

void PathValidateAgent::objectUpdated(Obj::Object* object) {
  auto* spec = qobject_cast<FileSpec*>(object);
  if (!spec) {
    runCheck();
    return;
  }
  disconnect(spec, qOverload<Obj::Object*>(&Object::updated), this, &PathValidateAgent::objectUpdated);
  mWaitWatch.stop();
  // Keeps the object alive until recordLocalPath() is through with it, because clearing
  // mWaitingFor may drop the last reference.
  const Ptr<Object> hold = mWaitingFor;
  mWaitingFor = Ptr<Object>();
  recordLocalPath(spec);
}

// Ends a local check of a depot path, reached directly for a valid object or from objectUpdated()
// after a refresh. An object without a local path, for instance one the workspace does not map,
// counts as Missing without a look at the disk.
void PathValidateAgent::recordLocalPath(FileSpec* spec) {
  mLocalPath = spec->localPath(stash());
  if (!mLocalPath.isEmpty())
    verifyLocalDisk(mLocalPath);
  else
    markLocalMissing(spec->objectType() == DIRECTORY);
  mRunningCheckGuard = false;
  runCheck();
}

void PathValidateAgent::markLocalMissing(bool directory) {
  if (directory) {
    mLocalDirState = Missing;
    mCheckLocalDirectory = false;
  } else {
    mLocalFileState = Missing;
    mCheckLocalFile = false;
  }
}

void PathValidateAgent::verifyLocalDisk(const QString& path) {
  // QFileInfo answers for a link's target; a dangling link or a loop does
  // not exist.
  const QFileInfo info(path);
  if (!info.exists()) {
    mLocalDirState = mLocalFileState = Missing;
  } else if (info.isDir()) {
    mLocalDirState = Exists;
    mLocalFileState = Missing;
  } else if (info.isFile()) {
    mLocalDirState = Missing;
    mLocalFileState = Exists;
  } else {
    mLocalDirState = mLocalFileState = Missing;
  }
  // One look at the disk settles both kinds, so the other local check is dropped as well. If the
  // folder check finds a plain file, LocalFileState is already Exists and no file check follows.
  mCheckLocalDirectory = mCheckLocalFile = false;
}

// Conflicts are worked out at the first call and kept in mStatus, so calling this before done
// could fix a verdict from incomplete states. A folder and a file both in the depot give
// DepotBoth; a folder on one side and a file on the other give KindConflict. Both getters return
// null for any result but Validated.
int PathValidateAgent::errorStatus() {
  if (mStatus != Validated) return mStatus;
  if (mDepotDirState == Exists && mDepotFileState == Exists)
    mStatus = DepotBoth;
  else if (mDepotDirState == Exists && mLocalFileState == Exists)
    mStatus = KindConflict;
  else if (mDepotFileState == Exists && mLocalDirState == Exists)
    mStatus = KindConflict;
  return mStatus;
}

int PathValidateAgent::exists(int dirState, int fileState, ObjectType type) const {
  switch (type) {
    case DIRECTORY: return dirState;
    case FILE: return fileState;
    // Either kind is enough. If neither exists the answer is Missing, even where a state is still
    // NotExamined.
    case UNKNOWN: return dirState == Exists || fileState == Exists ? Exists : Missing;
    default: return NotExamined;
  }
}

int PathValidateAgent::depotPathExists(ObjectType type) const {
  return exists(mDepotDirState, mDepotFileState, type);
}

int PathValidateAgent::localPathExists(ObjectType type) const {
  return exists(mLocalDirState, mLocalFileState, type);
}

// The found paths are kept in escaped form and turned back here, as the store is asked with
// unescaped ones. A request with a limit gives a file revision object, one without gives the file;
// a folder ignores the limit.
Ptr<Object> PathValidateAgent::getDepotObject() {
  Stash* s = stash();
  if (!s || errorStatus() != Validated) return Ptr<Object>();
  if (mDepotDirState == Exists)
    return Ptr<Object>(s->createDirectory(Core::EscapedPath::QXEscapedToUnescaped(mDepotDirPath)).get());
  if (mDepotFileState != Exists) return Ptr<Object>();
  const QString path = Core::EscapedPath::QXEscapedToUnescaped(mDepotFilePath);
  const Op::FileSpecLimit limit = mRequestPath.specLimit();
  if (!limit.isNull()) return Ptr<Object>(s->createFileRevision(path + limit.toString()).get());
  return Ptr<Object>(s->createFile(path).get());
}

// mLocalPath is empty until a local check has named a place on disk, so a request checked in the
// depot alone gives null.
Ptr<Object> PathValidateAgent::getLocalObject() {
  Stash* s = stash();
  if (!s || mLocalPath.isEmpty() || errorStatus() != Validated) return Ptr<Object>();
  if (mLocalDirState == Exists) return Ptr<Object>(s->createDirectory(mLocalPath).get());
  if (mLocalFileState == Exists) return Ptr<Object>(s->createFile(mLocalPath).get());
  return Ptr<Object>();
}

QString PathValidateAgent::dumpSummary() const {
  return QString::asprintf("%p DD=%1d%c LD=%1d%c DF=%1d%c LF=%1d%c %s", static_cast<const void*>(this),
                           mCheckDepotDirectory ? 1 : 0, StateChar(mDepotDirState).toLatin1(),
                           mCheckLocalDirectory ? 1 : 0, StateChar(mLocalDirState).toLatin1(),
                           mCheckDepotFile ? 1 : 0, StateChar(mDepotFileState).toLatin1(),
                           mCheckLocalFile ? 1 : 0, StateChar(mLocalFileState).toLatin1(),
                           mRequestPath.qxEscapedBasePath().toLocal8Bit().constData());
}

// ---- many paths

MultiPathValidateAgent::MultiPathValidateAgent(Agency* agency) : AgentSingleShot(agency), mAgency(agency) {}

MultiPathValidateAgent::~MultiPathValidateAgent() = default;

void MultiPathValidateAgent::run(const QStringList& paths, bool bySyntax) {
  start();
  mAllStarted = false;
  mBySyntax = bySyntax;
  mObjects.clear();
  mFailedPaths.clear();
  mPaths = paths;
  if (paths.isEmpty()) {
    // Nothing to wait for.
    mAllStarted = true;
    finish(true);
    return;
  }
  for (int i = 0; i < paths.size(); ++i) {
    const Op::QXPath path = Op::QXPath::FromUnescapedPathWithLimit(paths[i]);
    auto* agent = new PathValidateAgent(mAgency);
    agent->setParent(this);
    connect(agent, &PathValidateAgent::done, this, &MultiPathValidateAgent::pathValidated);
    agent->setMatchesFile(true);
    agent->setMatchesDirectory(true);
    agent->setMatchesDepot(true);
    // A depot path is looked up in the depot alone; a local path is tried on both sides.
    if (!path.isDepotPath()) agent->setMatchesLocal(true);
    mPending << agent;
    // Must be set before the last run(), since a child can end inside run(), as for bad input or
    // the depot root. With three paths, a first child that ends at once empties mPending while
    // this is still false, so the agent does not finish early; the last child may end at once and
    // still complete the whole.
    if (i == paths.size() - 1) mAllStarted = true;
    agent->run(path);
  }
}

// The child's success flag is ignored and its states are read instead. Results are added as the
// children end, so objects() and failedPaths() need not follow the order of the list. A path that
// exists but has a kind conflict yields a null object and lands among the failed ones.
void MultiPathValidateAgent::pathValidated(bool, const Obj::Agent& sender) {
  auto* agent = const_cast<PathValidateAgent*>(qobject_cast<const PathValidateAgent*>(&sender));
  if (!agent) return;
  mPending.removeAll(agent);
  const Op::QXPath& request = agent->getRequestPath();
  Ptr<Object> found;
  if (!mBySyntax) {
    if (agent->depotPathExists(UNKNOWN) == PathValidateAgent::Exists)
      found = agent->getDepotObject();
    else if (agent->localPathExists(UNKNOWN) == PathValidateAgent::Exists)
      found = agent->getLocalObject();
  } else if (request.isDepotPath()) {
    if (agent->depotPathExists(UNKNOWN) == PathValidateAgent::Exists) found = agent->getDepotObject();
  } else if (agent->localPathExists(UNKNOWN) == PathValidateAgent::Exists) {
    found = agent->getLocalObject();
  }
  if (found)
    mObjects << found;
  else
    mFailedPaths << request.unescapedPath();
  // Reports true even when paths failed; callers have to look at failedPaths().
  if (mAllStarted && mPending.isEmpty()) finish(true);
}

}  // namespace Obj
