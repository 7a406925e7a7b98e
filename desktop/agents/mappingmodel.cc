/*
 * Shows the ordered lines of a view as a tree of depot folders and carries edits back into those
 * lines. The list mEntries decides what is written; the tree is derived from it by
 * reconcileViewWithList(), which marks the rows that lines use, then removes unused text rows and
 * gives unused folders a state implied by their parent. Rows with a line hold the list's own entry
 * object, so a change on the row reaches the line. The directory agent adds folders that no line
 * names as their listings arrive.
 */
#include "desktop/agents/mappingmodel.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/op/formhandler.h"

namespace Obj {

namespace {

void CollectItems(ObjectTreeItem* item, QSet<ObjectTreeItem*>& out) {
  out.insert(item);
  for (ObjectTreeItem* child : qAsConst(item->children)) CollectItems(child, out);
}

}  // namespace

MappingModel::PathParts MappingModel::SplitViewPath(const QString& path) {
  static const QRegularExpression wild(QStringLiteral("(%%\\d|\\*|\\.\\.\\.)"));
  // Greedy: the folder runs to the last "/" before the wildcard.
  static const QRegularExpression folder(QStringLiteral("(//.*/)(.*)"));
  PathParts p;
  QString dir = path;
  const QRegularExpressionMatch m = wild.match(path);
  if (m.hasMatch()) {
    dir = path.left(m.capturedStart());
    p.wildcard = m.captured(1);
    if (m.capturedEnd() < path.size()) p.tail = path.mid(m.capturedEnd());
  }
  if (dir.startsWith(QLatin1Char('-'))) {
    dir.remove(0, 1);
    p.state = ViewEntry::Excluded;
  } else if (dir.startsWith(QLatin1Char('+'))) {
    dir.remove(0, 1);
    p.state = ViewEntry::Overlay;
  }
  const QRegularExpressionMatch f = folder.match(dir);
  if (f.hasMatch()) {
    p.directory = f.captured(1);
    p.name = f.captured(2);
  } else {
    // "//depot" has no slash after its name and so no folder part; readView() keeps such a line as
    // written.
    p.name = dir;
  }
  if (!p.tail.isEmpty()) {
    if (p.name.isEmpty() && p.wildcard == QLatin1String("*")) p.type = ViewEntry::ExtensionType;
  } else if (p.name.isEmpty()) {
    if (p.wildcard == QLatin1String("...")) p.type = ViewEntry::DirectoryType;
    if (p.wildcard == QLatin1String("*")) p.type = ViewEntry::AllFilesType;
  } else if (p.wildcard.isEmpty()) {
    p.type = ViewEntry::FileType;
  }
  return p;
}

MappingModel::MappingModel(Stash* stash, ShowDirsOrFiles showDirsOrFiles, QObject* parent)
    : TreeObjectModel(stash, parent), mAgent(new DirectoryListAgent(stash, showDirsOrFiles)) {
  mAgent->setListType(Core::DepotPathSyntax);
  mAgent->setShowsDeletedFiles(HideDeletedFiles);
  connect(mAgent, &DirectoryListAgent::entriesReady, this, &MappingModel::handleEntriesReady);
}

// The agent is created without a parent, so the model has to delete it.
MappingModel::~MappingModel() {
  delete mAgent;
  mAgent = nullptr;
}

// Null for a missing item and for rows holding another kind of object, such as a placeholder text.
// Callers use this to skip those rows.
ViewEntry* MappingModel::EntryOf(const ObjectTreeItem* item) {
  return item ? qobject_cast<ViewEntry*>(item->rawObject()) : nullptr;
}

// Both outputs are optional and are written only on success. An index of another model is refused.
bool MappingModel::entryAt(const QModelIndex& index, ObjectTreeItem** item, Ptr<ViewEntry>* entry) const {
  if (!index.isValid() || index.model() != this) return false;
  auto* node = data(index, ObjectTreeItemRole).value<ObjectTreeItem*>();
  ViewEntry* e = EntryOf(node);
  if (!e) return false;
  if (item) *item = node;
  if (entry) *entry = Ptr<ViewEntry>(e);
  return true;
}

// Each line with words adds exactly one entry, parsed or opaque, in the order given, so
// formatView() returns the lines in that order. The tree is rebuilt as a full reset.
void MappingModel::readView(const QStringList& lines) {
  mEntries.clear();
  Stash* s = stash();
  for (const QString& line : lines) {
    const QStringList words = Op::FormHandler::SplitWords(line);
    if (words.isEmpty()) continue;
    // A line the tree cannot show is still the user's mapping: it is kept
    // as written.
    auto keepAsWritten = [&] { mEntries.append(ViewEntry::Opaque(line, s)); };
    if (words.first().isEmpty()) {
      keepAsWritten();
      continue;
    }
    const PathParts depot = SplitViewPath(words.first());
    ViewEntry::Type type = depot.type;
    QString client;
    if (mSpecType == CLIENT) {
      if (words.size() < 2 || words.at(1).isEmpty()) {
        keepAsWritten();
        continue;
      }
      client = words.at(1);
      const PathParts other = SplitViewPath(client);
      if (other.type != type) {
        type = ViewEntry::ExpressionType;
      } else if ((type == ViewEntry::ExtensionType || type == ViewEntry::FileType) &&
                 depot.name + depot.wildcard + depot.tail != other.name + other.wildcard + other.tail) {
        type = ViewEntry::ExpressionType;
      }
    } else if (mSpecType == BRANCH && words.size() >= 2) {
      // A branch line is written back with its target side.
      client = words.at(1);
    }
    // A line without a folder part, or a model without a stash, has no folder to hang a row on.
    const Ptr<Directory> dir =
        depot.directory.isEmpty() || !s ? Ptr<Directory>()
                                        : s->createDirectory(Core::EscapedPath::QXEscapedToUnescaped(depot.directory));
    if (!dir) {
      keepAsWritten();
      continue;
    }
    Ptr<ViewEntry> e(new ViewEntry(dir, s, type, depot.state));
    e->setClientExpression(client);
    // Holds only what follows the folder, for example "*.c"; the folder itself is in the entry's
    // directory.
    if (type != ViewEntry::DirectoryType) e->setDepotExpression(depot.name + depot.wildcard + depot.tail);
    mEntries.append(e);
  }
  reconcileViewWithList(true);
}

// Written from the list and not from the tree, so lines that have no row come out as well.
QStringList MappingModel::formatView() const {
  QStringList out;
  for (const Ptr<ViewEntry>& e : mEntries) out << e->mapping(mSpecType);
  return out;
}

// A mark-and-sweep over the rows: clearAll() drops the old marks, the loop marks each row a line
// uses, and checkAll() deals with the rest. A reset suits a freshly read view; after an edit the
// layout signals are used, so that views keep selection and expansion.
void MappingModel::reconcileViewWithList(bool reset) {
  ObjectTreeItem* root = rootItem();
  if (!root) return;
  clearAll(root);
  if (reset) {
    beginResetModel();
  } else {
    emit layoutAboutToBeChanged();
  }
  // Read after layoutAboutToBeChanged(), because views may create persistent indexes in answer to
  // that signal.
  const QModelIndexList persistent = reset ? QModelIndexList() : persistentIndexList();
  Stash* s = stash();
  // An empty view still shows the depot root, as a row that stands for no line.
  if (mEntries.isEmpty() && s) makeDirectoryEntry(s->createDirectory(Core::Path::DepotRootPath()), false);
  for (const Ptr<ViewEntry>& e : qAsConst(mEntries)) {
    // These lines get no row but stay in the list.
    if (e->isOpaque() || e->mEntryState == ViewEntry::Overlay) continue;
    const bool isDir = e->mEntryType == ViewEntry::DirectoryType;
    ObjectTreeItem* item = makeDirectoryEntry(e->directory(), isDir);
    if (!item) continue;
    if (isDir) {
      // The folder may have a row with an implied entry already. The item leaves the hash under
      // its old object and returns under the new one, so that findItem() finds it by the list's
      // entry.
      if (item->rawObject() != e.get()) {
        removeFromHash(item);
        item->setObject(e);
        addItem(item);
      }
      e->mInUse = true;
    } else {
      makeTextEntry(item, e);
    }
  }
  // Top rows have no parent to take a state from, so they start from NotMapped.
  checkAll(root, ViewEntry::NotMapped);
  if (reset) {
    endResetModel();
    return;
  }
  // Text rows of dropped lines are gone and their later siblings moved up.
  QSet<ObjectTreeItem*> live;
  // Some nodes behind the old indexes may be gone by now, so their pointers are only looked up in
  // this set and not followed until found. A surviving node gets its present row: with row 1
  // dropped, the old row 3 becomes 2. The others get an invalid index.
  CollectItems(root, live);
  QModelIndexList moved;
  for (const QModelIndex& old : persistent) {
    auto* node = static_cast<ObjectTreeItem*>(old.internalPointer());
    moved << (live.contains(node) && node != root ? createIndex(node->row(), old.column(), node) : QModelIndex());
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged();
}

// Works from the root down by recursion, making each missing folder on the way. explicitDir is
// handed upwards, so every ancestor counts the line too. Returns the existing or new row, or null
// if there is no stash, tree or usable parent path.
ObjectTreeItem* MappingModel::makeDirectoryEntry(Ptr<Directory> directory, bool explicitDir) {
  Stash* s = stash();
  if (!directory || !s || !rootItem()) return nullptr;
  ObjectTreeItem* parent = rootItem();
  if (!directory->isRootDir()) {
    const QString up = directory->parentDirectoryPath();
    // A path that is its own parent would recurse without end.
    if (up.isEmpty() || up == directory->path()) return nullptr;
    parent = makeDirectoryEntry(s->createDirectory(up), explicitDir);
  }
  if (!parent) return nullptr;
  for (ObjectTreeItem* child : qAsConst(parent->children)) {
    ViewEntry* e = EntryOf(child);
    if (e && e->mEntryType == ViewEntry::DirectoryType && e->directory() == directory) {
      if (explicitDir) e->incrementExplicitNum();
      return child;
    }
  }
  // A new folder continues its parent on both sides: below client path "//ws/a", folder b gets
  // "//ws/a/b/..." and the parent's state in its implied form. A top row gets "//ws/..." and
  // NotMapped.
  const ViewEntry* up = EntryOf(parent);
  Ptr<ViewEntry> e(new ViewEntry(directory, s, ViewEntry::DirectoryType,
                                 up ? ViewEntry::ImplicitState(up->mEntryState) : ViewEntry::NotMapped));
  const QString base = up ? up->clientBasePath() + QLatin1Char('/') + directory->name()
                          : QLatin1String("//") + mClientName;
  e->setClientExpression(base + QLatin1String("/..."));
  if (explicitDir) e->mExplicitNum = 1;
  return createItem(e, parent, ReuseExisting);
}

// Setting mInUse keeps the row from being removed by checkAll(). If two lines match each other
// they share one row, which ends up holding the later line's entry.
void MappingModel::makeTextEntry(ObjectTreeItem* directoryItem, Ptr<ViewEntry> entry) {
  if (!directoryItem || !entry) return;
  for (ObjectTreeItem* child : qAsConst(directoryItem->children)) {
    ViewEntry* e = EntryOf(child);
    if (!e || !e->matches(entry)) continue;
    // The row shows the list's own entry, so that edits on it reach the line.
    if (e != entry.get()) {
      removeFromHash(child);
      child->setObject(entry);
      addItem(child);
    }
    entry->mInUse = true;
    return;
  }
  entry->mInUse = true;
  createItem(entry, directoryItem, ReuseExisting);
}

// The same walk as makeDirectoryEntry(), but it adds no rows: null as soon as one folder on the
// way has none.
ObjectTreeItem* MappingModel::findDirectoryEntry(Ptr<Directory> directory) const {
  Stash* s = stash();
  if (!directory || !s || !rootItem()) return nullptr;
  ObjectTreeItem* parent = rootItem();
  if (!directory->isRootDir()) {
    const QString up = directory->parentDirectoryPath();
    if (up.isEmpty() || up == directory->path()) return nullptr;
    parent = findDirectoryEntry(s->createDirectory(up));
  }
  if (!parent) return nullptr;
  for (ObjectTreeItem* child : qAsConst(parent->children)) {
    ViewEntry* e = EntryOf(child);
    if (e && e->mEntryType == ViewEntry::DirectoryType && e->directory() == directory) return child;
  }
  return nullptr;
}

// Gives an invalid index if the stash does not find the folder or the tree has no row for it.
QModelIndex MappingModel::dirEntry(const QString& path) const {
  Stash* s = stash();
  const Ptr<Directory> dir = s ? s->findDirectory(path) : Ptr<Directory>();
  ObjectTreeItem* item = dir ? findDirectoryEntry(dir) : nullptr;
  return item ? index(item, 0) : QModelIndex();
}

// Folder rows are never removed. One whose line is gone takes the implied form of its parent's
// state and passes its own state down, so parents must be settled before children.
void MappingModel::checkAll(ObjectTreeItem* item, ViewEntry::State parentState) {
  if (!item) return;
  // Backwards, because removeItem() shortens the list being walked.
  for (int r = item->children.count() - 1; r >= 0; --r) {
    ObjectTreeItem* child = item->children.at(r);
    ViewEntry* e = EntryOf(child);
    if (!e) continue;
    if (e->mEntryType == ViewEntry::DirectoryType) {
      if (!e->mInUse) e->mEntryState = ViewEntry::ImplicitState(parentState);
      checkAll(child, e->mEntryState);
    } else if (!e->mInUse) {
      removeItem(child);
    }
  }
}

void MappingModel::clearAll(ObjectTreeItem* item) {
  if (!item) return;
  for (ObjectTreeItem* child : qAsConst(item->children)) {
    if (ViewEntry* e = EntryOf(child)) e->clearInUse();
    clearAll(child);
  }
}

// The second column is the client side, which only a workspace view shows. Children hang below
// column 0 alone, as Qt's tree models expect.
int MappingModel::columnCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return mSpecType == CLIENT ? 2 : 1;
}

QVariant MappingModel::data(const QModelIndex& index, int role) const {
  if (index.isValid() && index.model() && role == Qt::EditRole && index.column() != 0) {
    ObjectTreeItem* item = itemForIndex(index);
    return item ? item->columnData(this, index.column(), role) : QVariant();
  }
  return TreeObjectModel::data(index, role);
}

// Only the client side of an explicit line can be edited; an implied folder has no line to store
// the text in.
Qt::ItemFlags MappingModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = TreeObjectModel::flags(index);
  if (!index.isValid() || index.column() == 0) return f;
  const ViewEntry* e = EntryOf(itemForIndex(index));
  if (e && ViewEntry::IsExplicit(e->mEntryState)) f |= Qt::ItemIsEditable;
  return f;
}

