/*
 * Shows one anchor folder and what lies beneath it as a tree of rows, fed by a listing agent that
 * keeps matching entry trees. Expanding or refreshing a row queues its folder with the agent; rows
 * change only when the agent reports back, with additions taken on entriesReady and removals on
 * done. An anchor has to be set first, since additions are ignored and no folder rows are built
 * while it is empty. Rows are found by object identity, so the code leans on the stash giving the
 * same Directory for the same path. Long walks let events run, so anything looked up before a walk
 * is looked up again after it.
 */
#include "desktop/agents/directorytreemodel.h"

#include <QCoreApplication>
#include <QSet>
#include <QTextStream>

#include "desktop/agents/syncagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/processeventstimer.h"
#include "desktop/core/util/streamutil.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/text.h"
#include "desktop/op/clientview.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

const char kCategory[] = "Obj.DirectoryTreeModel";
DebugLog::Category* const sLog = DebugLog::GetCategory(kCategory);

// Long walks let events run after this many milliseconds.
const int kWalkEventsMs = 49;

// Until a view installs its own nodes: rows labelled by name, folders
// expandable so that they get the updating child.
class DirectoryTreeItem : public ObjectTreeItem {
 public:
  using ObjectTreeItem::ObjectTreeItem;
  // The root item is built without an object, hence the test.
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  bool isExpandable() const override { return objectType() == DIRECTORY; }
  ObjectTreeItem* createItem(Ptr<Object>) override { return new DirectoryTreeItem(stash()); }
};

// The message is composed only once the level passes, so a lambda given here must have no side
// effects the caller relies on.
void Log(int level, const std::function<void(QTextStream&)>& compose) {
  if (!sLog->passes(level)) return;
  QString line;
  QTextStream s(&line);
  compose(s);
  s.flush();
  DebugLog::Write(level, kCategory, line);
}

}  // namespace

DirectoryTreeModel::DirectoryTreeModel(Stash* stash, ShowDirsOrFiles showDirsOrFiles, QObject* parent)
    : TreeObjectModel(stash, parent), mListAgent(new DirectoryListAgent(stash, showDirsOrFiles)) {
  setRootItem(new DirectoryTreeItem(stash));
  connect(mListAgent, &DirectoryListAgent::entriesReady, this, &DirectoryTreeModel::handleEntriesReady);
  connect(mListAgent, &DirectoryListAgent::done, this, &DirectoryTreeModel::handleDone);
  if (stash) {
    if (stash->fileManager())
      connect(stash->fileManager(), &FileManager::dataCleared, this, &DirectoryTreeModel::onFileManagerDataCleared);
    connect(stash, &QObject::destroyed, this, &BaseObjectModel::clear);
  }
}

DirectoryTreeModel::~DirectoryTreeModel() {
  delete mListAgent;
  mListAgent = nullptr;
}

// Any value other than ShowMappedOnly lifts the restriction. Both cases pass an empty stream name,
// so a stream restriction set on the agent earlier does not survive this call.
void DirectoryTreeModel::setShowsUnmapped(int show) {
  mListAgent->setRestrictType(show == ShowMappedOnly ? DirsRestrict_Client : DirsRestrict_None, QString());
}

// Compares by the trees' own key, so the rows and the agent's tables agree on which paths are
// equal.
bool DirectoryTreeModel::sameDirectoryPath(const QString& a, const QString& b) const {
  const DirectoryEntryTrees& t = mListAgent->trees();
  return t.key(a) == t.key(b);
}

bool DirectoryTreeModel::underAnchor(const QString& path) const {
  if (mAnchor.isEmpty() || path.isEmpty()) return false;
  if (sameDirectoryPath(path, mAnchor)) return true;
  // Every depot path lies "under" any other for the path helper; depot
  // and workspace paths are compared by their elements here.
  if (path.startsWith(QLatin1String("//")) || mAnchor.startsWith(QLatin1String("//"))) {
    const DirectoryEntryTrees& t = mListAgent->trees();
    // The slash makes the prefix end at a whole element: //depot/main2 must not count as lying
    // under //depot/main. The anchor itself would miss this prefix, which is why equality is
    // tested first.
    const QString root = t.key(Core::Path::ForceTrailingDelimiter(mAnchor, QLatin1Char('/')));
    return t.key(path).startsWith(root);
  }
  return Core::Path::UnderPath(path, mAnchor);
}

