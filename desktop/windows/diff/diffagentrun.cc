// The run of a verified diff: the pair loop, the dispatch of each folder
// pair by scope, the server diffs, sync previews, branch and stream diffs,
// cancel and the end of the run.

#include <QDir>

#include "desktop/agents/syncagent.h"
#include "desktop/op/context.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/windows/diff/diffagenttrace.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/directory.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/qxpath.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/difflistener.h"

using namespace Obj::Diff;
using namespace DiffAgentPaths;
using namespace DiffAgentTrace;

namespace {


// A path that already ends in a slash gets no second one, so "//depot/a" and "//depot/a/" both
// give "//depot/a/" plus the recursive wildcard.
QString WithRecurse(const QString& path) {
  QString p = path;
  if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
  return p + Core::Wildcard::Recurse();
}

}  // namespace

// Entry to the run once the sides are verified. A status other than ERROR_NONE goes straight to
// contextDone(), so no pair is started for sides that failed.
void DiffAgent::start() {
  Trace(1, [] { return QStringLiteral("DiffAgent::start()"); });
  if (!mContext) return;
  if (mStatus.statusCode() != ERROR_NONE) {
    contextDone();
    return;
  }
  // The pairs are neighbours in the list, so three queries are looked at as 0 with 1 and 1 with 2.
  // One pair that needs the client map is enough to request it. A file pair needs it only when the
  // two paths differ, a folder pair for both local and server scopes.
  for (int k = 0; k + 1 < mQueries.size(); ++k) {
    Ptr<Obj::DiffQuery> a = query(k);
    Ptr<Obj::DiffQuery> b = query(k + 1);
    const DiffScope scope = a && b ? a->scope(b) : UNKNOWN_SCOPE;
    const bool needsMap = mStatus.diffType() == Obj::Diff::FILE
                              ? scope == LOCAL_SERVER_DIFF_PATH
                              : scope == LOCAL_SERVER_SAME_PATH || scope == LOCAL_SERVER_DIFF_PATH;
    if (needsMap && !mMapEntryTable) {
      // The run stops here while the map table is absent; startDiff() is not reached in this call.
      getClientMapTable();
      return;
    }
  }
  startDiff();
}

// One step of the run. It starts at most one pair and returns, and the handlers call it again when
// a pair ends or fails. mRunningIndex is the left side of the next pair, so a handler that calls
// back without advancing it or setting an error would start the same pair again.
void DiffAgent::startDiff() {
  ++mStartDiffCalls;
  if (mBranch || mStream) {
    // A branch or stream diff is a single command, not a pair loop. runMappedDiff() raises the
    // index from 0 to 1, so the next call fails this test and falls through to the end of the run.
    if (mRunningIndex <= 0 && mStatus.statusCode() == ERROR_NONE) {
      addMapToTopEntry(mMapEntryTable, 0, 1);
      mStatus.setDiffType(FOLDER);
      mStatus.setStatusCode(ERROR_NONE);
      if (mBranch) {
        mQueries = createBranchQueryList(mBranch);
        runBranchDiff(mBranch.get());
      } else {
        mQueries = createStreamQueryList(mStream);
        runStreamDiff(mStream.get());
      }
      return;
    }
  } else if (mRunningIndex < mQueries.size() - 1 && mStatus.statusCode() == ERROR_NONE) {
    // With three queries, indexes 0 and 1 each start a pair, and index 2 ends the run. An error
    // status also ends it, leaving the remaining pairs unstarted.
    Ptr<Obj::DiffQuery> a = query(mRunningIndex);
    Ptr<Obj::DiffQuery> b = query(mRunningIndex + 1);
    if (mStatus.diffType() == FOLDER)
      startFolderDiff(mRunningIndex, a, mRunningIndex + 1, b);
    else if (mStatus.diffType() == Obj::Diff::FILE)
      startFileDiff(mRunningIndex, a, mRunningIndex + 1, b);
    return;
  }
  // Only the first orphan row under the root is looked at. It is deactivated when nothing was put
  // under it, and keeps its state otherwise.
  if (mStatus.diffType() == FOLDER && mRootRow) {
    for (SwooshRow* child : mRootRow->children()) {
      if (!child->getProperty(FolderRow::ORPHAN)) continue;
      if (child->childCount() == 0) child->setProperty(FolderRow::ACTIVATED, false);
      break;
    }
  }
  // The index goes back to 0 before the context is told, so the agent no longer points past the
  // last pair.
  mRunningIndex = 0;
  contextDone();
}