void MappingModel::clearData() {
  TreeObjectModel::clearData();
  mEntries.clear();
  mAgent->clearTreeStates();
}

// The name is brought up to date first, since the row may date from before a setClientName(). The
// listing itself arrives later in handleEntriesReady().
void MappingModel::refreshItem(const QModelIndex& index) {
  Ptr<ViewEntry> e;
  if (!entryAt(index, nullptr, &e)) return;
  if (!mClientName.isEmpty()) e->setNewClientName(mClientName);
  if (e->directory()) mAgent->queueDirectory(e->directory());
}

// Final for this model: only the constructor makes the connection.
void MappingModel::ignoreAgentFromNowOn() { QObject::disconnect(mAgent, nullptr, this, nullptr); }

void MappingModel::handleEntriesReady() {
  Stash* s = stash();
  if (!s) return;
  const EntryTree tree = mAgent->entriesToAdd();
  for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
    // Only a folder the tree shows was asked for; a read since then may
    // have replaced the tree.
    ObjectTreeItem* parent = findDirectoryEntry(s->createDirectory(it.key()));
    if (!parent) continue;
    // Done before looking at the result, so that an empty folder loses its placeholder too.
    removeTextChild(parent);
    if (!it.value() || it.value()->isEmpty()) continue;
    QStringList paths;
    for (const Ptr<FileSpec>& child : qAsConst(*it.value()))
      if (child && qobject_cast<Directory*>(child.get())) paths << child->path();
    std::sort(paths.begin(), paths.end());
    QList<Ptr<Directory>> dirs;
    // Counted before inserting, because beginInsertRows() needs the exact range and folders named
    // by lines may be there already. With 3 rows present and 5 folders listed, 2 of them known,
    // fresh is 3 and rows 3 to 5 are announced.
    int fresh = 0;
    for (const QString& p : qAsConst(paths)) {
      const Ptr<Directory> d = s->createDirectory(p);
      if (!d) continue;
      dirs << d;
      if (!findDirectoryEntry(d)) ++fresh;
    }
    // With nothing new the range would end before it starts, which Qt does not allow.
    if (fresh == 0) continue;
    const int first = parent->children.count();
    beginInsertRows(index(parent, 0), first, first + fresh - 1);
    for (const Ptr<Directory>& d : qAsConst(dirs)) makeDirectoryEntry(d, false);
    endInsertRows();
  }
}

