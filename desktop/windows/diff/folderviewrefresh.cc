// The folder view's refresh queue and its live updates: changed files and
// folders from the stash and dirty ones from the file manager are queued
// when they lie inside the comparison, and one 0 ms timer, held back while
// status requests are outstanding, compares them again; repaint-only mode
// just repaints.

#include <QDir>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "desktop/windows/diff/folderrow.h"
#include "desktop/windows/diff/folderview.h"
#include "desktop/windows/diff/folderviewtrace.h"

namespace {

using FolderViewTrace::Trace;

// Used for trace text; a number outside the two known ones is shown as it is.
QString StatusName(Obj::Stash::SignalStatus status) {
  switch (int(status)) {
    case 0:
      return QStringLiteral("updated");
    case 1:
      return QStringLiteral("created");
    default:
      return QString::number(int(status)) + QStringLiteral(" (unknown)");
  }
}

// These numbers must agree with the names StatusName() gives them.
const Obj::Stash::SignalStatus kUpdated = static_cast<Obj::Stash::SignalStatus>(0);
const Obj::Stash::SignalStatus kCreated = static_cast<Obj::Stash::SignalStatus>(1);

// True for a path with a backslash on a platform whose separator is something else. On Windows
// this is false for any path.
bool ContainsForeignSeparator(const QString& path) {
  static const bool foreign = QDir::separator() != QLatin1Char('\\');
  return foreign && path.contains(QLatin1Char('\\'));
}

// A missing key gives an empty list, so callers need not ask whether the key is there.
QStringList ListOf(const Obj::Stash::UpdateData& data, const char* key) {
  return data.value(QLatin1String(key)).toStringList();
}

}  // namespace

// The file's state is captured when the entry is queued, so that later duplicate checks can
// compare pointers.
DiffUpdate::DiffUpdate(Obj::File* file, Obj::Stash::SignalStatus status)
    : status(status), file(file), fileState(file ? file->state() : nullptr) {}

// Leaves the file null, which is how refreshTimeout() tells a folder entry from a file entry.
DiffUpdate::DiffUpdate(Obj::Directory* directory, Obj::Stash::SignalStatus status)
    : status(status), directory(directory) {}

DiffUpdate::~DiffUpdate() = default;

// Asks the file itself whether it is the same one; a folder entry never matches.
bool DiffUpdate::isSame(Obj::File* other) const { return file && other && other->isSameFile(file); }

// The cheap form for scanning a long queue: it compares pointers and leaves the lookup of the
// other file's state to the caller. A null state matches nothing, so two files without one are not
// taken for the same.
bool DiffUpdate::isSame(Obj::File* other, Obj::FileState* otherState) const {
  if (!file || !other) return false;
  if (file.get() == other) return true;
  // A state replaced since queueing only costs a second refresh of the file.
  return otherState && fileState.get() == otherState;
}

// ---- The refresh timer

void FolderView::startRefreshTimer() {
  if (!mRefreshTimer) {
    Trace(2, [] { return QStringLiteral("FolderView::startRefreshTimer() ignoring: mRefreshTimer == NULL"); });
    return;
  }
  // The loop in refreshTimeout() picks up entries added while it runs, so no second pass is
  // needed.
  if (mInRefresh) {
    Trace(2, [] { return QStringLiteral("FolderView::startRefreshTimer() ignoring: mInRefresh == true"); });
    return;
  }
  if (mRefreshTimer->isActive()) {
    Trace(2, [] {
      return QStringLiteral("FolderView::startRefreshTimer() ignoring: mRefreshTimer->isActive () == true");
    });
    return;
  }
  Trace(2, [] { return QStringLiteral("FolderView::startRefreshTimer () starting."); });
  // An interval of 0 fires when control returns to the event loop, so a burst of updates made
  // before that is compared in one pass.
  mRefreshTimer->start(0);
}

// The queue itself is kept; its entries wait for the next start.
void FolderView::stopRefreshTimer() {
  if (!mRefreshTimer) return;
  Trace(2, [] { return QStringLiteral("FolderView::stopRefreshTimer () stopping."); });
  mRefreshTimer->stop();
}

