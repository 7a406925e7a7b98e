/*
 * Shows a depot tree whose folders can be checked, with a single row in each folder standing for
 * the files directly in it. The model compares each listed folder and files row with the mapping
 * lines and stores the outcome on the object as a property; the view turns that property into
 * check states as rows arrive, so it has to be set before the rows are announced. Folders that the
 * mapping meets only in part are signalled to the view, which expands them once the running update
 * is done. That lists and classifies the next level, until an update ends with no folder pending.
 */
#include "desktop/sandboxconfig/sandboxdirectoryview.h"

#include <QAbstractProxyModel>
#include <QPixmap>
#include <algorithm>

#include "desktop/core/util/path.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/directorytreeitems.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"
#include "desktop/shell/shellworkspace.h"

// At global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void loadWizardImages() { Q_INIT_RESOURCE(images); }

namespace {

// Tells a files row from other text rows; without it a passing "Updating..." row would be taken
// for something to check.
const char kCheckableText[] = "checkableText";
const char kParentDirPath[] = "parentDirPath";
// Of a files row: the files directly in its folder, as listed.
const char kFolderFiles[] = "folderFiles";
// Check states are stored under it: keep it as it is.
const char kFilesRowKeySuffix[] = "TE//XT";
const int kSortRole = 35;

const QPixmap& image(const char* resource) {
  static QHash<QString, QPixmap> images;
  // The static initializer registers the compiled-in images once, before the first pixmap is made;
  // a pixmap loaded earlier could be cached empty for good.
  static const bool loaded = (loadWizardImages(), true);
  (void)loaded;
  const QString name = QLatin1String(resource);
  auto it = images.find(name);
  if (it == images.end()) it = images.insert(name, QPixmap(name));
  return *it;
}

Obj::Object* objectAt(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  // The cast holds only for indexes of the source model: a proxy's internal pointer is something
  // else, so proxy indexes must go through mapToSource first.
  auto* item = static_cast<Obj::ObjectTreeItem*>(index.internalPointer());
  return item ? item->rawObject() : nullptr;
}

// Whether the mapping leaves out some of path although its lines take it
// in: an exclusion that meets it and that no later line taking in all of
// path undoes. (A folder's path then is no whole folder to copy.)
bool ExclusionMeets(const Op::Map& mapping, const QString& path, bool folder, bool unicode) {
  // Takes the lines in order, as later ones override earlier ones. For //depot/a/... the lines
  // "//depot/a/..." and "-//depot/a/b/..." end with true; a third line "//depot/a/..." brings it
  // back to false, but "//depot/a/b/..." does not, since it covers only part of the path.
  bool excluded = false;
  for (QString line : mapping.left()) {
    const bool exclusion = line.startsWith(QLatin1Char('-'));
    // The sign comes off before the quotes, because it stands outside them: -"//depot/a b/..."
    // becomes //depot/a b/... here.
    if (exclusion || line.startsWith(QLatin1Char('+'))) line.remove(0, 1);
    if (line.size() > 1 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
      line = line.mid(1, line.size() - 2);
    // Each line is tested in a map of its own and without its sign, so an exclusion can be matched
    // like any other line and no other line affects the answer.
    Op::Map one(unicode);
    one.insert(line);
    QString translated;
    if (exclusion) {
      if (one.checkMappingDir(path) != 0) excluded = true;
    } else if (one.translate(path, translated, MapDirLeftToRight) &&
               (!folder || one.translate(path + QStringLiteral("/..."), translated, MapDirLeftToRight))) {
      excluded = false;
    }
  }
  return excluded;
}

}  // namespace

// Has three states: unset until initMapProperty has classified the object, then true or false.
// flags leaves an object with the unset state to the base class.
const char* const SandboxDirectoryModel::MapCacheProperty = "SandboxDirectoryModel::MapCache";
// This list and the next are filled only for a files row that is partly mapped; when all or none
// of its files map, both are empty and MapCacheProperty alone tells which.
const char* const SandboxDirectoryModel::kMappedFiles = "SandboxDirectoryModel::MappedFiles";
const char* const SandboxDirectoryModel::kLeftOutFiles = "SandboxDirectoryModel::LeftOutFiles";

// The workspace must not be null: its stash is read for the base class before anything else
// happens.
SandboxDirectoryModel::SandboxDirectoryModel(const std::shared_ptr<Shell::Workspace>& workspace, bool editable,
                                             const std::shared_ptr<Op::Map>& mapping, QObject* parent)
    : Obj::DirectoryTreeModel(workspace->stash(), Obj::ShowDirsAndFiles, parent),
      workspace(workspace),
      editable(editable),
      mapping(mapping) {
  setListType(Core::DepotPathSyntax);
  setShowsUnmapped(Obj::ShowAllDirs);
  setShowsDeletedFiles(static_cast<Obj::ShowDeletedFiles>(0));
  for (Obj::DepotType t : {Obj::DEPOT_TYPE_SPEC, Obj::DEPOT_TYPE_REMOTE, Obj::DEPOT_TYPE_STREAM}) hideDepotType(t);
}

// An invalid parent has column -1 and a first-column parent 0, so both give one column; parents in
// other columns have no children.
int SandboxDirectoryModel::columnCount(const QModelIndex& parent) const { return parent.column() < 1 ? 1 : 0; }

bool SandboxDirectoryModel::isFilesCheckbox(const QModelIndex& index) const {
  // The model check keeps a proxy's index away from objectAt, which would misread its internal
  // pointer.
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this) return false;
  Obj::Object* o = objectAt(index);
  return o && o->objectType() == Obj::TEXT && o->property(kCheckableText).toBool();
}

