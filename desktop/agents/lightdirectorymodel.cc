/*
 * Shows a folder tree whose single top row is the anchor directory. mChildLists maps each folder
 * to the ordered list of its children, and every index carries a pointer to its own object, so
 * parents and rows are found again by searching these lists. A folder starts with a placeholder
 * text child, which goes when its entries arrive. Entries come in through handleEntriesReady,
 * addTree and appendChildList; handleDone then takes out the vanished ones. Changes to single
 * objects are gathered in mUpdateRanges and repainted together by flushUpdates.
 */
#include "desktop/agents/lightdirectorymodel.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/text.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

[[maybe_unused]] DebugLog::Category* const sLog = DebugLog::GetCategory("Obj.LightDirectoryModel");

// Until a view registers its own handlers: rows labelled by name.
class NamedRow : public ObjectTreeItem {
 public:
  using ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
};

// Guards the static casts to FileSpec in this class, so a type may be added only if it derives
// from FileSpec.
bool IsFileSpec(const Object* o) { return o && (o->objectType() == DIRECTORY || o->objectType() == FILE); }

}  // namespace

LightDirectoryModel::LightDirectoryModel(Stash* stash, ShowDirsOrFiles showDirsOrFiles, QObject* parent)
    : DirectoryTreeModel(stash, showDirsOrFiles, parent), mChildLists(new ParentChildListHash) {
  // The index pointers are objects, which only the handler mode reads.
  for (ObjectType type : {DIRECTORY, FILE, TEXT}) registerObjectHandler(type, new NamedRow(stash));
}

LightDirectoryModel::~LightDirectoryModel() {
  mAnchorDirectory.reset();
  delete mChildLists;
  mChildLists = nullptr;
}

bool LightDirectoryModel::contextShutDown() const {
  Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  return c && c->isShutdown();
}

// A null object counts as the anchor as long as no anchor is set.
bool LightDirectoryModel::isAnchorDirectory(const Object* object) const {
  if (contextShutDown()) return false;
  if (!object) return !mAnchorDirectory;
  return object == mAnchorDirectory.get();
}

// The anchor is compared by path first and returned as the very object the model holds, because
// callers compare pointers. In a client listing a file's folder comes from its client path, while
// a folder uses its own parent path.
Ptr<Directory> LightDirectoryModel::parentDirectory(Ptr<FileSpec> spec) const {
  Stash* s = stash();
  if (!spec || !s) return Ptr<Directory>();
  if (mAnchorDirectory && sameDirectoryPath(spec->parentDirectoryPath(), mAnchorDirectory->path()))
    return mAnchorDirectory;
  if (spec->objectType() != DIRECTORY && listType() == Core::ClientPathSyntax)
    return s->createDirectory(File::ClientDirectoryPath(spec->clientPath()));
  return s->createDirectory(spec->parentDirectoryPath());
}

int LightDirectoryModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() >= 1) return 0;
  // The top row exists as soon as any child list does, not when the anchor is set. That is why
  // createItemIndex makes the row appear by adding a placeholder.
  if (!parent.isValid()) return mChildLists->empty() ? 0 : 1;
  // Only folders get lists; a file's key is not even looked up (a view
  // asks this of every row it lays out).
  const Object* o = IndexObject(parent);
  if (!o || o->objectType() == FILE) return 0;
  const ParentChildListHash::ChildList* list = mChildLists->findChildList(o);
  return list ? list->size() : 0;
}

QModelIndex LightDirectoryModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || parent.column() > 0) return QModelIndex();
  if (!parent.isValid()) {
    if (row != 0 || mChildLists->empty() || !mAnchorDirectory) return QModelIndex();
    // createIndex stores a void pointer. The cast makes it the address of the Object part, which
    // is what IndexObject reads back.
    return createIndex(0, column, static_cast<Object*>(mAnchorDirectory.get()));
  }
  const ParentChildListHash::ChildList* list = mChildLists->findChildList(IndexObject(parent));
  if (!list || list->size() <= row) return QModelIndex();
  return createIndex(row, column, list->at(row).get());
}