// Empties the refresh queue in order of arrival, then renumbers the differences and updates the
// views once for the whole batch.
void FolderView::refreshTimeout() {
  DebugLog::Indent indent;
  Trace(1, [&] { return QStringLiteral("FolderView::refreshTimeout() queue=%1").arg(mRefreshQueue.size()); });
  // While this is set, startRefreshTimer() does nothing. It is cleared before updateViews(), so an
  // update arriving from there can start the timer again.
  mInRefresh = true;
  // Entries appended while this runs are drained by the same loop.
  while (!mRefreshQueue.isEmpty()) {
    // Taken off before it is refreshed. If the same file is reported again during its own refresh,
    // the duplicate check no longer finds it and it is queued anew.
    DiffUpdate* entry = mRefreshQueue.takeFirst();
    if (entry->file)
      refreshFile(entry->file.get());
    else
      refreshDirectory(entry->directory.get());
    // The queue owns its entries, and this one must last until the refresh is done with the object
    // it names.
    delete entry;
  }
  // Done after the loop, so that a batch of a thousand files costs one renumbering and not a
  // thousand.
  renumberDiffs(false);
  mInRefresh = false;
  updateViews(-1, true);
}

// Compares a file whose status is known, and asks for the status of one whose status is not. In
// the second case nothing is compared now: the file has to be queued again by a later update,
// which fileUpdated() does.
void FolderView::refreshFile(Obj::File* file) {
  if (!file) return;
  DebugLog::Indent indent;
  if (file->hasRunFstat()) {
    switch (getScope()) {
      case Obj::Diff::LOCAL_SERVER_SAME_PATH:
        refreshFileSame(file);
        break;
      case Obj::Diff::LOCAL_SERVER_DIFF_PATH:
        refreshFileDiff(file);
        break;
      default:
        break;
    }
    // Leaves for the other scopes too, where a file with known status needs no work here.
    return;
  }
  const QString key = file->path();
  // Without this a file whose status does not arrive would be asked for again at each refresh.
  if (hasRequestedFstatRecently(key)) {
    Trace(2, [&] { return QStringLiteral("FolderView::refreshFile() give up for now: ") + key; });
    return;
  }
  // Recorded before dirty(), so that the path is already known as requested if the call leads back
  // here.
  putRequestedFstat(key);
  file->dirty(stash());
}

// Called both from the refresh queue and from fstatDone(). Folders need no status check first, as
// they are judged by their rows and the disk.
void FolderView::refreshDirectory(Obj::Directory* folder) {
  if (!folder) return;
  switch (getScope()) {
    case Obj::Diff::LOCAL_SERVER_SAME_PATH:
      refreshDirSame(folder);
      break;
    case Obj::Diff::LOCAL_SERVER_DIFF_PATH:
      refreshDirDiff(folder);
      break;
    default:
      break;
  }
}

// Switches between live comparison and repaint-only mode. Each mode drops the other's connections,
// so one update is not handled twice. Calling it again in the same mode adds nothing, because a
// non-empty connection list means that mode is already connected.
void FolderView::configRefresh(bool repaintOnly) {
  Obj::Stash* s = stash();
  if (!s) return;
  Obj::FileManager* fm = s->fileManager();
  Trace(1, [&] { return QStringLiteral("FolderView::configRefresh() repaintOnly=%1").arg(repaintOnly); });
  if (!repaintOnly) {
    if (!mRefreshTimer) {
      // Made on the first switch to live mode and owned by the view. Until then the pointer is
      // null, which is why the start and stop methods test it.
      mRefreshTimer = new QTimer(this);
      mRefreshTimer->setSingleShot(true);
      connect(mRefreshTimer, &QTimer::timeout, this, &FolderView::refreshTimeout);
    }
    if (mLiveConnections.isEmpty()) {
      mLiveConnections << connect(s, &Obj::Stash::fileUpdated, this, &FolderView::fileUpdated)
                       << connect(s, &Obj::Stash::directoryUpdated, this, &FolderView::directoryUpdated)
                       << connect(s, &Obj::Stash::revisionUpdated, this, &FolderView::fileRevUpdated);
      if (fm)
        mLiveConnections << connect(fm, &Obj::FileManager::dirtyFiles, this, &FolderView::handleDirtyFiles)
                         << connect(fm, &Obj::FileManager::dirtyDirs, this, &FolderView::handleDirtyDirs);
    }
    for (const QMetaObject::Connection& c : qAsConst(mRepaintConnections)) disconnect(c);
    mRepaintConnections.clear();
    return;
  }
  // From here these signals no longer fill the refresh queue.
  for (const QMetaObject::Connection& c : qAsConst(mLiveConnections)) disconnect(c);
  mLiveConnections.clear();
  if (mRepaintConnections.isEmpty()) {
    // repaintIfOurs() is overloaded, so the typed pointers choose which version each signal is
    // connected to.
    void (FolderView::*onFile)(Obj::Stash::SignalStatus, Obj::File*) = &FolderView::repaintIfOurs;
    void (FolderView::*onRev)(Obj::Stash::SignalStatus, Obj::FileRevision*) = &FolderView::repaintIfOurs;
    mRepaintConnections << connect(s, &Obj::Stash::fileUpdated, this, onFile)
                        << connect(s, &Obj::Stash::revisionUpdated, this, onRev);
  }
}