void DirectoryTreeModel::setAnchor(const QString& path) {
  Log(2, [&](QTextStream& s) {
    s << "Obj::DirectoryTreeModel::setAnchor()" << " this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " old=" << mAnchor << " new=" << path;
  });
  clear();
  // Lowered only after clear(), because clearData() raises it.
  mClearedSinceSetAnchor = false;
  mAnchor = path;
  Stash* s = stash();
  const Ptr<Directory> dir = s ? s->createDirectory(path) : Ptr<Directory>();
  if (!dir) return;
  createItemIndex(QModelIndex(), Ptr<Object>(dir.get()));
  // Added without its parent, which lies outside the tree shown. This only registers the folder;
  // no listing is queued here.
  mListAgent->addDirectory(dir, false);
  Op::Context* c = s->context();
  if (listType() == Core::ClientPathSyntax && c && c->isClientValid()) seedClientTree();
}

// Invalid when the anchor is set but its row is gone, as after a data reset.
QModelIndex DirectoryTreeModel::anchorIndex() const {
  Stash* s = stash();
  if (mAnchor.isEmpty() || !s) return QModelIndex();
  const Ptr<Directory> dir = s->createDirectory(mAnchor);
  if (!dir) return QModelIndex();
  return index(Ptr<Object>(dir.get()), 0);
}

void DirectoryTreeModel::refreshItem(const QModelIndex& index) {
  Directory* dir = indexDirectory(index);
  Log(4, [&](QTextStream& s) {
    s << "Obj::DirectoryTreeModel::refreshItem() this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " index=" << index << " dir=";
    if (dir)
      s << StreamUtil::HexAddr(dir) << ' ' << dir->qxPath().qxEscapedPath();
    else
      s << "NULL";
  });
  if (dir) mListAgent->queueDirectory(Ptr<Directory>(dir));
}

void DirectoryTreeModel::handleEntriesReady() {
  Log(2, [&](QTextStream& s) {
    s << "Obj::DirectoryTreeModel::handleEntriesReady() this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " mAnchor=" << mAnchor << " mUpdatingRows=" << int(mUpdatingRows);
  });
  if (sLog->passes(2)) dump();
  DebugLog::Indent indent;
  if (mAnchor.isEmpty()) return;
  // Stays raised while addTree() lets events run, so code entered from those events can tell that
  // rows are being changed.
  mUpdatingRows = true;
  addTree(mListAgent->entriesToAdd());
  mUpdatingRows = false;
  Log(4, [](QTextStream& s) { s << "Obj::DirectoryTreeModel::handleEntriesReady() done"; });
  if (sLog->passes(4)) dump();
}