// Works upwards from the object: first its folder, then that folder's row in the list of the
// folder above. The anchor ends the climb, and a folder that is in no list gives an invalid index.
QModelIndex LightDirectoryModel::parent(const QModelIndex& index) const {
  DebugLog::Indent indent;
  if (!index.isValid() || contextShutDown()) return QModelIndex();
  Object* o = IndexObject(index);
  if (!o || (mAnchorDirectory && o == mAnchorDirectory.get())) return QModelIndex();
  Ptr<Directory> up;
  if (IsFileSpec(o))
    up = parentDirectory(Ptr<FileSpec>(static_cast<FileSpec*>(o)));
  else if (o->objectType() == TEXT)
    up = Ptr<Directory>(qobject_cast<Directory*>(static_cast<Text*>(o)->mObject.get()));
  if (!up) return QModelIndex();
  if (up == mAnchorDirectory) return createIndex(0, 0, static_cast<Object*>(up.get()));
  const ParentChildListHash::ChildList* list =
      mChildLists->findChildList(parentDirectory(Ptr<FileSpec>(up.get())).get());
  const int row = list ? list->indexOf(Ptr<Object>(up.get())) : -1;
  if (row < 0) return QModelIndex();
  return createIndex(row, 0, static_cast<Object*>(up.get()));
}

// Placeholders are refused here, since they are not file specs; their indexes come only from a row
// under a parent.
QModelIndex LightDirectoryModel::index(Ptr<Object> object, int column) const {
  if (!IsFileSpec(object.get())) return QModelIndex();
  if (mAnchorDirectory && object.get() == mAnchorDirectory.get())
    return createIndex(0, 0, static_cast<Object*>(mAnchorDirectory.get()));
  const Ptr<Directory> up = parentDirectory(Ptr<FileSpec>(static_cast<FileSpec*>(object.get())));
  const ParentChildListHash::ChildList* list = mChildLists->findChildList(up.get());
  const int row = list ? list->indexOf(object) : -1;
  if (row < 0) return QModelIndex();
  return createIndex(row, column, object.get());
}

Directory* LightDirectoryModel::indexDirectory(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  return qobject_cast<Directory*>(IndexObject(index));
}

QVariant LightDirectoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !IndexObject(index)) return QVariant();
  Object* o = IndexObject(index);
  if (role == Qt::DisplayRole && o->objectType() == DIRECTORY && isAnchorDirectory(o))
    return static_cast<Directory*>(o)->path();
  return BaseObjectModel::data(index, role);
}

// Without a valid parent the whole model is cleared, whatever row and count say. Otherwise the
// range must fit: in a list of 5, row 3 with count 2 removes rows 4 and 3, while count 3 changes
// nothing and returns false.
bool LightDirectoryModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (!parent.isValid()) {
    clear();
    return true;
  }
  ParentChildListHash::ChildList* list = mChildLists->findChildList(IndexObject(parent));
  if (!list || row < 0 || count <= 0 || row + count > list->size()) return false;
  beginRemoveRows(parent, row, row + count - 1);
  // Runs from the end so that taking a row out does not shift those still to be removed.
  for (int r = row + count - 1; r >= row; --r) {
    const Ptr<Object> gone = list->takeAt(r);
    if (gone && gone->objectType() != TEXT) mChildLists->removeParent(gone.get());
  }
  endRemoveRows();
  return true;
}

// The anchor goes too, so a new one has to be set after clearing, as setAnchor does. The update
// ranges are keyed by raw folder pointers and must not outlive the lists.
void LightDirectoryModel::clearData() {
  DirectoryTreeModel::clearData();
  mChildLists->clear();
  mUpdateRanges.clear();
  mAnchorDirectory.reset();
}

// Gives the folder a child, so that a view can expand it before its content is known. It announces
// no rows itself; callers wrap it in an insertion where the folder is already visible.
void LightDirectoryModel::addDirectoryEntry(Ptr<Directory> directory) {
  if (!directory) return;
  Ptr<Text> placeholder(new Text(stash()));
  placeholder->mObject = Ptr<Object>(directory.get());
  placeholder->setText(updatingText());
  mChildLists->setParentChild(directory.get(), Ptr<Object>(placeholder.get()));
}