// ---- Live updates

void FolderView::enqueueUpdatedFile(Obj::Stash::SignalStatus status, Obj::File* file) {
  // Puts a changed file into the refresh queue if it lies inside the comparison and is not waiting
  // there already. fileUpdated() and fileRevUpdated() both end here.
  if (!file) return;
  // This one flag chooses the pane, the query path and the file path together, so that a depot
  // path is matched against a depot path and a local one against a local one.
  const bool depot = file->isDepot();
  const Ptr<Obj::DiffQuery> query = getQuery(depot ? mDepotIndex : mLocalIndex);
  if (!query) return;
  Obj::Stash* s = stash();
  // A query may know just one of its two paths. The folder at the known path supplies both, and
  // they are stored in the query so that later files find them there. With neither known the file
  // cannot be placed and is dropped.
  if ((depot ? query->depotPath() : query->localPath()).isEmpty()) {
    const QString other = depot ? query->localPath() : query->depotPath();
    Ptr<Obj::Directory> folder = s && !other.isEmpty() ? s->createDirectory(other) : Ptr<Obj::Directory>();
    if (!folder) return;
    query->setLocalPath(folder->localPath(s));
    query->setDepotPath(folder->depotPath(s));
  }
  const QString path = depot ? file->depotPath() : file->localPath();
  const QString queryPath = depot ? query->depotPath() : query->localPath();
  auto opening = [&] {
    return QStringLiteral("FolderView::enqueueUpdatedFile()  s=%1 %2 file=%3 query=%4")
        .arg(StatusName(status), depot ? QStringLiteral("depot") : QStringLiteral("local"), path, queryPath);
  };
  // 1 is the value for a path inside the query; any other result leaves the file out.
  if (query->matchPath(path, !depot) != 1) {
    Trace(1, [&] { return opening() + QStringLiteral(" skipping: not in query"); });
    return;
  }
  // The state is looked up once: the queue can hold thousands of files.
  Obj::FileState* state = file->state();
  for (int i = 0; i < mRefreshQueue.size(); ++i) {
    if (mRefreshQueue.at(i)->isSame(file, state)) {
      Trace(1, [&] { return opening() + QStringLiteral(" skipping: already in queue at position=%1").arg(i); });
      return;
    }
  }
  mRefreshQueue.append(new DiffUpdate(file, status));
  Trace(1, [&] { return opening() + QStringLiteral(" enqueued at position=%1").arg(mRefreshQueue.size() - 1); });
  // While requests are outstanding the entry just waits in the queue, and fstatDone() starts the
  // timer after the last answer.
  if (mFstatRequestList.isEmpty()) {
    startRefreshTimer();
  } else {
    Trace(3, [&] {
      return QStringLiteral(
                 "FolderView::enqueueUpdatedFile() not starting mRefreshTimer because we're waiting for "
                 "mFstatRequestList.size()=%1 to empty.")
          .arg(mFstatRequestList.size());
    });
  }
}

// Entry point for file changes, whether they come from the stash signal, the file manager's dirty
// list or a folder's list of added files.
void FolderView::fileUpdated(Obj::Stash::SignalStatus status, Obj::File* pObj) {
  if (!pObj) return;
  DebugLog::Indent indent;
  Trace(1, [&] {
    return QStringLiteral("FolderView::fileUpdated()    status=%1 %2 file=%3 0x%4")
        .arg(StatusName(status), pObj->isDepot() ? QStringLiteral("depot") : QStringLiteral("local"), pObj->path())
        .arg(quintptr(pObj), 0, 16);
  });
  // The status has arrived, so the one-minute hold is lifted; the next change to this file can ask
  // again at once.
  if (pObj->hasRunFstat()) removeRequestedFstat(pObj->path());
  enqueueUpdatedFile(status, pObj);
}