void DirectoryTreeModel::addTree(const EntryTree& entries) {
  Stash* s = stash();
  if (!s) return;
  // Parents before their subfolders. The tables are copied: events run
  // during the walks, and a listing that ends meanwhile frees them.
  QStringList paths = entries.keys();
  // A path sorts ahead of any longer path it begins, so //depot/a comes before //depot/a/b and the
  // parent's row exists by the time the subfolder needs it.
  paths.sort();
  QHash<QString, ChildTable> tables;
  for (const QString& p : qAsConst(paths))
    if (const ChildTable* t = entries.value(p)) tables.insert(p, *t);
  for (const QString& path : qAsConst(paths)) {
    const Ptr<Directory> dir = s->createDirectory(path);
    if (!dir) continue;
    ObjectTreeItem* node = findItem(dir.get());
    Log(3, [&](QTextStream& st) {
      st << " parent/key=" << path << ' ' << StreamUtil::HexAddr(node)
         << " childCount=" << (node ? node->children.count() : -1);
    });
    // Done before the table is looked at, so a folder that turned out empty also loses its
    // updating child.
    if (node) removeTextChild(node);
    const auto table = tables.constFind(path);
    Log(3, [&](QTextStream& st) {
      st << " add children/entries=" << StreamUtil::HexAddr(entries.value(path))
         << " sz=" << (table == tables.constEnd() ? -1 : table->size());
    });
    if (table == tables.constEnd() || table->isEmpty()) continue;
    if (!node) {
      // Builds the missing rows from the anchor down to this folder. A folder outside the anchor
      // gives an invalid index and is skipped.
      const QModelIndex made = ensureDir(dir);
      node = made.isValid() ? itemForIndex(made) : nullptr;
      if (!node) continue;
      Log(3, [&](QTextStream& st) { st << "parDirItem created=" << StreamUtil::HexAddr(node); });
      // Its children are here: the new row's updating child must not stay.
      removeTextChild(node);
    }
    // This walk has to finish before beginInsertRows(): it runs events, and nothing may touch the
    // model between the begin and end calls.
    const QList<Ptr<FileSpec>> unfound = toUnfoundFileSpecs(*table);
    Log(3, [&](QTextStream& st) { st << "toUnfoundFileSpecs returned objects.size()=" << unfound.size(); });
    // The walk ran events: the folder's row may have gone or children come.
    node = findItem(dir.get());
    if (!node) continue;
    QList<Ptr<FileSpec>> fresh;
    // The second pass runs no events, so its count is exact. Without this set, an object listed
    // twice in the table would be announced as two rows.
    QSet<const Object*> seen;
    for (const Ptr<FileSpec>& f : unfound)
      if (f && !findItem(f.get()) && !seen.contains(f.get())) {
        seen.insert(f.get());
        fresh << f;
      }
    if (fresh.isEmpty()) continue;
    const int c = node->children.count();
    // New rows go at the end: with 4 children and 3 fresh entries the range is 4 to 6.
    // AlwaysCreate then makes one row for each one announced.
    beginInsertRows(index(node, 0), c, c + fresh.size() - 1);
    for (const Ptr<FileSpec>& f : qAsConst(fresh)) createItem(Ptr<Object>(f.get()), node, AlwaysCreate);
    endInsertRows();
  }
}

// The answer may be out of date on return, since events can add or remove rows after an entry was
// tested. Callers must test each entry again before inserting.
QList<Ptr<FileSpec>> DirectoryTreeModel::toUnfoundFileSpecs(const ChildTable& given) const {
  const ChildTable table = given;
  QList<Ptr<FileSpec>> out;
  ProcessEventsTimer timer;
  for (const Ptr<FileSpec>& f : table) {
    if (f && !findItem(f.get())) out << f;
    if (timer.elapsed() > kWalkEventsMs) {
      QCoreApplication::processEvents();
      // Restarted after the events, so the time they took does not count towards the next stretch.
      timer.restart();
    }
  }
  return out;
}

// Recurses upwards first, then creates on the way back. With the anchor //depot/main, asking for
// //depot/main/a/b visits a, then main, and makes whichever rows are missing from the top down.
// The climb ends at the anchor, or at a path that is its own parent.
QModelIndex DirectoryTreeModel::ensureDir(Ptr<Directory> dir) {
  Stash* s = stash();
  if (!dir || !s || !underAnchor(dir->path())) return QModelIndex();
  QModelIndex parentIndex;
  if (!sameDirectoryPath(dir->path(), mAnchor) && dir->parentDirectoryPath() != dir->path())
    parentIndex = ensureDir(s->createDirectory(dir->parentDirectoryPath()));
  const QModelIndex existing = index(Ptr<Object>(dir.get()), 0);
  if (existing.isValid()) return existing;
  // The agent's trees learn of the folder before its row appears, so views reacting to the
  // insertion find it known there.
  mListAgent->addDirectory(dir, true);
  return createItemIndex(parentIndex, Ptr<Object>(dir.get()));
}