// Editing.

void MappingModel::addEntry(Ptr<ViewEntry> entry) {
  if (!entry) return;
  bool placed = false;
  // A line for the same thing is replaced where it stands, so its place in the order is kept.
  for (int i = 0; i < mEntries.size() && !placed; ++i) {
    if (!entry->sameAs(mEntries.at(i))) continue;
    mEntries[i] = entry;
    placed = true;
  }
  // A new line goes before the first one it sorts ahead of, or to the end if there is none.
  for (int i = 0; i < mEntries.size() && !placed; ++i) {
    if (!entry->isLess(mEntries.at(i))) continue;
    mEntries.insert(i, entry);
    placed = true;
  }
  if (!placed) mEntries.append(entry);
  reconcileViewWithList(false);
}

// Gives the row an explicit state, adding a line if it has none. Including an Excluded row just
// flips it; including an ImplicitlyExcluded one first puts the row's entry into the list.
void MappingModel::includeOrExclude(QModelIndex& index, ViewEntry::State state) {
  ObjectTreeItem* item = nullptr;
  Ptr<ViewEntry> e;
  if (!entryAt(index, &item, &e)) return;
  if (!mClientName.isEmpty()) e->setNewClientName(mClientName);
  const ViewEntry::State opposite = state == ViewEntry::Included ? ViewEntry::Excluded : ViewEntry::Included;
  // A line of the other state is already in the list and only flips.
  if (e->mEntryState != opposite) {
    addEntry(e);
    // addEntry() reconciles the tree, so the row is looked up again by its entry.
    item = findItem(e.get());
    if (!item) return;
  }
  const bool isDir = e->mEntryType == ViewEntry::DirectoryType;
  // Must come before the explicit state is set: it also writes the implied state to this very row,
  // which the assignment after it then overwrites.
  if (isDir)
    setImplicitState(item, state == ViewEntry::Included ? ViewEntry::ImplicitlyIncluded : ViewEntry::ImplicitlyExcluded);
  e->mEntryState = state;
  if (isDir) {
    updateParentTree(item);
  } else {
    refreshRow(item);
  }
}