// Turns a change to a revision into a refresh of the file at its depot path, since rows are
// compared by file. A valid file is queued as updated, whatever status came in. One that is not
// valid is marked dirty, at most once a minute, and waits for a later update.
void FolderView::fileRevUpdated(Obj::Stash::SignalStatus status, Obj::FileRevision* pRev) {
  if (!pRev) return;
  DebugLog::Indent indent;
  const QString depotPath = pRev->depotPath();
  Trace(1, [&] {
    return QStringLiteral("FolderView::fileRevUpdated() status=%1 depot rev =%2").arg(StatusName(status), depotPath);
  });
  if (depotPath.isEmpty()) return;
  Obj::Stash* s = stash();
  if (!s) return;
  Ptr<Obj::File> file = s->findFile(depotPath);
  // The stash may hold a revision of a file it has no object for yet, so one is created.
  if (!file) file = s->createFile(depotPath);
  if (!file) {
    Trace(2, [&] { return QStringLiteral("FolderView::fileRevUpdated() no file for ") + depotPath; });
    return;
  }
  if (file->isValid()) {
    enqueueUpdatedFile(kUpdated, file.get());
    return;
  }
  if (hasRequestedFstatRecently(depotPath)) {
    Trace(2, [] {
      return QStringLiteral(
          "FolderView::fileRevUpdated(), file->isValid()==false, hasRequestedFstatRecently()=true, giving up for "
          "now.");
    });
    return;
  }
  Trace(2, [] {
    return QStringLiteral("FolderView::fileRevUpdated(), file->isValid()==false, calling file->dirty(stash)");
  });
  // Recorded before dirty(), as in refreshFile().
  putRequestedFstat(depotPath);
  file->dirty(s);
}

// Passes the changes inside a folder on to the file and folder handlers, then queues the folder
// itself. The lists of added and removed children are read for local folders only.
void FolderView::directoryUpdated(Obj::Stash::SignalStatus status, Obj::Directory* pObj,
                                  const Obj::Stash::UpdateData& data) {
  if (!pObj) return;
  DebugLog::Indent indent;
  Trace(1, [&] { return QStringLiteral("FolderView::directoryUpdated()  dir=") + pObj->path(); });
  Obj::Stash* s = stash();
  const bool local = pObj->isLocal();
  const Ptr<Obj::DiffQuery> query = getQuery(local ? mLocalIndex : mDepotIndex);
  if (!query || !s) return;
  const QString path = local ? pObj->localPath(s) : pObj->depotPath(s);
  // Checked before the children are looked at, so a folder outside the comparison costs nothing
  // more.
  if (query->matchPath(path, local) != 1) return;
  // The object may go away while its children are routed.
  const Ptr<Obj::Directory> keep(pObj);
  if (local) {
    auto traceList = [&](const char* key, const QStringList& list) {
      Trace(4, [&] {
        return QStringLiteral("FolderView::directoryUpdated %1 {%2}")
            .arg(QLatin1String(key), -20)
            .arg(list.join(QLatin1Char(',')));
      });
    };
    const QStringList addedDirs = ListOf(data, "addedDirectories");
    if (!addedDirs.isEmpty()) {
      traceList("addedDirectories", addedDirs);
      // Added folders go in the second list, the one for local paths that are marked dirty in the
      // stash; the first list is for depot paths.
      handleDirtyDirs(QStringList(), addedDirs);
    }
    const QStringList removedDirs = ListOf(data, "removedDirectories");
    if (!removedDirs.isEmpty()) {
      traceList("removedDirectories", removedDirs);
      // Removed folders take the same way as added ones: looking at them again is what shows that
      // they are gone.
      handleDirtyDirs(QStringList(), removedDirs);
    }
    const QStringList removedFiles = ListOf(data, "removedFiles");
    if (!removedFiles.isEmpty()) {
      traceList("removedFiles", removedFiles);
      for (const QString& f : removedFiles) {
        // handleDirtyFiles() uses findFile() and passes over a file the stash does not know, so
        // the objects are created first.
        Ptr<Obj::File> file = s->createFile(f);
        Trace(5, [&] {
          return QStringLiteral("directoryUpdated() stash->createFile()  path=%1 returned=0x%2")
              .arg(f)
              .arg(quintptr(file.get()), 0, 16);
        });
      }
      handleDirtyFiles(removedFiles);
    }
    const QStringList addedFiles = ListOf(data, "addedFiles");
    if (!addedFiles.isEmpty()) {
      traceList("addedFiles", addedFiles);
      for (const QString& f : addedFiles) {
        Ptr<Obj::File> file = s->createFile(f);
        Trace(5, [&] {
          return QStringLiteral("directoryUpdated() stash->createFile()  path=%1 returned=0x%2")
              .arg(f)
              .arg(quintptr(file.get()), 0, 16);
        });
        // Added files are reported directly as created, and the query check in
        // enqueueUpdatedFile() still applies to each.
        if (file) fileUpdated(kCreated, file.get());
      }
    }
  }
  // One entry per folder is enough. The entry already there has its timer started or is waiting
  // for the status requests, so nothing more is done.
  for (const DiffUpdate* entry : qAsConst(mRefreshQueue))
    if (entry->isSame(pObj)) return;
  mRefreshQueue.append(new DiffUpdate(pObj, status));
  // The same rule as for files: outstanding status requests hold the timer back until fstatDone().
  if (mFstatRequestList.isEmpty()) {
    startRefreshTimer();
  } else {
    Trace(3, [&] {
      return QStringLiteral(
                 "FolderView::directoryUpdated()   not starting mRefreshTimer because we're waiting for "
                 "mFstatRequestList.size()=%1 to empty.")
          .arg(mFstatRequestList.size());
    });
  }
}