QModelIndex LightDirectoryModel::createItemIndex(const QModelIndex& parent, Ptr<Object> object) {
  if (!object) return QModelIndex();
  const Ptr<Directory> dir(qobject_cast<Directory*>(object.get()));
  if (!parent.isValid()) {
    // There is only one top row, so once any list exists nothing is inserted and the object's
    // present index is returned.
    if (!mChildLists->empty()) return index(object, 0);
    beginInsertRows(QModelIndex(), 0, 0);
    addDirectoryEntry(dir);
    endInsertRows();
    return index(object, 0);
  }
  ParentChildListHash::ChildList* list = mChildLists->findChildList(IndexObject(parent));
  if (!list) return QModelIndex();
  // A child already listed keeps its row. A new one goes to the end, so with 4 children it becomes
  // row 4.
  if (list->contains(object)) return index(object, 0);
  const int n = list->size();
  beginInsertRows(parent, n, n);
  if (dir) addDirectoryEntry(dir);
  list->append(object);
  endInsertRows();
  return index(object, 0);
}

void LightDirectoryModel::addUpdatingTextObject(const QModelIndex& index) {
  const Ptr<Directory> dir(indexDirectory(index));
  if (!dir) return;
  beginInsertRows(index, 0, 0);
  addDirectoryEntry(dir);
  endInsertRows();
}

// Only the first child is checked, since the placeholder sits at row 0. The folder's list stays
// even if it is now empty, which tells appendChildList that the folder is already known.
void LightDirectoryModel::removeTextChild(const Ptr<Directory>& directory) {
  ParentChildListHash::ChildList* list = mChildLists->findChildList(directory.get());
  if (!list || list->isEmpty() || !list->first() || list->first()->objectType() != TEXT) return;
  beginRemoveRows(index(Ptr<Object>(directory.get()), 0), 0, 0);
  list->removeFirst();
  endRemoveRows();
}

void LightDirectoryModel::setAnchor(const QString& path) {
  clear();
  Stash* s = stash();
  // The anchor is in place before the base class gets the path, because handleEntriesReady drops
  // entries while there is none.
  mAnchorDirectory = s ? s->createDirectory(path) : Ptr<Directory>();
  DirectoryTreeModel::setAnchor(path);
}

void LightDirectoryModel::handleEntriesReady() {
  if (!mAnchorDirectory) return;
  addTree(mListAgent->entriesToAdd());
}

void LightDirectoryModel::addTree(const EntryTree& entries) {
  Stash* s = stash();
  if (!s) return;
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
    const Ptr<Directory> dir = s->createDirectory(it.key());
    if (!dir) continue;
    // Done even when the folder has no entries, so that an empty folder stops showing the updating
    // text.
    removeTextChild(dir);
    if (it.value()) appendChildList(dir, it.value()->values());
  }
}

// Appends only objects not yet listed, so a batch may repeat earlier entries. The new ones are
// gathered first because beginInsertRows needs the exact row range: with A and B listed, the
// objects B, C, C leave one C and announce row 2 alone.
void LightDirectoryModel::appendChildList(Ptr<Directory> directory, const QList<Ptr<FileSpec>>& objects) {
  if (!directory || objects.isEmpty()) return;
  if (!mChildLists->findChildList(directory.get())) {
    ensureDir(directory);
    // A row made now is listed already: no placeholder.
    removeTextChild(directory);
  }
  const QModelIndex at = index(Ptr<Object>(directory.get()), 0);
  // A folder outside the anchor has no row to hold children.
  if (!at.isValid()) return;
  // Looked up again, because ensureDir may have created the list in the meantime.
  ParentChildListHash::ChildList* list = mChildLists->findChildList(directory.get());
  if (!list) list = mChildLists->createChildList(directory.get());
  QSet<const Object*> present;
  for (const Ptr<Object>& o : qAsConst(*list)) present.insert(o.get());
  QList<Ptr<FileSpec>> fresh;
  for (const Ptr<FileSpec>& f : objects)
    if (f && !present.contains(f.get())) {
      present.insert(f.get());
      fresh << f;
    }
  if (fresh.isEmpty()) return;
  const int n = list->size();
  beginInsertRows(at, n, n + fresh.size() - 1);
  for (const Ptr<FileSpec>& f : qAsConst(fresh)) {
    list->append(Ptr<Object>(f.get()));
    if (f->objectType() == DIRECTORY) addDirectoryEntry(Ptr<Directory>(static_cast<Directory*>(f.get())));
  }
  endInsertRows();
}