void MappingModel::includeItem(QModelIndex& index) { includeOrExclude(index, ViewEntry::Included); }

void MappingModel::excludeItem(QModelIndex& index) { includeOrExclude(index, ViewEntry::Excluded); }

// Stops at subfolders with a line of their own; they and everything below them keep their state.
// Text rows are left alone as well.
void MappingModel::setImplicitState(ObjectTreeItem* item, ViewEntry::State state) {
  ViewEntry* e = EntryOf(item);
  if (!e) return;
  e->mEntryState = state;
  for (ObjectTreeItem* child : qAsConst(item->children)) {
    const ViewEntry* c = EntryOf(child);
    if (c && c->mEntryType == ViewEntry::DirectoryType && !ViewEntry::IsExplicit(c->mEntryState))
      setImplicitState(child, state);
  }
  refreshRow(item);
}

void MappingModel::fileAction(const QModelIndex& index, ViewEntry::State state) {
  Ptr<ViewEntry> e;
  if (!entryAt(index, nullptr, &e)) return;
  if (!mClientName.isEmpty()) e->setNewClientName(mClientName);
  Ptr<ViewEntry> files(new ViewEntry(e->directory(), stash(), ViewEntry::AllFilesType, state));
  files->setClientExpression(e->clientBasePath() + QLatin1String("/*"));
  addEntry(files);
}

