// The folder view's file status queue: depot files and folders asked for
// one request at a time through an fstat revision agent, a file not asked
// again within a minute, re-asking for rows and their open sub-folders, and
// repaints coalesced to one a second.

#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/stash.h"
#include "desktop/op/message.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderviewtrace.h"
#include "desktop/windows/diff/folderview.h"

namespace {

using FolderViewTrace::Trace;

const qint64 kRecentMs = 60 * 1000;
const int kRepaintMs = 1000;

}  // namespace

QString FstatRequest::toString() const {
  return QStringLiteral("depot=%1 local=%2 pos=%3 path=%4")
      .arg(int(depot))
      .arg(int(local))
      .arg(pos)
      .arg(path.qxEscapedBasePath());
}

// Queues a request and starts it if none is running. The queue owns its requests, and the one in
// progress stays at the head until fstatDone() removes it. Wildcards and the depot root are
// refused before the refresh timer is stopped, so a refused path does not hold comparisons back.
void FolderView::scheduleFstat(const Op::QXPath& path, bool depot, bool local, int pos) {
  DebugLog::Indent indent;
  if (path.containsWildcard()) {
    Trace(1, [] { return QStringLiteral("FolderView::scheduleFstat() ignoring wildcard"); });
    return;
  }
  if (path.isDepotRoot()) {
    Trace(1, [] { return QStringLiteral("FolderView::scheduleFstat() ignoring root"); });
    return;
  }
  // Comparisons wait until the status answers are in; fstatDone() starts the timer again after the
  // last one.
  stopRefreshTimer();
  // Read before the append, so that the new request is not itself taken for one in progress.
  const bool busy = isWaitingForFstat();
  mFstatRequestList.append(new FstatRequest(path, depot, local, pos));
  Trace(3, [&] {
    return QStringLiteral("FolderView::scheduleFstat() queued %1 size=%2")
        .arg(mFstatRequestList.last()->toString())
        .arg(mFstatRequestList.size());
  });
  if (!busy) runNextFstat();
}

// Returns true as soon as one request has started, leaving it at the head, and false once the
// queue is empty.
bool FolderView::runNextFstat() {
  // A request that cannot run is dropped so that the ones behind it still do.
  while (!mFstatRequestList.isEmpty()) {
    FstatRequest* head = mFstatRequestList.first();
    if (runFstat(head)) return true;
    Trace(1, [] { return QStringLiteral("FolderView::runNextFstat() runFstat() failed"); });
    mFstatRequestList.removeFirst();
    delete head;
  }
  return false;
}

// Returning false tells runNextFstat() to drop the request, so nothing is started or changed
// before the last of these checks has passed.
bool FolderView::runFstat(FstatRequest* request) {
  Obj::Stash* s = stash();
  if (!request) return false;
  if (!request->depot) {
    Trace(1, [&] {
      return QStringLiteral("FolderView::runFstat() Only works for depot. mFstatRequestList.size()=%1 Ignoring.")
          .arg(mFstatRequestList.size());
    });
    return false;
  }
  if (!s) return false;
  auto* agent = new Obj::FstatRevisionAgent(s);
  // Both signals are connected before run(), so no message or completion can be missed.
  connect(agent, &Obj::FstatRevisionAgent::done, this, [this](bool success, const Obj::Agent&) { fstatDone(success); });
  connect(agent, &Obj::Agent::message, this, &FolderView::fstatMessage);
  const Ptr<Obj::DiffQuery> query = getQuery(request->pos);
  const QString base = request->path.qxEscapedBasePath();
  if (Core::Path::HasTrailingDelimiter(base))
    request->path = Op::QXPath::FromQXEscapedPath(Core::Path::DepotPathConcat(base, Core::Wildcard::Star()));
  // The limit of the pane's own query is used, so the answer concerns the revision that pane
  // compares.
  request->path.setSpecLimit(query ? query->mLimit : Op::FileSpecLimit());
  request->err.clear();
  Trace(3, [&] { return QStringLiteral("FolderView::runFstat() ") + request->toString(); });
  agent->addPathArgument(request->path);
  agent->setCreateRevisionObjects(true);
  agent->run();
  return true;
}

// Finishes the head request and starts the next. The success flag is just traced; whether a folder
// is refreshed depends on the error text that fstatMessage() left in the request.
void FolderView::fstatDone(bool success) {
  Trace(1, [&] { return QStringLiteral("FolderView::fstatDone() success=%1").arg(success); });
  if (!mFstatRequestList.isEmpty()) {
    FstatRequest* head = mFstatRequestList.first();
    if (head && Core::Wildcard::HasTrailingWildcard(head->path.qxEscapedBasePath()) && head->err.isEmpty()) {
      if (Obj::Stash* s = stash()) {
        // The folder itself, not its one-level wildcard.
        QString folderPath = head->path.unescapedBasePath();
        if (folderPath.endsWith(Core::Wildcard::Star())) folderPath.chop(Core::Wildcard::Star().size());
        while (folderPath.size() > 2 && folderPath.endsWith(QLatin1Char('/'))) folderPath.chop(1);
        if (Ptr<Obj::Directory> folder = s->createDirectory(folderPath)) refreshDirectory(folder.get());
      }
    }
    // The folder's refresh may have queued more; the head is still this one.
    mFstatRequestList.removeOne(head);
    delete head;
  }
  // The timer starts only when no further request could be started, so queued files are compared
  // once, after all the answers.
  if (!runNextFstat() && !mRefreshQueue.isEmpty() && mRefreshTimer && !mRefreshTimer->isActive()) {
    Trace(1, [] { return QStringLiteral("FolderView::fstatDone() done with fstats, starting mRefreshTimer."); });
    mRefreshTimer->start(0);
  }
}