// A failed listing removes nothing and emits no updateDone, so the rows shown so far stay.
void LightDirectoryModel::handleDone(bool success) {
  if (!success) return;
  Stash* s = stash();
  const EntryTree removals = mListAgent->entriesToRemove();
  for (auto it = removals.cbegin(); it != removals.cend() && s; ++it) {
    if (!it.value()) continue;
    const Ptr<Directory> dir = s->createDirectory(it.key());
    if (!dir) continue;
    const QModelIndex at = index(Ptr<Object>(dir.get()), 0);
    ParentChildListHash::ChildList* list = mChildLists->findChildList(dir.get());
    for (const Ptr<FileSpec>& f : it.value()->values()) {
      // The row is searched anew for each file, since every removal shifts the rows after it.
      const int r = at.isValid() && list ? list->indexOf(Ptr<Object>(f.get())) : -1;
      if (r >= 0) {
        beginRemoveRows(at, r, r);
        list->removeAt(r);
        endRemoveRows();
      }
      mChildLists->removeParent(f.get());
    }
  }
  // In a local listing the anchor may not have been named by any batch, and its placeholder would
  // otherwise stay.
  if (listType() == Core::LocalPathSyntax) removeTextChild(Ptr<Directory>(indexDirectory(anchorIndex())));
  emit updateDone();
}

// A change to an object without a row is ignored. A vanished object is removed at once if the
// model is set to do so; other changes only widen the row range noted for their folder. Updates to
// rows 7, 3 and 5 become the one range 3 to 7, which also repaints the unchanged rows between.
void LightDirectoryModel::objectUpdated(Object* object) {
  if (!IsFileSpec(object) || object == mAnchorDirectory.get()) return;
  const Ptr<Directory> up = parentDirectory(Ptr<FileSpec>(static_cast<FileSpec*>(object)));
  ParentChildListHash::ChildList* list = mChildLists->findChildList(up.get());
  const int row = list ? list->indexOf(Ptr<Object>(object)) : -1;
  if (row < 0) return;
  if (deleteNonExistingObjects() && !object->exists()) {
    beginRemoveRows(parent(index(Ptr<Object>(object), 0)), row, row);
    list->removeAt(row);
    endRemoveRows();
    return;
  }
  auto range = mUpdateRanges.find(up.get());
  if (range == mUpdateRanges.end()) {
    mUpdateRanges.insert(up.get(), qMakePair(row, row));
  } else {
    range->first = qMin(range->first, row);
    range->second = qMax(range->second, row);
  }
  scheduleUpdate();
}

void LightDirectoryModel::flushUpdates() {
  while (!mUpdateRanges.isEmpty()) {
    auto it = mUpdateRanges.begin();
    const Object* parentObj = it.key();
    const QPair<int, int> range = it.value();
    // The entry is copied and erased before the signal goes out, because a connected slot may call
    // objectUpdated and change the hash. Starting again from begin() picks up ranges added that
    // way.
    mUpdateRanges.erase(it);
    flushUpdateRange(parentObj, range.first, range.second);
  }
}

void LightDirectoryModel::flushUpdateRange(const Object* parentObj, int minimumRow, int maximumRow) {
  const ParentChildListHash::ChildList* list = mChildLists->findChildList(parentObj);
  if (!list) return;
  // Rows may have gone since the range was noted. With 6 rows left, 3 to 9 shrinks to 3 to 5; with
  // 2 left, the maximum falls below the minimum and nothing is emitted.
  maximumRow = qMin(maximumRow, list->size() - 1);
  // Fewer columns than the first repainted one: nothing to repaint.
  if (minimumRow > maximumRow || firstColumnSort() > columnCount() - 1) return;
  emit dataChanged(createIndex(minimumRow, firstColumnSort(), list->at(minimumRow).get()),
                   createIndex(maximumRow, columnCount() - 1, list->at(maximumRow).get()));
}

}  // namespace Obj