// Only prepares an entry and leaves adding it to the caller. A text row returns its own entry,
// changed only when NotMapped is asked for. A folder returns a new expression whose client side,
// such as "//ws/a/", is there to be completed.
Ptr<ViewEntry> MappingModel::specialAction(const QModelIndex& index, ViewEntry::State state) {
  Ptr<ViewEntry> e;
  if (!entryAt(index, nullptr, &e)) return Ptr<ViewEntry>();
  if (!mClientName.isEmpty()) e->setNewClientName(mClientName);
  if (e->mEntryType != ViewEntry::NoType && e->mEntryType != ViewEntry::DirectoryType) {
    if (state == ViewEntry::NotMapped) e->mEntryState = ViewEntry::NotMapped;
    return e;
  }
  Ptr<ViewEntry> expression(new ViewEntry(e->directory(), stash(), ViewEntry::ExpressionType, state));
  expression->setClientExpression(e->clientBasePath() + QLatin1Char('/'));
  return expression;
}

// A text row disappears with its line, while a folder row stays and falls back to what its parent
// implies. The counted pointer keeps the entry alive after it has left the list.
void MappingModel::removeEntry(QModelIndex& index) {
  ObjectTreeItem* item = nullptr;
  Ptr<ViewEntry> e;
  if (!entryAt(index, &item, &e)) return;
  const int at = mEntries.indexOf(e);
  if (at >= 0) mEntries.remove(at);
  const bool isDir = e->mEntryType == ViewEntry::DirectoryType;
  if (!isDir) {
    // The row number is needed for the signal before the item goes. The item must not be used
    // afterwards, so the pointer is cleared.
    const int row = item->row();
    beginRemoveRows(this->index(item->parent(), 0), row, row);
    TreeObjectModel::removeItem(item);
    endRemoveRows();
    item = nullptr;
  }
  reconcileViewWithList(false);
  if (!isDir) return;
  // The line's own client path goes too: folder lib below "//ws/src", once mapped to
  // "//ws/other/...", is shown as "//ws/src/lib/..." again.
  if (const ViewEntry* p = EntryOf(item->parent())) {
    e->mEntryState = ViewEntry::ImplicitState(p->mEntryState);
    e->setClientExpression(p->clientBasePath() + QLatin1Char('/') + e->name() + QLatin1String("/..."));
  } else {
    e->mEntryState = ViewEntry::NotMapped;
    e->setClientExpression(QLatin1String("//") + mClientName + QLatin1String("/..."));
  }
  // The folders below the removed line follow its new client side.
  setParentRenamed(item, QString());
  updateParentTree(item);
  updateChildTree(item);
}