QStringList SandboxDirectoryModel::listedDepots() const {
  QStringList depots;
  // Depots are the children of the single server row, so this returns those present in the tree
  // now and not ones still to be listed.
  const QModelIndex server = index(0, 0);
  for (int r = 0; r < rowCount(server); ++r) {
    Obj::Object* o = objectAt(index(r, 0, server));
    if (o && o->objectType() == Obj::DIRECTORY) depots << Core::Path::ToDepotName(getPath(o));
  }
  return depots;
}

QVariant SandboxDirectoryModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::DecorationRole && isFilesCheckbox(index)) return image(":/file_tab_icon.png");
  // A row without a parent is the server itself, shown by the port of its connection.
  if (index.isValid() && !index.parent().isValid()) {
    if (role == Qt::DisplayRole) return stash()->configuration().port();
    if (role == Qt::DecorationRole) return image(":/server_icon.png");
  }
  return Obj::DirectoryTreeModel::data(index, role);
}

Qt::ItemFlags SandboxDirectoryModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Obj::DirectoryTreeModel::flags(index);
  Obj::Object* o = objectAt(index);
  if (!o) return f;
  const QVariant mapped = o->property(MapCacheProperty);
  if (!mapped.isValid()) return f;
  // Without editing, what is already replicated is disabled so that it cannot be unchecked; every
  // other classified row is enabled, even where the base class would not.
  if (mapped.toBool() && !editable) return f & ~Qt::ItemIsEnabled;
  return f | Qt::ItemIsEnabled;
}

QModelIndexList SandboxDirectoryModel::match(const QModelIndex&, int, const QVariant& value, int,
                                             Qt::MatchFlags) const {
  QString folder = value.toString();
  if (folder.endsWith(QLatin1String("/*")))
    folder.chop(2);
  else if (folder.endsWith(QLatin1String("/%%1")))
    folder.chop(4);
  const Ptr<Obj::Directory> dir = stash()->createDirectory(folder);
  const QModelIndex at = index(Ptr<Obj::Object>(dir), 0);
  // A folder that is not in the tree yet has no valid index and gives an empty result.
  if (!at.isValid()) return {};
  for (int r = 0; r < rowCount(at); ++r) {
    const QModelIndex child = index(r, 0, at);
    // The "Updating..." row of a folder being listed is a text row too.
    if (isFilesCheckbox(child)) return {child};
  }
  return {};
}