void DiffAgent::startFolderDiff(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb) {
  Trace(1, [&] {
    return QStringLiteral("DiffAgent::startFolderDiff left=%1 %2 right=%3 %4")
        .arg(a)
        .arg(qa ? qa->mPath.qxEscaped() : QString())
        .arg(b)
        .arg(qb ? qb->mPath.qxEscaped() : QString());
  });
  // A missing query gives UNKNOWN_SCOPE, which lands in the default case, so the handlers below
  // can dereference both sides.
  mScope = qa && qb ? qa->scope(qb) : UNKNOWN_SCOPE;
  switch (mScope) {
    case LOCAL_SERVER_SAME_PATH: startLocalServerSame(a, qa, b, qb); return;
    case LOCAL_LOCAL: startLocalLocal(a, qa, b, qb); return;
    case LOCAL_SERVER_DIFF_PATH: startLocalServerDiff(a, qa, b, qb); return;
    case SERVER_SERVER: runServerServer(a, qa, b, qb); return;
    default:
      // The error status makes this startDiff() call take the end branch, so an unsupported pair
      // finishes the whole run.
      ++mRunningIndex;
      mStatus.setStatusCode(ERROR_UNSUPPORTED_SCOPE);
      startDiff();
  }
}

void DiffAgent::runServerServer(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb) {
  AddTopEntry(mRootRow, a, RecursivePath(qa->depotPath()), b, RecursivePath(qb->depotPath()), true, false);
  auto* listener = new DiffListener(this, mScope, a, b, -1);
  listener->appendPath(qa->argString());
  listener->appendPath(qb->argString());
  runListener(listener, FOLDER, false);
}

// A listener whose command cannot be built ends its pair here.
void DiffAgent::runListener(DiffListener* listener, DiffType type, bool reconcile) {
  // A successful run() leaves the listener alive, and this method does not touch it again. Only a
  // listener that failed to run is deleted here.
  if (listener->run(mStash ? mStash->context() : nullptr, type, mRunLimit, reconcile)) return;
  delete listener;
  ++mRunningIndex;
  mStatus.setStatusCode(ERROR_UNSUPPORTED_SCOPE);
  startDiff();
}

// Needs one local and one server side, both non-null. With a=0, b=1 and a local qb, mLocalIndex
// becomes 1, mServerIndex 0, and the run limit is read from qa, the server side.
void DiffAgent::setLocalAndServer(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb) {
  const bool aLocal = qa->matchesLocal();
  mLocalIndex = aLocal ? a : b;
  mServerIndex = aLocal ? b : a;
  mRunLimit = (aLocal ? qb : qa)->mLimit.type(0);
}

void DiffAgent::startLocalServerDiff(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb) {
  setLocalAndServer(a, qa, b, qb);
  Ptr<Obj::DiffQuery> local = query(mLocalIndex);
  Ptr<Obj::DiffQuery> server = query(mServerIndex);
  const QString localTop = WithRecurse(Slashes(local->localPath()));
  const QString serverTop = WithRecurse(server->depotPath());
  const bool aLocal = a == mLocalIndex;
  // The top row keeps the caller's order of a and b, so the local path is placed on whichever side
  // the local query holds.
  AddTopEntry(mRootRow, a, aLocal ? localTop : serverTop, b, aLocal ? serverTop : localTop, true, false);
  const QString scan = fixClientRootCase(toForwardSlashes(local->localPath()));
  // The pair is used up before the local scan and the fstat begin, so a later startDiff() moves
  // on. Both steps work from the stored indexes or from queries already fetched, which the
  // increment does not change.
  ++mRunningIndex;
  addLocalFiles(a, b, mLocalIndex, scan, QString());
  runFstat(server.get());
}