// Messages carry no request of their own, so the text goes to the head, which is the one running.
void FolderView::fstatMessage(const Op::Message& message, const Op::Operation*) {
  const QString text = message.formatted();
  Trace(1, [&] { return QStringLiteral("FolderView::fstatMessage() err=") + text; });
  if (mFstatRequestList.isEmpty() || !mFstatRequestList.first()) return;
  // The text must not be empty, because fstatDone() reads an empty one as success.
  mFstatRequestList.first()->err = text.isEmpty() ? tr("unknown fstat error") : text;
}

// Division drops the fraction: 60,999 ms counts as 60 seconds and is still recent, while 61,000 ms
// is not.
bool FolderView::hasRequestedFstatRecently(const QString& path) const {
  const auto it = mRequestedFstats.constFind(path);
  if (it == mRequestedFstats.constEnd()) return false;
  // Whole seconds, as a time of day would count them, but on a clock that
  // does not wrap at midnight.
  return (mClock() - *it) / 1000 <= kRecentMs / 1000;
}

// A repeated request replaces the earlier time, so the minute runs from the latest one.
void FolderView::putRequestedFstat(const QString& path) { mRequestedFstats.insert(path, mClock()); }

// Asks again for a row and, if deep, for the open folders below it. An empty path means the row's
// own name in that pane.
void FolderView::cascadeFstat(FolderRow* row, const QString& path, int pos, bool deep) {
  if (!row) return;
  DebugLog::Indent indent;
  // The local side needs no server request; marking its object dirty is enough, and the children
  // are not visited.
  if (pos >= 0 && pos == mLocalIndex) {
    if (Obj::Object* o = row->getObject(pos)) o->dirty(stash());
    return;
  }
  QString p = path.isEmpty() ? row->getFullName(pos, false) : path;
  const bool folder = row->getProperty(SwooshRow::EXPANDABLE);
  // The trailing delimiter makes runFstat() ask for the folder's children instead of for a file of
  // that name.
  if (folder) p = Core::Path::ForceTrailingDelimiter(p);
  Trace(1, [&] {
    return QStringLiteral("FolderView::cascadeFstat() row=%1 path=%2 pos=%3 deep=%4 calling scheduleFstat()")
        .arg(SwooshRow::RowToString(row), p)
        .arg(pos)
        .arg(deep);
  });
  scheduleFstat(Op::QXPath::FromUnescapedPath(p), true, mLocalIndex >= 0, pos);
  if (!deep || !folder || !row->getProperty(SwooshRow::OPEN)) return;
  QString parent = p;
  while (parent.endsWith(QLatin1Char('/'))) parent.chop(1);
  for (SwooshRow* c = row->firstChild; c; c = c->nextSibling) {
    // Files are covered by their parent's one-level request, and closed folders are left out to
    // save requests.
    if (!c->getProperty(SwooshRow::EXPANDABLE) || !c->getProperty(SwooshRow::OPEN)) continue;
    // The parent was trimmed so that the slash is not doubled: "//depot/a/" and "b" give
    // "//depot/a/b".
    cascadeFstat(static_cast<FolderRow*>(c), parent + QLatin1Char('/') + c->getSortName(pos), pos, true);
  }
}

// A row inside the query (match 1) is asked for again from there down; for match 2 the request
// starts at the query's root row instead.
void FolderView::refreshSelectedRows() {
  if (!mHeadRow) return;
  for (SwooshRow* r = firstSelected(); r; r = r->nextRow(SwooshRow::STATUS_SELECTED, 0, SwooshRow::PANE_ANY)) {
    auto* row = static_cast<FolderRow*>(r);
    // If a row is selected in several panes, the local one wins.
    const bool localSide = mLocalIndex >= 0 && row->isSelected(mLocalIndex);
    const int pane = localSide ? mLocalIndex : row->firstPanePos(SwooshRow::SELECTED);
    const Ptr<Obj::DiffQuery> query = getQuery(pane);
    if (!query) continue;
    const QString path = row->getFullName(pane, false);
    const int match = query->matchPath(path, localSide);
    // Forgetting the earlier request lets a refresh the user asked for go ahead within the minute.
    removeRequestedFstat(path);
    if (match == 1) {
      cascadeFstat(row, path, pane, true);
    } else if (match == 2) {
      const QString rootPath = localSide ? query->localPath() : query->depotPath();
      // The create flag is false here, so a root that has no row yet is skipped.
      FolderRow* top =
          static_cast<FolderRow*>(mHeadRow)->findCreateRow(rootPath, pane, isCaseSensitive(), false, true, true);
      if (top) cascadeFstat(top, top->getFullName(pane, false), pane, true);
    }
  }
}

// Calls made while the timer runs do not restart it, so a steady stream of updates cannot put the
// repaint off for ever.
void FolderView::repaintPanesSoon() {
  if (!mRepaintTimer->isActive()) mRepaintTimer->start(kRepaintMs);
}