QString SandboxDirectoryModel::getPath(Obj::Object* object) {
  if (!object) return QString();
  if (object->objectType() == Obj::DIRECTORY) {
    auto* dir = static_cast<Obj::Directory*>(object);
    return Core::Path::ForceTrailingVostrellDelimiter(dir->path()) + QStringLiteral("...");
  }
  if (object->objectType() == Obj::TEXT) return object->property(kParentDirPath).toString() + QStringLiteral("/*");
  return QString();
}

QString SandboxDirectoryModel::ExcludeFileItemText(const QString& folderName) {
  return tr("Files in folder \"%1\"").arg(folderName);
}

QStringList SandboxDirectoryModel::MappedFiles(Obj::Object* filesRow) {
  return filesRow ? filesRow->property(kMappedFiles).toStringList() : QStringList();
}

QStringList SandboxDirectoryModel::LeftOutFiles(Obj::Object* filesRow) {
  return filesRow ? filesRow->property(kLeftOutFiles).toStringList() : QStringList();
}

void SandboxDirectoryModel::initMapProperty(Obj::Object* object) {
  const QString path = getPath(object);
  bool mapped = false;
  const QVariant listed = object->property(kFolderFiles);
  if (object->objectType() == Obj::TEXT && listed.isValid()) {
    // A files row stands for the files its folder holds: none, and there is
    // nothing to check; some taken in, some excluded, and it stands for
    // those the mapping takes in.
    QStringList taken, leftOut;
    QString translated;
    for (const QString& file : listed.toStringList())
      (mapping && mapping->translate(file, translated, MapDirLeftToRight) ? taken : leftOut) << file;
    // With a.txt taken in and b.txt left out, the lists are kept as [a.txt] and [b.txt] and the
    // row counts as mapped. With both taken in, the lists are emptied and it still counts as
    // mapped; with none it does not.
    const bool some = !taken.isEmpty() && !leftOut.isEmpty();
    object->setProperty(kMappedFiles, some ? taken : QStringList());
    object->setProperty(kLeftOutFiles, some ? leftOut : QStringList());
    object->setProperty(MapCacheProperty, !taken.isEmpty());
    return;
  }
  // Zero means the mapping does not touch the path at all, so the object is unmapped and nothing
  // below it needs listing; a missing mapping is treated alike.
  if (mapping && mapping->checkMappingDir(path) != 0) {
    QString translated;
    // A folder's "..." is also a name that "*" matches, so "//depot/a/*" would
    // take in all of //depot/a: a folder counts only when a path a level
    // deeper maps too ("..." is no depot name, so no exclusion meets it).
    // An exclusion below a folder leaves it partly mapped, so its rows are
    // classified one by one.
    const bool folder = object->objectType() == Obj::DIRECTORY;
    const Op::Context* c = workspace ? workspace->context() : nullptr;
    const bool unicode = c && c->serverProtocol().isUnicode();
    // A path that passes all three tests is mapped as a whole. One that is met but fails a test is
    // stored as unmapped and signalled, so that the view expands it and the mapped parts below it
    // get classified.
    if (mapping->translate(path, translated, MapDirLeftToRight) &&
        (!folder || mapping->translate(path + QStringLiteral("/..."), translated, MapDirLeftToRight)) &&
        !ExclusionMeets(*mapping, path, folder, unicode))
      mapped = true;
    else
      emit currentReplicationMapParentObject(object);
  }
  object->setProperty(MapCacheProperty, mapped);
}