// Takes a new client path for a line. Empty text and rows without an entry are refused.
bool MappingModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !index.model() || role != Qt::EditRole)
    return QAbstractItemModel::setData(index, value, role);
  ObjectTreeItem* item = itemForIndex(index);
  ViewEntry* e = EntryOf(item);
  const QString text = value.toString();
  if (!e || text.isEmpty()) return false;
  const PathParts t = SplitViewPath(text);
  if (e->mEntryType == ViewEntry::DirectoryType) {
    if (t.type != ViewEntry::DirectoryType) return false;
  } else {
    const bool named = e->mEntryType == ViewEntry::ExtensionType || e->mEntryType == ViewEntry::FileType;
    if (t.type != e->mEntryType || (named && e->depotExpression() != t.name + t.wildcard + t.tail)) {
      // A file line keeps its name unescaped; as an expression it is
      // written as stored, so it goes back to the server's form.
      const QString depot = e->mEntryType == ViewEntry::FileType
                                ? Core::EscapedPath::UnescapedToQXEscaped(e->depotExpression())
                                : e->depotExpression();
      e->mEntryType = ViewEntry::ExpressionType;
      e->setDepotExpression(depot);
    }
  }
  e->setClientExpression(text);
  // Folders below derive their client path from this one. The empty base leaves the text just set
  // untouched.
  setParentRenamed(item, QString());
  emit dataChanged(index, index);
  return true;
}

// Hands each row's client path down to its children, level by level. An empty base marks the
// starting row, which keeps its own path; a row without an entry ends the walk on its branch.
void MappingModel::setParentRenamed(ObjectTreeItem* item, const QString& base) {
  ViewEntry* e = EntryOf(item);
  if (!e) return;
  if (!base.isEmpty()) e->setParentClientBase(base);
  const QString mine = e->clientBasePath();
  for (ObjectTreeItem* child : qAsConst(item->children)) setParentRenamed(child, mine);
}

// Reaches only entries in the list. Folder rows without a line take the name later, when
// refreshItem() or an action touches them.
void MappingModel::setClientName(const QString& name) {
  if (mSpecType != CLIENT) return;
  mClientName = name;
  for (const Ptr<ViewEntry>& e : qAsConst(mEntries)) e->setNewClientName(name);
  const int rows = rowCount(QModelIndex());
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

// Repaints the row and its ancestors, stopping short of the root, which has no row.
void MappingModel::updateParentTree(ObjectTreeItem* item) {
  for (; item && item != rootItem(); item = item->parent()) refreshRow(item);
}

// Follows the same rule as setImplicitState(): explicit subfolders do not depend on this row, so
// they are not repainted.
void MappingModel::updateChildTree(ObjectTreeItem* item) {
  if (!item) return;
  for (ObjectTreeItem* child : qAsConst(item->children)) {
    const ViewEntry* c = EntryOf(child);
    if (c && c->mEntryType == ViewEntry::DirectoryType && !ViewEntry::IsExplicit(c->mEntryState))
      updateChildTree(child);
  }
  refreshRow(item);
}

void MappingModel::refreshRow(ObjectTreeItem* item) {
  if (item && item->rawObject()) objectUpdated(item->rawObject());
}

}  // namespace Obj