// An invalid parent index stands for the root item. If the object already has a row under this
// parent, that row's index is returned and nothing is announced.
QModelIndex DirectoryTreeModel::createItemIndex(const QModelIndex& parentIndex, Ptr<Object> object) {
  ObjectTreeItem* parent = itemForIndex(parentIndex);
  if (!parent || !object) return QModelIndex();
  // Announcing a row that reuse would not add breaks the views.
  for (ObjectTreeItem* child : qAsConst(parent->children))
    if (child->rawObject() == object.get()) return index(child, 0);
  const int c = parent->children.count();
  beginInsertRows(parentIndex, c, c);
  ObjectTreeItem* node = createItem(object, parent, ReuseExisting);
  endInsertRows();
  return index(node, 0);
}

void DirectoryTreeModel::addUpdatingTextObject(const QModelIndex& index) {
  if (const Ptr<Text> text = updatingTextObject()) createItemIndex(index, Ptr<Object>(text.get()));
}

// Null for an invalid index and for rows that hold something other than a folder, such as the
// updating text.
Directory* DirectoryTreeModel::indexDirectory(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  ObjectTreeItem* node = itemForIndex(index);
  return node ? qobject_cast<Directory*>(node->rawObject()) : nullptr;
}

void DirectoryTreeModel::handleDone(bool success) {
  Log(2, [&](QTextStream& s) {
    s << "Obj::DirectoryTreeModel::handleDone() this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " success=" << int(success);
  });
  if (sLog->passes(2)) dump();
  // A failed listing removes no rows and does not emit updateDone.
  if (!success) return;
  Stash* s = stash();
  mUpdatingRows = true;
  const EntryTree removals = mListAgent->entriesToRemove();
  for (auto it = removals.cbegin(); it != removals.cend() && s; ++it) {
    if (!it.value()) continue;
    const Ptr<Directory> dir = s->createDirectory(it.key());
    if (ObjectTreeItem* node = dir ? findItem(dir.get()) : nullptr) removeEntries(node, *it.value());
  }
  if (listType() == Core::LocalPathSyntax) {
    // addTree() clears the updating child only of folders among the additions, so a local anchor
    // with nothing to add is handled here.
    const QModelIndex a = anchorIndex();
    if (a.isValid()) removeTextChild(itemForIndex(a));
  }
  // Emitted before mUpdatingRows drops, so directly connected slots still see the update as
  // running.
  emit updateDone();
  mUpdatingRows = false;
}

void DirectoryTreeModel::removeEntries(ObjectTreeItem* node, const ChildTable& table) {
  if (!node || table.isEmpty()) return;
  // Can be taken once for the whole loop, because only rows below this folder are removed.
  const QModelIndex parentIndex = index(node, 0);
  for (const Ptr<FileSpec>& f : table.values()) {
    // Only the row under this folder: the object may show elsewhere too.
    ObjectTreeItem* child = nullptr;
    for (ObjectTreeItem* c : qAsConst(node->children))
      if (c->rawObject() == f.get()) child = c;
    if (!child) continue;
    // Read afresh for each entry, since every removal shifts the rows after it: when rows 2 and 3
    // both go, the second is at row 2 by its turn.
    const int r = child->row();
    beginRemoveRows(parentIndex, r, r);
    removeItem(child);
    endRemoveRows();
  }
}

void DirectoryTreeModel::updateTimeStamp(const QModelIndex& index) {
  if (Directory* dir = indexDirectory(index)) mTimeStamps.insert(dir, Clock::Now());
}

// Drops the children of a folder whose stamp is at least kCollectAfterMs old. A folder never
// stamped is left alone, and a newer stamp restarts the wait. The value of now must come from the
// same clock as the stamps.
bool DirectoryTreeModel::collectItem(const QModelIndex& index, qint64 now) {
  Directory* dir = indexDirectory(index);
  if (!dir) return false;
  const auto stamp = mTimeStamps.find(dir);
  if (stamp == mTimeStamps.end() || now - stamp.value() < kCollectAfterMs) return false;
  // Erased so that the folder is not collected again until it is stamped anew.
  mTimeStamps.erase(stamp);
  mListAgent->removeDirectory(Ptr<Directory>(dir));
  const int n = rowCount(index);
  if (n > 0) removeRows(0, n, index);
  // Added after the old rows are removed, or it would go with them. It leaves the emptied folder
  // with a child, so it can still be expanded.
  addUpdatingTextObject(index);
  return true;
}