void SandboxDirectoryModel::handleEntriesReady() {
  const Obj::EntryTree entries = listAgent()->entriesToAdd();
  QStringList folders = entries.keys();
  // Puts a folder ahead of those below it, as //depot/a sorts before //depot/a/b.
  std::sort(folders.begin(), folders.end());
  QHash<QString, QStringList> filesOf;
  for (const QString& folder : folders)
    if (const Obj::ChildTable* children = entries.value(folder))
      for (const Ptr<Obj::FileSpec>& child : *children) {
        if (!child) continue;
        // Files are not classified one by one; their paths are gathered for the files row of their
        // folder.
        if (child->objectType() == Obj::FILE)
          filesOf[folder] << child->path();
        else
          initMapProperty(child.get());
      }
  // Inserts the listed rows, which makes the view read MapCacheProperty, so the folders had to be
  // classified above. The files rows follow below because they need their folder's item in the
  // tree.
  Obj::DirectoryTreeModel::handleEntriesReady();

  Obj::Stash* s = stash();
  for (const QString& folder : folders) {
    const Ptr<Obj::Directory> dir = s->createDirectory(folder);
    if (!dir) continue;
    Obj::ObjectTreeItem* item = findItem(dir.get());
    if (!item || dir->isRootDir()) continue;
    bool hasFilesRow = false;
    for (Obj::ObjectTreeItem* child : item->children)
      if (child && child->objectType() == Obj::TEXT && child->rawObject() &&
          child->rawObject()->property(kCheckableText).toBool()) {
        // A new listing of the folder brings its files afresh.
        child->rawObject()->setProperty(kFolderFiles, filesOf.value(folder));
        // Reads the file list just stored, so it has to come after it.
        initMapProperty(child->rawObject());
        hasFilesRow = true;
      }
    // One files row per folder: an existing one was refreshed above and no second may be added.
    if (hasFilesRow) continue;
    // The row goes after the existing children: with 3 of them, the new one is row 3.
    const int n = item->children.size();
    beginInsertRows(index(item, 0), n, n);
    Ptr<Obj::Text> text(new Obj::Text(s));
    text->setProperty(kCheckableText, true);
    text->setProperty(kParentDirPath, dir->path());
    // The key depends on the folder's path alone, so a row made again for the same folder finds
    // the check saved for it in removedFilesChecks.
    text->setHashKey(dir->path() + QLatin1String(kFilesRowKeySuffix));
    text->setText(ExcludeFileItemText(dir->name()));
    text->setProperty(kFolderFiles, filesOf.value(folder));
    createItem(Ptr<Obj::Object>(text), item, Obj::TreeObjectModel::ReuseExisting);
    // Must come before endInsertRows, which announces the row: the view decides there whether to
    // check it.
    initMapProperty(text.get());
    endInsertRows();
  }
}

SandboxDirectoryView::SandboxDirectoryView(const std::shared_ptr<Shell::Workspace>& workspace, bool editable,
                                           const QStringList& mappingLines, QWidget* parent)
    : Gui::DirectoryTreeView(parent), workspace(workspace), editable(editable), mappingLines(mappingLines) {}

SandboxDirectoryModel* SandboxDirectoryView::sandboxModel() const {
  return qobject_cast<SandboxDirectoryModel*>(directoryModel());
}

// Ignores both arguments. The connections and the proxy are set up in a fixed order, so keep it
// when adding to this.
Obj::DirectoryTreeModel* SandboxDirectoryView::createModel(bool, bool) {
  Op::Context* c = workspace->context();
  auto mapping = std::make_shared<Op::Map>(c && c->serverProtocol().isUnicode());
  mapping->insert(mappingLines);
  auto* model = new SandboxDirectoryModel(workspace, editable, mapping, this);
  Obj::Stash* s = workspace->stash();
  model->setRootItem(new Gui::DirectoryTreeItem(s));
  model->setPropertyType(Obj::DIRECTORY);
  // A new listing of a folder replaces its files row, and the proxy drops
  // the check of a row it loses: keep it for the row's return. Connected
  // before the proxy, so that the check is still there.
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this, model](const QModelIndex& parent, int start, int end) {
            Gui::DefaultProxyModel* proxy = proxyModel();
            // Rows can be removed before setModel has put a proxy in place; there are no checks to
            // save then.
            if (!proxy) return;
            for (int r = start; r <= end; ++r) {
              Obj::Object* o = objectAt(model->index(r, 0, parent));
              if (o && o->objectType() == Obj::TEXT && o->property(kCheckableText).toBool())
                removedFilesChecks.insert(o->hashKey(), proxy->checkValue(Ptr<Obj::Object>(o), 0));
            }
          });
  setModel(createProxy(model, kSortRole));
  if (Gui::DefaultProxyModel* proxy = proxyModel()) {
    // Hides the single files, since their folder's files row stands for them.
    proxy->setObjectFilter(Obj::FILE);
    proxy->enableFilter(Gui::DefaultProxyModel::HideObjectType);
    // Checking the last new child beside replicated ones must not check
    // their parent, whose path would repeat what is replicated.
    proxy->noParentAutoCheck = true;
  }
  model->setAnchor(Core::Path::DepotRootPath());
  // These two connections drive the expansion: the first gathers partly mapped folders, the second
  // opens them when the update is done.
  connect(model, &SandboxDirectoryModel::currentReplicationMapParentObject, this,
          &SandboxDirectoryView::currentReplicationMapParentObject);
  connect(model, &Obj::DirectoryTreeModel::updateDone, this, &SandboxDirectoryView::updateDone);
  return model;
}