void DiffAgent::startLocalServerSame(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb) {
  setLocalAndServer(a, qa, b, qb);
  addMapToTopEntry(mMapEntryTable, mServerIndex, mLocalIndex);
  Ptr<Obj::DiffQuery> local = query(mLocalIndex);
  QString localTop = local->localPath();
  // A local query without a local path stands for the whole workspace here: the client's root is
  // used as the top folder.
  if (localTop.isEmpty() && mClient) localTop = mClient->value(Op::ROOT).toString();
  localTop = RecursivePath(Slashes(localTop));
  const QString serverTop = RecursivePath(local->depotPath());
  if (!mHasEmbeddedWilds) AddTopEntry(mRootRow, mServerIndex, serverTop, mLocalIndex, localTop, true, true);
  // A diff against the have revisions can run at once. For other limits a sync preview comes
  // first, and syncDone() then calls runLocalServer().
  if (mRunLimit == Op::HaveLimit)
    runLocalServer();
  else
    runSync();
}

void DiffAgent::runLocalServer() {
  Ptr<Obj::DiffQuery> server = query(mServerIndex);
  auto* listener = new DiffListener(this, LOCAL_SERVER_SAME_PATH, mServerIndex, mLocalIndex, mLocalIndex);
  const bool reconcile = reconcileMode();
  // In reconcile mode the argument is passed without its revision limit. A null server query gives
  // an empty argument.
  listener->appendPath(server ? (reconcile ? server->argStringNoLimit() : server->argString()) : QString());
  runListener(listener, FOLDER, reconcile);
}

void DiffAgent::runSync() {
  Ptr<Obj::DiffQuery> server = query(mServerIndex);
  Op::QXPath path =
      Obj::Directory(mStash, server->mPath.qxEscaped()).qxPath(Core::Wildcard::RecurseWildcard);
  path.setSpecLimit(server->mLimit);
  auto* sync = new Obj::SyncAgent(mStash, nullptr);
  sync->addPathArgument(path);
  sync->setBypassInMemoryLabels(true);
  // The slots are connected before preview() is called, since a signal emitted before its
  // connection is lost.
  connect(sync, &Obj::SyncAgent::start, this, &DiffAgent::syncStart);
  connect(sync, &Obj::SyncAgent::fileAdded, this, &DiffAgent::syncFileAdded);
  connect(sync, &Obj::Agent::message, this, &DiffAgent::syncError);
  connect(sync, &Obj::AgentSingleShot::done, this, &DiffAgent::syncDone);
  sync->preview();
}

// Paired with the decrement in syncDone(), so mPendingAgents counts the previews that have started
// and not yet finished.
void DiffAgent::syncStart() { ++mPendingAgents; }

// A message does not end the pair or change the status. Whether the preview failed is decided by
// the flag that syncDone() receives.
void DiffAgent::syncError(const Op::Message& message, const Op::Operation*) {
  Trace(1, [&] { return QStringLiteral("DiffAgent::syncError() err=") + message.formatted(); });
  if (mContext) mContext->deleteProgressDialog();
}

void DiffAgent::syncDone(bool ok, const Obj::Agent&) {
  --mPendingAgents;
  if (ok) {
    runLocalServer();
    return;
  }
  mStatus.setStatusHint(tr("Stopped diff."));
  mStatus.setStatusCode(ERROR_RUNNING_DIFF_ON_SERVER);
  // Setting the index past the last pair, together with the error status, sends startDiff() to its
  // end branch, so a failed preview stops the remaining pairs too.
  mRunningIndex = mQueries.size();
  startDiff();
}

// The stream is stored before its map is requested, because startDiff() chooses the stream path by
// mStream being set.
void DiffAgent::runStream(const Ptr<Obj::Stream>& stream) {
  mStream = stream;
  getStreamMapTable();
}