// Previews a forced sync of the anchor's tree and uses the files it reports to build folder rows.
void DirectoryTreeModel::seedClientTree() {
  Stash* s = stash();
  if (!s) return;
  auto* sync = new SyncAgent(s, nullptr);
  sync->setForceSync(true);
  sync->setBypassInMemoryLabels(true);
  connect(sync, &SyncAgent::fileUpdated, this, &DirectoryTreeModel::fileUpdated);
  connect(sync, &SyncAgent::fileAdded, this, &DirectoryTreeModel::fileUpdated);
  DirectoryListAgent* agent = mListAgent;
  // The agent is the connection's context object, so Qt drops the connection when the agent is
  // deleted and the captured pointer is not used after that.
  connect(sync, &SyncAgent::done, agent, [agent](bool success, const Agent&) { agent->checkForDone(success); });
  // The folder's whole tree: the folder's own path would name one file.
  sync->addPathArgument(Op::QXPath::FromUnescapedPath(
      Core::Path::PathConcat(mAnchor, Core::Wildcard::Recurse(), QLatin1Char('/'))));
  sync->preview();
}

// Only localFile decides the outcome; the other two arguments are just logged. Folder rows are
// made, but none for the file itself.
void DirectoryTreeModel::fileUpdated(const QString& file, int rev, const QString& localFile) {
  Log(4, [&](QTextStream& s) {
    s << "DirectoryTreeModel::fileUpdated()" << " file=" << file << " rev=" << rev << " localFile" << localFile;
  });
  Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  if (!c) return;
  const QString clientPath = c->clientView().convertLocalToClientPath(localFile);
  const int slash = clientPath.lastIndexOf(QLatin1Char('/'));
  // For //ws/src/a.c the last slash is at 8 and the folder is //ws/src. An empty path gives -1 and
  // stops here.
  if (slash <= 0) return;
  ensureDir(s->createDirectory(clientPath.left(slash)));
}

// A depot tree ignores a clearing of workspace files alone, and a local tree one of depot files
// alone. A tree in client syntax passes both tests and is reset in every case.
void DirectoryTreeModel::onFileManagerDataCleared(bool depotFilesCleared, bool workspaceFilesCleared) {
  if (!depotFilesCleared && listType() == Core::DepotPathSyntax) return;
  if (!workspaceFilesCleared && listType() == Core::LocalPathSyntax) return;
  beginResetModel();
  clearData();
  endResetModel();
  emit updateDone();
}

// mAnchor is kept, so ensureDir() can build the anchor's row again later.
void DirectoryTreeModel::clearData() {
  mClearedSinceSetAnchor = true;
  TreeObjectModel::clearData();
  // The stamps are keyed by bare pointers, which must not outlast the folders: a new Directory at
  // the same address would inherit an old stamp.
  mTimeStamps.clear();
  mListAgent->clearTreeStates();
}

QVariant DirectoryTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  ObjectTreeItem* node = itemForIndex(index);
  if (!node) return QVariant();
  // The first top-level row is the anchor, shown by its full path; rows below it fall through to
  // the base class.
  if (role == Qt::DisplayRole && index.column() == 0 && index.row() == 0 && node->parent() == rootItem()) {
    const auto* dir = qobject_cast<const Directory*>(node->rawObject());
    return dir ? QVariant(dir->path()) : QVariant();
  }
  return TreeObjectModel::data(index, role);
}

void DirectoryTreeModel::dump() const {
  Log(0, [&](QTextStream& s) {
    s << "Obj::DirectoryTreeModel::dump()" << " this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " mAnchor :" << mAnchor;
  });
  dumpRows(QModelIndex(), 0);
}

// Walks the whole tree, whether or not the lines are written, so the handlers check the log level
// before calling dump().
void DirectoryTreeModel::dumpRows(const QModelIndex& index, int depth) const {
  if (sLog->passes(0)) DebugLog::Write(0, kCategory, dumpRow(index, depth));
  ObjectTreeItem* node = itemForIndex(index);
  if (!node) return;
  for (int r = 0; r < node->children.count(); ++r) dumpRows(this->index(r, 0, index), depth + 1);
}

}  // namespace Obj