// Routes files by what the stash knows of them: a valid one is handled as updated, one that is not
// valid is marked dirty, and an unknown one is ignored.
void FolderView::handleDirtyFiles(const QStringList& list) {
  DebugLog::Indent indent;
  Trace(1, [&] {
    return QStringLiteral("FolderView::handleDirtyFiles() files=%1\n%2").arg(list.size()).arg(list.join('\n'));
  });
  Obj::Stash* s = stash();
  if (!s) return;
  for (const QString& escaped : list) {
    // The incoming paths are escaped while the stash lookup takes plain ones, so a name with an
    // escaped character would not be found without this.
    const QString path = Core::EscapedPath::QXEscapedToUnescaped(escaped);
    Ptr<Obj::File> file = s->findFile(path);
    Trace(5, [&] {
      return QStringLiteral("handleDirtyFiles() stash->findFile()  path=%1 returned=0x%2")
          .arg(path)
          .arg(quintptr(file.get()), 0, 16);
    });
    if (!file) continue;
    if (file->isValid())
      fileUpdated(kUpdated, file.get());
    else
      file->dirty(s);
  }
}

// The two lists hold different kinds of path. The first has escaped depot folders, which are asked
// for through fstat; the second has local folders, which are marked dirty in the stash. Neither
// puts an entry in the refresh queue here.
void FolderView::handleDirtyDirs(const QStringList& dirty, const QStringList& refresh) {
  DebugLog::Indent indent;
  Trace(1, [&] {
    return QStringLiteral("FolderView::handleDirtyDirs() dirtyList=%1 refresh=%2")
        .arg(dirty.join('\n'), refresh.join('\n'));
  });
  Obj::Stash* s = stash();
  if (!s) return;
  // Folders under a collapsed parent are left out, so changes there cause no requests.
  auto passOver = [this](const QString& p) { return ContainsForeignSeparator(p) || !isParentPathExpanded(p); };
  // Only folders the comparison covers are acted on; ones outside it or
  // above it would be fetched for nothing and could show as stray rows.
  const Ptr<Obj::DiffQuery> depotQuery = getQuery(mDepotIndex);
  for (const QString& d : dirty) {
    // The test is made on the path as it came in, before unescaping. Without a depot query the
    // whole list is passed over.
    if (passOver(d) || !depotQuery) continue;
    const QString path = Core::EscapedPath::QXEscapedToUnescaped(d);
    if (depotQuery->matchPath(path, false) != 1) continue;
    // The delimiter marks the path as a folder, so that runFstat() asks for its children one level
    // deep.
    scheduleFstat(Op::QXPath::FromUnescapedPath(Core::Path::ForceTrailingDelimiter(path)), true, false, mDepotIndex);
  }
  const Ptr<Obj::DiffQuery> localQuery = getQuery(mLocalIndex);
  for (const QString& r : refresh) {
    if (passOver(r) || !localQuery) continue;
    // The second argument says that the path is a local one; a result other than 1 means the
    // folder lies outside or above the comparison.
    if (localQuery->matchPath(r, true) != 1) {
      Trace(5, [&] { return QStringLiteral("FolderView::handleDirtyDirs() outside the local query: ") + r; });
      continue;
    }
    Ptr<Obj::Directory> folder = s->createDirectory(r);
    Trace(5, [&] {
      return QStringLiteral("handleDirtyDirs() stash()->createDirectory() name=%1 returned 0x%2")
          .arg(r)
          .arg(quintptr(folder.get()), 0, 16);
    });
    // This just marks the folder; its row changes when a later update of the folder is queued and
    // refreshed.
    if (folder) folder->dirty(s);
  }
}

// Neither argument is looked at. Each update asks for a repaint, and a flood of them still costs
// one repaint a second.
void FolderView::repaintIfOurs(Obj::Stash::SignalStatus, Obj::File*) { repaintPanesSoon(); }

// The same for revisions; a separate overload is needed because the two stash signals carry
// different object types.
void FolderView::repaintIfOurs(Obj::Stash::SignalStatus, Obj::FileRevision*) { repaintPanesSoon(); }