void DiffAgent::runBranch(const Ptr<Obj::Branch>& branch) {
  // A null branch only records the status and hint. No map is requested and mBranch keeps its
  // former value.
  if (!branch) {
    mStatus.setStatusCode(ERROR_INVALID_CLIENT);
    mStatus.setStatusHint(tr("Missing branch specification."));
    return;
  }
  mBranch = branch;
  getBranchMapTable();
}

// Shared by the branch and stream diffs; each caller passes an empty string for the name it does
// not use. The sides are fixed at 0 and 1, and the limit is the head revision.
void DiffAgent::runMappedDiff(const QString& branch, const QString& stream) {
  ++mRunningIndex;
  mScope = SERVER_SERVER_MAPPED;
  mRunLimit = Op::HeadLimit;
  auto* listener = new DiffListener(this, mScope, 0, 1, -1);
  listener->setBranchName(branch);
  listener->setStreamName(stream);
  runListener(listener, FOLDER, false);
}

void DiffAgent::runStreamDiff(Obj::Stream* stream) { runMappedDiff(QString(), stream ? stream->name() : QString()); }

void DiffAgent::runBranchDiff(Obj::Branch* branch) { runMappedDiff(branch ? branch->name() : QString(), QString()); }

void DiffAgent::startFileDiff(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb) {
  mScope = qa && qb ? qa->scope(qb) : UNKNOWN_SCOPE;
  Trace(1, [&] {
    return QStringLiteral("startFileDiff() scope=%1 L=%2 %3 R=%4 %5")
        .arg(DiffScopeToString(mScope))
        .arg(a)
        .arg(qa ? qa->argString() : QString())
        .arg(b)
        .arg(qb ? qb->argString() : QString());
  });
  switch (mScope) {
    case LOCAL_SERVER_SAME_PATH: {
      auto* listener = new DiffListener(this, mScope, a, b, -1);
      // Only the server side's argument is given to the command, whichever side it stands on.
      listener->appendPath((qa->matchesLocal() ? qb : qa)->argString());
      runListener(listener, Obj::Diff::FILE, false);
      return;
    }
    case LOCAL_SERVER_DIFF_PATH: {
      const bool aLocal = qa->matchesLocal();
      Ptr<Obj::DiffQuery> server = aLocal ? qb : qa;
      mServerIndex = aLocal ? b : a;
      mLocalIndex = aLocal ? a : b;
      if (server->mRevision) {
        // The method is named by a string, so renaming buildFileDiffEntries does not fail to
        // compile here. The call hands over only the stash, which is why both indexes are stored
        // first.
        server->mRevision->invokeWhenValid(this, "buildFileDiffEntries", mStash);
        return;
      }
      mStatus.setStatusHint(server->mPath.qxEscaped());
      mStatus.setStatusCode(ERROR_BAD_CONVERSION);
      ++mRunningIndex;
      startDiff();
      return;
    }
    case SERVER_SERVER: {
      // The row shows both paths without their limits, while the listener below receives them with
      // the limits.
      AddTopEntry(mRootRow, a, qa->argStringNoLimit(), b, qb->argStringNoLimit(), true, false);
      auto* listener = new DiffListener(this, mScope, a, b, -1);
      listener->appendPath(qa->argString());
      listener->appendPath(qb->argString());
      runListener(listener, Obj::Diff::FILE, false);
      return;
    }
    case LOCAL_LOCAL:
      // Two local files need no server command. The pair is passed over without an error, so the
      // following pairs still run.
      ++mRunningIndex;
      startDiff();
      return;
    default:
      ++mRunningIndex;
      mStatus.setStatusCode(ERROR_UNSUPPORTED_SCOPE);
      startDiff();
  }
}

// This does not notify the context itself. The cancelled status fails both start conditions in
// startDiff(), so resetting the index to 0 cannot restart the first pair or the branch diff.
void DiffAgent::cancel() {
  Trace(1, [] { return QStringLiteral("DiffAgent::cancel()"); });
  mStatus.setStatusCode(ERROR_DIFF_CANCELLED);
  mCancelled = true;
  mRunningIndex = 0;
}

void DiffAgent::done() {
  Trace(1, [] { return QStringLiteral("DiffAgent::done()"); });
  contextDone();
}