void SandboxDirectoryView::rowsInserted(const QModelIndex& parent, int start, int end) {
  Gui::DirectoryTreeView::rowsInserted(parent, start, end);
  const QAbstractItemModel* m = model();
  if (!m) return;
  // The view's indexes belong to the proxy when there is one, so they are mapped back before
  // objectAt reads them.
  auto* proxy = qobject_cast<const QAbstractProxyModel*>(m);
  const auto objectOf = [&](const QModelIndex& i) -> Obj::Object* {
    return objectAt(proxy ? proxy->mapToSource(i) : i);
  };
  if (parent.isValid()) {
    Obj::Object* p = objectOf(parent);
    // The parent is replicated but the user has unchecked it: its new children must stay
    // unchecked, or expanding the folder would bring back what was cleared.
    if (p && p->property(SandboxDirectoryModel::MapCacheProperty).toBool() &&
        m->data(parent, Qt::CheckStateRole).toInt() == Qt::Unchecked)
      return;
  }
  for (int r = start; r <= end; ++r) {
    Obj::Object* o = objectOf(m->index(r, 0, parent));
    if (!o) continue;
    // A saved check wins over the mapping, so a row the user unchecked stays unchecked after a new
    // listing even if it is mapped. take removes the entry, so it is applied once.
    if (o->objectType() == Obj::TEXT && removedFilesChecks.contains(o->hashKey())) {
      const Qt::CheckState kept = removedFilesChecks.take(o->hashKey());
      if (kept != Qt::Unchecked) setCheckState(Ptr<Obj::Object>(o), kept, 0);
      continue;
    }
    if (o->property(SandboxDirectoryModel::MapCacheProperty).toBool())
      setCheckState(Ptr<Obj::Object>(o), Qt::Checked, 0);
  }
}

void SandboxDirectoryView::currentReplicationMapParentObject(Obj::Object* pObj) {
  if (!pObj || pObj->objectType() != Obj::DIRECTORY) return;
  // Keeps the path and not the object, so nothing here depends on how long the object lives.
  pendingFolders << Core::Path::ForceTrailingVostrellDelimiter(static_cast<Obj::Directory*>(pObj)->path());
}

void SandboxDirectoryView::updateDone() {
  // With the mapping //depot/a/b/..., listing the depots makes //depot/ pending, expanding it
  // makes //depot/a/ pending, and expanding that finds b mapped as a whole. The next update ends
  // with nothing pending and the signal goes out. Later updates with nothing pending emit it
  // again, so receivers must bear repeats.
  if (pendingFolders.isEmpty()) {
    emit allNecessaryDirectoriesUpdated();
    return;
  }
  // Copied and cleared first, because expanding a folder can bring listings that append to
  // pendingFolders; those belong to the next round and must not change the list being walked.
  const QStringList pending = pendingFolders;
  pendingFolders.clear();
  for (const QString& path : pending) ensureDir(path, Gui::eh_ForceExpand);
}
