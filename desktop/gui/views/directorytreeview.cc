/*
 * Drives a folder tree over either the depot or the local workspace. The three-argument init
 * builds the model and proxy, then an anchor names the folder the tree starts from, and expanding
 * a row has the model refresh it. A selection that can't be made yet is parked in mDelayedFileSpec
 * or mDelayedObjects and tried again when the model reports an update done. Depot paths may first
 * pass through a validation agent, whose slots carry on with the anchoring or selecting. Saved
 * state is the anchor, the open folders and one selected folder, all kept as paths.
 */
#include "desktop/gui/views/directorytreeview.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <mutex>
#include <vector>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/agents/lightdirectorymodel.h"
#include "desktop/agents/pathvalidateagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/streamutil.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/views/directorytreeitems.h"
#include "desktop/obj/clock.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"
#include "desktop/op/qxpath.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/doubleclicktranslator.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

const char kCategory[] = "Gui.DirectoryTreeView";
DebugLog::Category* const sLog = DebugLog::GetCategory(kCategory);

// Stands in the settings for the path of the client root, so a saved tree still opens at the root
// after the root has moved. Changing the text would orphan settings already written with it.
const QString kClientRoot = QStringLiteral("<client root>");
const char* const DISALLOW_TREE_EXPANSION = "ApplicationSettings.xml:Connection/DisallowTreeExpansion";
// The depot and the folder tree's sort role: the row's label.
const int kLabelRole = Obj::SortValueRole;
const int kTableSize = 1001;

// The line is composed in a callback, so nothing is formatted for a level the category doesn't
// pass. The callbacks capture locals by reference, which works because they run before Log
// returns. The flush pushes buffered text into the string before it is written out.
template <class Compose>
void Log(int level, const Compose& compose) {
  if (!sLog->passes(level)) return;
  QString line;
  QTextStream s(&line);
  compose(s);
  s.flush();
  DebugLog::Write(level, kCategory, line);
}

// "<v> <name>" for each named value of 0 to 1000, built once.
class NameTable {
 public:
  explicit NameTable(std::initializer_list<const char*> names) : names(names) {}
  // Names are matched to values by position, so each list must follow the order of its enum. In
  // the ExpandHow table 1 gives "1 eh_ForceExpand", while 7 or a negative value falls through to
  // "7 (unknown)" and the like. The call_once lets threads share a table without filling it twice.
  QString lookup(int value) {
    std::call_once(built, [this] {
      table.resize(kTableSize);
      int v = 0;
      for (const char* name : names) {
        if (v < kTableSize) table[v] = QString::number(v) + QLatin1Char(' ') + QLatin1String(name);
        ++v;
      }
    });
    if (value >= 0 && value < table.size() && !table[value].isEmpty()) return table[value];
    return QString::number(value) + QStringLiteral(" (unknown)");
  }

 private:
  std::vector<const char*> names;
  std::once_flag built;
  QVector<QString> table;
};

NameTable& ExpandHowNames() {
  static NameTable t{"eh_ForceCollapse", "eh_ForceExpand", "eh_LeaveUnchanged"};
  return t;
}
NameTable& DepotViewInitNames() {
  static NameTable t{"SetModelOnly", "SetUpView"};
  return t;
}
NameTable& ShowHiddenTypeNames() {
  static NameTable t{"ShowHidden", "HideHidden"};
  return t;
}

// Replaces a path only when it is the client root itself; folders below the root and depot paths
// are stored as they are.
QString EncodeSettingPath(Obj::Stash* stash, const QString& path) {
  if (path.isEmpty()) return path;
  if (stash && Core::Path::IsLocalPath(path) && stash->isRootPath(path)) return kClientRoot;
  return path;
}

// Reverses EncodeSettingPath and also accepts paths relative to the client root. An empty result
// means the path can't be used now, and convert() then drops it from the opened list.
QString DecodeSettingPath(Obj::Stash* stash, const QString& path) {
  if (path.isEmpty()) return path;
  if (path == kClientRoot) return stash ? stash->rootDirectoryPath() : QString();
  if (Core::Path::IsDepotPath(path)) return path;
  if (Core::Path::IsLocalAbsolutePath(path)) {
    if (Platform::ID() == Platform::WindowsID) return Platform::ConvertDriveLetter(path);
    return path;
  }
  // With the root /home/w, a stored "src" becomes /home/w/src, and is given up as empty if that
  // folder doesn't exist on disk.
  const QString root = stash ? stash->rootDirectoryPath() : QString();
  if (root.isEmpty()) return QString();
  const QString joined = QDir::cleanPath(root + Platform::Separator() + path);
  if (!QDir(joined).exists()) return QString();
  return QDir::toNativeSeparators(joined);
}

// An invalid index yields an empty variant and so a null item, which is why callers test the
// pointer and not the index.
Obj::ObjectTreeItem* ItemOf(const QModelIndex& index) {
  return index.data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>();
}

Ptr<Obj::Object> ObjectOf(const QModelIndex& index) {
  Obj::ObjectTreeItem* item = ItemOf(index);
  return item ? item->object() : Ptr<Obj::Object>();
}

// Gives null both for a null object and for one that isn't a file spec. Folders pass the cast too,
// so callers that care check objectType() as well.
Ptr<Obj::FileSpec> AsFileSpec(const Ptr<Obj::Object>& object) {
  return Ptr<Obj::FileSpec>(qobject_cast<Obj::FileSpec*>(object.get()));
}

}  // namespace

QString ExpandHowToString(ExpandHow how) { return ExpandHowNames().lookup(how); }

QTextStream& operator<<(QTextStream& stream, ExpandHow how) { return stream << ExpandHowToString(how); }

QString DepotViewInitToString(DirectoryTreeView::DepotViewInit init) { return DepotViewInitNames().lookup(init); }

QString ShowHiddenTypeToString(DirectoryTreeView::ShowHiddenType type) { return ShowHiddenTypeNames().lookup(type); }

// ---- Set-up

DirectoryTreeView::DirectoryTreeView(QWidget* parent) : DefaultTreeView(parent) {}

DirectoryTreeView::~DirectoryTreeView() {
  mDelayedFileSpec.reset();
  mDelayedObjects.clear();
}

// Does nothing here, because this view also needs to know its side and whether it shows files. The
// three-argument init does the set-up and calls the base class version by its qualified name.
void DirectoryTreeView::init(Workspace*) {}

// The order matters: the base init runs before createModel because the model is built on stash(),
// and the model must exist before its updateDone can be connected. Mouse tracking makes the view
// emit entered() on hovering, which mouseOver relies on.
Obj::DirectoryTreeModel* DirectoryTreeView::init(Workspace* workspace, bool isDepot, bool dirsOnly) {
  setShowTooltipsOutsideIconRect(false);
  mIsDepot = isDepot;
  DefaultTreeView::init(workspace);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setRootIsDecorated(true);
  setContentsMargins(0, 0, 0, 5);
  mModel = createModel(isDepot, dirsOnly);
  setAttribute(Qt::WA_MouseTracking);
  connect(this, &QTreeView::expanded, this, &DirectoryTreeView::itemExpanded);
  connect(this, &QTreeView::collapsed, this, &DirectoryTreeView::itemCollapsed);
  connect(this, &QAbstractItemView::entered, this, &DirectoryTreeView::mouseOver);
  if (mModel) connect(mModel, &Obj::DirectoryTreeModel::updateDone, this, &DirectoryTreeView::handleUpdateDone);
  if (isDepot && stash()) connect(stash(), &Obj::Stash::formDeleted, this, &DirectoryTreeView::formDeleted);
  verticalScrollBar()->setObjectName(isDepot ? QStringLiteral("depotTree_vScrollBar")
                                             : QStringLiteral("workspaceTree_vScrollBar"));
  horizontalScrollBar()->setObjectName(isDepot ? QStringLiteral("depotTree_hScrollBar")
                                               : QStringLiteral("workspaceTree_hScrollBar"));
  // Covers a model that already has an anchor when it comes back from createModel.
  if (mModel && !mModel->anchor().isEmpty()) ensureDir(mModel->anchor(), eh_ForceExpand);
  return mModel;
}

// Builds the model with this view as its parent, gives it a row class per object type, and
// installs it behind the sorting proxy. The proxy can be configured only after setModel, since
// proxyModel() reads what is installed.
Obj::DirectoryTreeModel* DirectoryTreeView::createModel(bool isDepot, bool dirsOnly) {
  Obj::Stash* s = stash();
  auto* model = new Obj::LightDirectoryModel(s, dirsOnly ? Obj::ShowDirs : Obj::ShowDirsAndFiles, this);
  model->registerObjectHandler(Obj::DIRECTORY, new DirectoryTreeItem(s));
  model->registerObjectHandler(Obj::FILE, new FileDirectoryItem(s));
  model->registerObjectHandler(Obj::TEXT, new Text(s));
  if (isDepot) {
    model->setListType(Core::DepotPathSyntax);
    model->setObjectName(QStringLiteral("depot"));
  } else {
    model->setListType(Core::LocalPathSyntax);
    model->setObjectName(QStringLiteral("workspace"));
  }
  model->setPropertyType(Obj::FILE);
  // The added column takes position 0 and pushes the property columns one to the right. Column 0
  // is the one shown, and column 1, hidden below, is the one first sorted on.
  model->prependUserColumn(QStringLiteral("User_1"), QString());
  setModel(createProxy(model, kLabelRole));
  if (DefaultProxyModel* proxy = proxyModel()) {
    // Names files as the type that HideObjectType acts on; setShowsFiles later flips that filter
    // and depends on this line.
    proxy->setObjectFilter(Obj::FILE);
    if (dirsOnly) proxy->enableFilter(DefaultProxyModel::HideObjectType);
    proxy->setObjectName(QStringLiteral("proxy_") + model->objectName());
    proxy->sort(1, Qt::AscendingOrder);
  }
  setHeaderData(0, QString(), Qt::DisplayRole);
  const int n = model->columnCount();
  for (int c = 1; c < n; ++c) setColumnHidden(c, true);
  return model;
}

// Supplies the proxy that keeps folders in ascending order, in place of the base class's plain
// one.
DefaultProxyModel* DirectoryTreeView::internalCreateProxyModel(QAbstractItemModel*) {
  return new DirectoryProxyModel(this);
}

// Empties the model but keeps mAnchor, so rebuildTree can list the same folder again. setAnchor
// notices the clearing and doesn't skip an unchanged path.
void DirectoryTreeView::clear() {
  if (mModel) mModel->clear();
}

bool DirectoryTreeView::hasChildren() const { return model() && model()->rowCount() > 0; }

// Lets canSkipRRefresh tell a folder whose contents were never read from one that has real rows.
bool DirectoryTreeView::isParentOfText(const QModelIndex& index) const {
  if (!mModel || !model()) return false;
  // The placeholder of a folder being listed is its only child row.
  if (model()->rowCount(index) != 1) return false;
  const Obj::ObjectTreeItem* child = ItemOf(model()->index(0, 0, index));
  return child && child->objectType() == Obj::TEXT;
}

// An empty path counts as correct for both kinds of tree.
bool DirectoryTreeView::isCorrectPathSyntax(const QString& path) const {
  if (path.isEmpty()) return true;
  return mIsDepot ? Core::Path::IsDepotPath(path) : Core::Path::IsLocalPath(path);
}

bool DirectoryTreeView::includeDeletedFiles() const { return mModel && mModel->showsDeletedFiles() == Obj::ShowDeleted; }

// False without a model, so a paste isn't limited to the client by default.
bool DirectoryTreeView::restrictToClient() const { return mModel && !mModel->showsUnmapped(); }

void DirectoryTreeView::hideDepotType(Obj::DepotType type) {
  if (mModel) mModel->hideDepotType(type);
}

QString DirectoryTreeView::clientName() const { return stash() ? stash()->configuration().client() : QString(); }

WorkspaceViewOptions* DirectoryTreeView::options() const {
  return workspace() ? workspace()->workspaceViewOptions() : nullptr;
}

// ---- Anchor

QString DirectoryTreeView::calcAnchor(const QString& candidate) const {
  // A run from the command line ignores the candidate and starts at the default. For the workspace
  // tree that is the client root, or the computer's root when the client has none.
  if (!candidate.isEmpty() && !Platform::RunningFromCommandLine()) return candidate;
  if (mIsDepot) return Core::Path::DepotRootPath();
  const QString root = stash() ? stash()->rootDirectoryPath() : QString();
  return root.isEmpty() ? Core::Path::LocalRootPath() : root;
}

void DirectoryTreeView::setAnchor(const QString& path) {
  if (path.isEmpty()) return;
  // The same anchor is set again only if the model was cleared in between, which avoids relisting
  // an unchanged tree.
  if (path == mAnchor && mModel && !mModel->clearedSinceSetAnchor()) return;
  // When validation is needed, mAnchor stays at its old value until anchorValidated finds the
  // folder, so callers can't assume the new anchor is in force on return.
  if (needsPathValidate(path)) {
    startPathValidate(path, SLOT(anchorValidated(bool, Obj::Agent)));
    return;
  }
  anchorList(path);
}

// Sets the anchor without any check. mAnchor has to change first because both root index helpers
// compare against it.
void DirectoryTreeView::anchorList(const QString& path) {
  mAnchor = path;
  if (mModel) mModel->setAnchor(path);
  setRootIndexIfAnchoredToDepotRoot();
  setRootIndexIfAnchoredToComputerRoot();
  if (model()) expand(model()->index(0, 0));
}

// Makes the first row the view's root, so its children appear at the top level and the depot root
// itself isn't drawn. It applies to a depot tree anchored at the depot root; any other anchor
// leaves the root index alone.
void DirectoryTreeView::setRootIndexIfAnchoredToDepotRoot() {
  if (!mIsDepot || mAnchor != Core::Path::DepotRootPath() || !model()) return;
  setRootIndex(model()->index(0, 0));
}

void DirectoryTreeView::setRootIndexIfAnchoredToComputerRoot() {
  if (mIsDepot || mAnchor != Core::Path::LocalRootPath() || !model()) return;
  setRootIndex(model()->index(0, 0));
}

bool DirectoryTreeView::isAnchoredToRoot() const {
  return mAnchor == (mIsDepot ? Core::Path::DepotRootPath() : Core::Path::LocalRootPath());
}

// Goes straight to anchorList, so the current anchor isn't validated again and the unchanged-path
// test in setAnchor doesn't stop it.
void DirectoryTreeView::rebuildTree() {
  Log(1, [&](QTextStream& s) {
    s << "Gui::DirectoryTreeView::rebuildTree() this=" << StreamUtil::HexAddr(this) << ' ' << objectName();
  });
  if (!mAnchor.isEmpty()) anchorList(mAnchor);
}

// ---- Refresh

void DirectoryTreeView::refreshTree() {
  // Walks down from the first row and rereads the folders that canSkipRRefresh doesn't rule out.
  // The tree keeps its anchor and its expansion, unlike rebuildTree, which anchors anew.
  Log(1, [&](QTextStream& s) {
    s << "Gui::DirectoryTreeView::refreshTree() this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " view.anchor()=" << mAnchor << " model.anchor()=" << (mModel ? mModel->anchor() : QString());
  });
  if (sLog->passes(1)) dumpViewHierarchy();
  if (model()) refreshItemsStartingAt(model()->index(0, 0));
}

void DirectoryTreeView::refreshItemsStartingAt(const QModelIndex& index) {
  Log(4, [&](QTextStream& s) {
    s << "Gui::DirectoryTreeView::refreshItemsStartingAt()" << " this=" << StreamUtil::HexAddr(this) << ' '
      << objectName() << " in-index=" << index;
  });
  DebugLog::Indent indent;
  if (!index.isValid()) {
    Log(4, [](QTextStream& s) { s << "NOP: !index.isValid()"; });
    return;
  }
  if (canSkipRRefresh(index)) return;
  // A placeholder row has nothing to read.
  const Obj::ObjectTreeItem* item = ItemOf(index);
  if (item && item->objectType() == Obj::TEXT) return;
  // The folder is refreshed before its rows are counted, so the walk goes over the rows as they
  // stand after the refresh call.
  refreshItem(index);
  const QAbstractItemModel* m = index.model();
  const int n = m->rowCount(index);
  for (int r = 0; r < n; ++r) refreshItemsStartingAt(m->index(r, 0, index));
}

// A collapsed folder with real rows is passed over together with its whole subtree, which keeps a
// refresh from rereading everything ever opened. Being selected, being the invisible root, or
// having no rows at all forces the read.
bool DirectoryTreeView::canSkipRRefresh(const QModelIndex& index) const {
  // A folder never listed holds only its placeholder row: it is read.
  const bool skip = !isExpanded(index) && index.model()->rowCount(index) > 0 && !isParentOfText(index) &&
                    !isInvisibleRoot(index) && !(selectionModel() && selectionModel()->isSelected(index));
  if (skip) Log(4, [](QTextStream& s) { s << "DirectoryTreeView::canSkipRRefresh()=true. Skipping."; });
  return skip;
}

// Takes an index of the view and maps it, since the model knows nothing of the proxy's rows.
void DirectoryTreeView::refreshItem(const QModelIndex& index) {
  const QModelIndex source = mapToSource(index);
  Log(4, [&](QTextStream& s) {
    s << "Gui::DirectoryTreeView::refreshItem()" << " this=" << StreamUtil::HexAddr(this) << ' ' << objectName()
      << " inp-index=" << index << " src-index=" << source;
  });
  if (mModel) mModel->refreshItem(source);
}

// Handles just the refresh command and passes the others on. An expanded row is refreshed with its
// subtree, a collapsed folder by itself, and another object is validated directly against the
// stash. The command counts as handled even when no row is selected.
bool DirectoryTreeView::handleCommand(const StringID& command, const QVariant& data) {
  if (command != CMD_REFRESH_ITEM) return DefaultTreeView::handleCommand(command, data);
  const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(0) : QModelIndexList();
  for (const QModelIndex& row : rows) {
    if (isExpanded(row)) {
      refreshItemsStartingAt(row);
      continue;
    }
    const Ptr<Obj::Object> object = ObjectOf(row);
    if (object && object->objectType() == Obj::DIRECTORY)
      refreshItem(row);
    else if (object)
      object->validate(stash(), 0, true);
  }
  return true;
}

// Runs after a model update. An emptied model is anchored again, and a parked selection is retried
// after 20 ms, from the event loop, instead of from inside the model's signal.
void DirectoryTreeView::handleUpdateDone() {
  if (mModel && mModel->emptyModel()) rebuildTree();
  if (hasDelayedSelection()) QTimer::singleShot(20, this, &DirectoryTreeView::selectDelayedSelection);
  applyColumnRule();
}

// Acts when a single column is left visible, for example 5 sections with 4 hidden. The minimum
// then follows the width the contents ask for, so the header can't squeeze the column below it.
// The hint depends on the rows, hence the calls after updates and on resizing.
void DirectoryTreeView::applyColumnRule() {
  QHeaderView* h = header();
  if (h->count() == h->hiddenSectionCount() + 1) h->setMinimumSectionSize(sizeHintForColumn(0));
}

void DirectoryTreeView::resizeEvent(QResizeEvent* event) {
  applyColumnRule();
  DefaultTreeView::resizeEvent(event);
}

// Forms other than streams are ignored. For a stream, the model is told that its directory
// changed, so the row can follow the deletion.
void DirectoryTreeView::formDeleted(Obj::Form* form) {
  auto* stream = qobject_cast<Obj::Stream*>(form);
  if (!stream || !mModel) return;
  if (const Ptr<Obj::Directory> dir = stream->streamDirectory()) mModel->objectUpdated(dir.get());
}

// Sorts again when the window becomes the active one; losing activation also sends this event but
// fails the isActiveWindow test.
bool DirectoryTreeView::event(QEvent* event) {
  if (isActiveWindow() && event->type() == QEvent::ActivationChange) sortTree();
  return DefaultTreeView::event(event);
}

// ---- Opening folders

bool DirectoryTreeView::ensureDir(const QString& path, ExpandHow how) {
  Log(2, [&](QTextStream& s) {
    s << "DirectoryTreeView::ensureDir()  this=" << StreamUtil::HexAddr(this) << " expand=" << how << ' ' << path;
  });
  DebugLog::Indent indent;
  // Refuses a path outside the anchor. An anchor of zero or one character skips the test, so
  // folders can be created before an anchor is set.
  if (mAnchor.size() > 1 && !Core::Path::UnderPath(path, mAnchor)) return false;
  const QModelIndex index = createDirectoryIndex(path);
  ensureOpen(index, how);
  return index.isValid();
}

// Has the model find or add the folder's row, then maps it to the proxy when there is one. The
// result is invalid without a stash or model, or if the proxy filters the row out.
QModelIndex DirectoryTreeView::createDirectoryIndex(const QString& path) {
  if (!stash() || !mModel) return QModelIndex();
  const QModelIndex source = mModel->ensureDir(stash()->createDirectory(path));
  if (proxyModel()) return proxyModel()->mapFromSource(source);
  return source;
}

// Applies the requested state to the folder itself and then climbs to the top, expanding each
// ancestor whatever was asked. Collapsing //depot/a/b therefore still leaves //depot/a open, so
// the collapsed row can be seen.
void DirectoryTreeView::ensureOpen(const QModelIndex& index, ExpandHow how) {
  Log(2, [&](QTextStream& s) {
    s << "DirectoryTreeView::ensureOpen() this=" << StreamUtil::HexAddr(this) << " expand=" << how
      << " index.isValid()=" << int(index.isValid()) << ' ' << index;
  });
  DebugLog::Indent indent;
  if (!index.isValid()) return;
  if (how == eh_ForceCollapse)
    collapse(index);
  else if (how == eh_ForceExpand)
    expand(index);
  ensureOpen(index.parent(), eh_ForceExpand);
}

// ---- Filters and options

void DirectoryTreeView::setShowsFiles(bool show) {
  // Works through the object filter that createModel set to files; folders stay in either case.
  if (DefaultProxyModel* proxy = proxyModel()) proxy->setFilter(DefaultProxyModel::HideObjectType, !show);
}

void DirectoryTreeView::setLocalFilter(Obj::ShowLocalOnly local, ShowHiddenType hidden) {
  DefaultProxyModel* proxy = proxyModel();
  if (!proxy) return;
  // The two local-file filters exclude each other, so turning one on turns the other off. With
  // both on, no file could pass.
  if (local == Obj::HideLocalFiles) {
    proxy->enableFilter(DefaultProxyModel::HideFilesNotInDepot);
    proxy->disableFilter(DefaultProxyModel::ShowOnlyFilesNotInDepot);
  } else if (local == Obj::ShowOnlyLocalFiles) {
    proxy->enableFilter(DefaultProxyModel::ShowOnlyFilesNotInDepot);
    proxy->disableFilter(DefaultProxyModel::HideFilesNotInDepot);
  } else {
    proxy->disableFilter(DefaultProxyModel::HideFilesNotInDepot | DefaultProxyModel::ShowOnlyFilesNotInDepot);
  }
  proxy->setFilter(DefaultProxyModel::HideHiddenFiles, hidden == HideHidden);
}

// The model must know the new rule before the refresh, or the folders would be reread under the
// old one.
void DirectoryTreeView::setShowsDeletedFiles(Obj::ShowDeletedFiles show) {
  if (mModel) mModel->setShowsDeletedFiles(show);
  refreshTree();
}

// Filtering by client takes effect only with a valid client; otherwise all folders are shown even
// if the option asks for the filter. SetModelOnly stops once the model is configured, while
// SetUpView also anchors at the depot root or, if already there, refreshes.
void DirectoryTreeView::setDepotViewOption(DepotViewOption option, DepotViewInit init) {
  if (!mModel) return;
  const bool filtered = option == DepotViewOption_FilteredByClient && stash() && stash()->isClientValid();
  mModel->setShowsUnmapped(filtered ? Obj::ShowMappedOnly : Obj::ShowAllDirs);
  mModel->setListType(Core::DepotPathSyntax);
  if (init == SetModelOnly) return;
  if (mAnchor != Core::Path::DepotRootPath())
    setAnchor(Core::Path::DepotRootPath());
  else
    refreshTree();
}

void DirectoryTreeView::setWorkspaceFiles() {
  if (WorkspaceViewOptions* o = options()) setShowsFiles(o->showAllFiles());
}

void DirectoryTreeView::setWorkspaceShowsUnmapped() {
  if (WorkspaceViewOptions* o = options()) setDepotViewOption(o->depotViewOption(), SetUpView);
}

void DirectoryTreeView::setWorkspaceShowsDeletedFiles() {
  if (WorkspaceViewOptions* o = options())
    setShowsDeletedFiles(o->showDeletedFiles() ? Obj::ShowDeleted : Obj::HideDeletedFiles);
}

void DirectoryTreeView::setWorkspaceLocalFileType() {
  if (WorkspaceViewOptions* o = options())
    setLocalFilter(o->showLocalState(), o->showHiddenFiles() ? ShowHidden : HideHidden);
}

// Without workspace options the current order is left as it is. The chosen property is turned into
// a column by the model, because the added first column shifts the positions.
void DirectoryTreeView::sortTree() {
  WorkspaceViewOptions* o = options();
  if (!o || !model() || !mModel) return;
  model()->sort(mModel->propertyIndex(o->sortOption()), o->sortOrder());
}

void DirectoryTreeView::sortOrderChanged() { sortTree(); }

void DirectoryTreeView::mouseOver(const QModelIndex& index) {
  if (const Ptr<Obj::FileSpec> spec = AsFileSpec(ObjectOf(index))) emit statusBarMessage(spec->path());
}

// ---- Double clicks

void DirectoryTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Acts on the current row, not on the position of the click. The first press of the double click
  // has normally made that row current. The item is read from column 0 of the row.
  const QModelIndex current = currentIndex();
  if (!current.isValid() || !current.model()) {
    QTreeView::mouseDoubleClickEvent(event);
    return;
  }
  Obj::ObjectTreeItem* item = ItemOf(current.sibling(current.row(), 0));
  const Ptr<Obj::Object> object = item ? item->object() : Ptr<Obj::Object>();
  if (!object) {
    QTreeView::mouseDoubleClickEvent(event);
    return;
  }
  const bool folder = object->objectType() == Obj::DIRECTORY;
  const char* setting = mIsDepot ? (folder ? DOUBLECLICK_DEPOT_DIRECTORY : DOUBLECLICK_DEPOT_FILE)
                                 : (folder ? DOUBLECLICK_WORKSPACE_DIRECTORY : DOUBLECLICK_WORKSPACE_FILE);
  // There are four settings, one for each pairing of depot or workspace with folder or file.
  // "Open", the fallback, isn't in the table below and so ends in the tree's own behaviour.
  const QString behaviour = Prefs::Value<QString>(Prefs::FQ(setting), QStringLiteral("Open"));
  static const struct {
    const char* word;
    const StringID* command;
  } kWords[] = {{"CheckOutOpen", &CMD_EDIT_OPEN},
                {"CheckOut", &CMD_EDIT},
                {"CheckOutFolder", &CMD_EDIT},
                {"GetLatest", &CMD_SYNC_HEAD},
                {"DiffLatest", &CMD_DIFF_AGAINST_HEAD},
                {"DiffHave", &CMD_DIFF_AGAINST_FILE},
                {"ShowFileHistory", &CMD_REVISION_HISTORY},
                {"ShowFolderHistory", &CMD_REVISION_HISTORY}};
  // The settings' commands are tried before ignoresDoubleClick(), so a view told to ignore double
  // clicks still runs them and loses only the plain one.
  for (const auto& w : kWords) {
    if (behaviour != QLatin1String(w.word)) continue;
    CommandHandler::Handle(Command(*w.command, QVector<Ptr<Obj::Object>>{object}, 0), workspace(), QVariant());
    return;
  }
  if (ignoresDoubleClick()) return;
  // Calls QTreeView directly to get expansion, going past the handler in DefaultTreeView.
  QTreeView::mouseDoubleClickEvent(event);
}

// ---- Selection

void DirectoryTreeView::setCurrentSelections(const QVector<Ptr<Obj::Object>>& objects) {
  // Opens the folder of each file so that its row can exist, and then lets the base class select.
  // Files outside the anchor are dropped, while folders and other objects pass straight to the
  // list.
  QVector<Ptr<Obj::Object>> list;
  QVector<Ptr<Obj::Object>> files;
  for (const Ptr<Obj::Object>& o : objects) {
    if (o && o->objectType() == Obj::FILE) {
      const Ptr<Obj::FileSpec> spec = AsFileSpec(o);
      const QString folder = spec ? spec->parentDirectoryPath() : QString();
      if (!Core::Path::UnderPath(folder, mAnchor)) continue;
      ensureDir(folder, eh_ForceExpand);
      files << o;
    }
    list << o;
  }
  DefaultTreeView::setCurrentSelections(list);
  // A folder just opened may not have its rows yet. If even one file didn't get selected, the
  // whole list is parked, so the retry restores the full selection and not merely the late file.
  const QVector<Ptr<Obj::Object>> now = currentSelections();
  for (const Ptr<Obj::Object>& f : files) {
    if (!now.contains(f)) {
      mDelayedObjects = list;
      break;
    }
  }
}

// Follows the selection of another view. Its current index is taken down to the source model and
// up through this view's proxy, which finds a row only when both views stand on the same source
// model. A row under a collapsed parent is opened first through setSelectedFileSpec.
void DirectoryTreeView::setCurrentSelections(const QItemSelectionModel* other) {
  if (other) {
    QModelIndex index = other->currentIndex();
    if (auto* proxy = qobject_cast<const QAbstractProxyModel*>(other->model())) {
      if (qobject_cast<const DefaultProxyModel*>(proxy)) index = proxy->mapToSource(index);
    }
    const QModelIndex here = mapFromSource(index);
    if (here.isValid() && !isExpanded(here.parent())) {
      if (const Ptr<Obj::FileSpec> spec = AsFileSpec(ObjectOf(here))) setSelectedFileSpec(spec);
    }
  }
  DefaultTreeView::setCurrentSelections(other);
}

// Retries what was parked, the object list first and the single spec after it. A hidden view drops
// both without selecting.
void DirectoryTreeView::selectDelayedSelection() {
  if (isVisible()) {
    if (!mDelayedObjects.isEmpty()) DefaultTreeView::setCurrentSelections(mDelayedObjects);
    // Returning here keeps the parked spec and list, so the next model update tries them again.
    if (mDelayedFileSpec && !selectItem(Ptr<Obj::Object>(mDelayedFileSpec.get()))) return;
  }
  mDelayedObjects.clear();
  mDelayedFileSpec.reset();
}

// Parks nothing, so it has an effect only if the anchor's row can be selected now.
void DirectoryTreeView::selectRootItem() {
  if (stash() && !mAnchor.isEmpty()) selectItem(Ptr<Obj::Object>(stash()->createDirectory(mAnchor).get()));
}

// Tells the user when the path lies outside the tree. True means selected or waiting: with
// Select_Waiting the row is chosen later, so a caller must not rely on the selection being in
// place on return.
bool DirectoryTreeView::setSelectedFileSpec(Ptr<Obj::FileSpec> spec) {
  const QString path = spec ? spec->path() : QString();
  if (Core::Path::IsDepotPath(mAnchor) && !path.startsWith(mAnchor)) {
    openFilteredErrorMessage(path);
    return false;
  }
  if (!Core::Path::UnderPath(path, mAnchor)) {
    openFilteredErrorMessage(path);
    return false;
  }
  const int code = setSelectedFileSpecImpl(spec);
  if (code == Select_Now || code == Select_Waiting) return true;
  if (code == Select_Outside) openFilteredErrorMessage(path);
  return false;
}

// Tries the cheapest way first: select the row if it is there, otherwise have the parent folder
// validated or opened and park the spec. It shows no message itself and leaves that to the caller
// through the returned code.
int DirectoryTreeView::setSelectedFileSpecImpl(Ptr<Obj::FileSpec> spec) {
  if (!spec) return Select_NoSpec;
  if (mAnchor.isEmpty()) return Select_NoAnchor;
  Obj::Stash* s = stash();
  WorkspaceViewOptions* o = options();
  // A tree that hides files has no row for this one, so its folder is selected instead.
  if (o && !o->showAllFiles() && spec->objectType() == Obj::FILE && s)
    spec = Ptr<Obj::FileSpec>(s->createDirectory(spec->parentDirectoryPath()).get());
  if (!spec) return Select_NoSpec;
  if (!mModel || mModel->listType() != Core::ClientPathSyntax) {
    if (!Core::Path::UnderPath(spec->path(), mAnchor)) return Select_Outside;
  } else if (spec->objectType() == Obj::FILE && !spec->clientPath(s).startsWith(mAnchor)) {
    return Select_Outside;
  }
  // Rejects siblings of the anchor, which a prefix test alone can let through. With the anchor
  // //depot/main, the path //depot/main2 begins with the same characters but shares the parent
  // //depot.
  if (spec->path() != mAnchor && Core::Path::ToParent(spec->path()) == Core::Path::ToParent(mAnchor))
    return Select_Outside;
  if (selectItem(Ptr<Obj::Object>(spec.get()))) return Select_Now;
  const QString parent = spec->parentDirectoryPath();
  if (needsPathValidate(parent)) {
    startPathValidate(parent, SLOT(bookmarkValidated(bool, Obj::Agent)));
    mDelayedFileSpec = spec;
    return Select_Waiting;
  }
  // After opening the parent, a row that exists but is filtered out is reported as outside, since
  // waiting wouldn't bring it back. Any other miss is parked until the folder's rows arrive.
  if (ensureDir(parent, eh_ForceExpand)) {
    SelectResultCode code = SelectResult_Selected;
    if (selectItem(Ptr<Obj::Object>(spec.get()), code)) return Select_Now;
    if (code == SelectResult_FilteredOut) return Select_Outside;
  }
  mDelayedFileSpec = spec;
  return Select_Waiting;
}

// ---- Validation

bool DirectoryTreeView::needsPathValidate(const QString& path) const {
  // Local paths, the depot root and client syntax are taken as they are. Other depot paths are
  // validated, except when deleted files are shown without the client filter.
  if (Core::Path::IsLocalPath(path) || Core::Path::IsDepotRootPath(path)) return false;
  if (mModel && mModel->listType() == Core::ClientPathSyntax) return false;
  WorkspaceViewOptions* o = options();
  const bool deleted = o ? o->showDeletedFiles() : false;
  // The options can't be null here, as deleted is false without them.
  if (deleted) return o->depotViewOption() == DepotViewOption_FilteredByClient;
  return true;
}

// The slot arrives as a SLOT() string because three parties share this kind of connection by name;
// its signature must match done(bool, Obj::Agent), and a mismatch shows up only at run time. The
// agent is configured from the workspace options before it runs, and its answer comes through that
// slot.
void DirectoryTreeView::startPathValidate(const QString& path, const char* slot) {
  if (!stash()) return;
  auto* agent = new Obj::PathValidateAgent(stash());
  connect(agent, SIGNAL(done(bool, Obj::Agent)), this, slot);
  WorkspaceViewOptions* o = options();
  agent->setRestrictedToClient(o && o->depotViewOption() == DepotViewOption_FilteredByClient);
  agent->setMatchesDeleted(o && o->showDeletedFiles());
  agent->setMatchesDirectory(true);
  agent->setMatchesDepot(true);
  runPathValidate(agent, path);
}

void DirectoryTreeView::runPathValidate(Obj::PathValidateAgent* agent, const QString& path) {
  agent->run(Op::QXPath::FromUnescapedPath(path));
}

// The cast gives null for an agent that isn't a path validation. The tree's side decides whether
// the depot or the local object is returned.
Ptr<Obj::Object> DirectoryTreeView::getAgentObject(const Obj::Agent& agent) const {
  auto* validation = qobject_cast<Obj::PathValidateAgent*>(const_cast<Obj::Agent*>(&agent));
  if (!validation) return Ptr<Obj::Object>();
  return mIsDepot ? validation->getDepotObject() : validation->getLocalObject();
}

// Returns true when the folder isn't confirmed to exist in the depot, and has then already told
// the user. The parked spec is given up as well, or later updates would go on looking for it.
bool DirectoryTreeView::checkForError(const Obj::PathValidateAgent& agent) {
  if (agent.depotPathExists(Obj::DIRECTORY) == Obj::PathValidateAgent::Exists) return false;
  if (mDelayedFileSpec) {
    // The path is copied before the reset, which may release the object that holds it, and the
    // spec is cleared before the message goes up.
    const QString path = mDelayedFileSpec->path();
    mDelayedFileSpec.reset();
    openFilteredErrorMessage(path);
  } else {
    openFilteredErrorMessage(agent.getRequestPath().unescapedBasePath());
  }
  return true;
}

void DirectoryTreeView::openFilteredErrorMessage(const QString& folder) {
  // The folder is what a user typed or pasted: never read as markup.
  PMessageBox::plainInformation(this, ::Platform::ApplicationName(),
                                tr("The folder %1 is not located within the filtered view of the tree.").arg(folder));
}

// Second half of setAnchor. The anchor moves only if the folder exists, and it takes the path of
// the validated object instead of the text that was asked for.
void DirectoryTreeView::anchorValidated(bool, const Obj::Agent& agent) {
  auto* validation = qobject_cast<const Obj::PathValidateAgent*>(&agent);
  if (!validation || checkForError(*validation)) return;
  const Ptr<Obj::Object> object = getAgentObject(agent);
  if (auto* dir = qobject_cast<Obj::Directory*>(object.get())) anchorList(dir->path());
}

// Second half of a selection that had to wait for validation. If the row still isn't there after
// opening the folder, the spec stays parked and handleUpdateDone tries again.
void DirectoryTreeView::bookmarkValidated(bool, const Obj::Agent& agent) {
  auto* validation = qobject_cast<const Obj::PathValidateAgent*>(&agent);
  if (!validation || checkForError(*validation)) return;
  const Ptr<Obj::Object> object = getAgentObject(agent);
  auto* dir = qobject_cast<Obj::Directory*>(object.get());
  if (!dir) return;
  if (ensureDir(dir->path(), eh_ForceExpand) && mDelayedFileSpec &&
      selectItem(Ptr<Obj::Object>(mDelayedFileSpec.get())))
    mDelayedFileSpec.reset();
}

// Second half of paste. It handles files as well as folders, so it checks the agent's error status
// and object itself and doesn't use checkForError, which asks about a directory.
void DirectoryTreeView::pathValidated(bool, const Obj::Agent& agent) {
  auto* validation = qobject_cast<Obj::PathValidateAgent*>(const_cast<Obj::Agent*>(&agent));
  if (!validation) return;
  if (validation->errorStatus() != 0) {
    openFilteredErrorMessage(validation->getRequestPath().unescapedBasePath());
    return;
  }
  const Ptr<Obj::FileSpec> spec = AsFileSpec(getAgentObject(agent));
  if (!spec) {
    // Validated, but the server (or the disk) has nothing by that name.
    openFilteredErrorMessage(validation->getRequestPath().unescapedBasePath());
    return;
  }
  // Clearing first means a row that has to wait for its folder isn't joined by the previous
  // selection in the meantime.
  clearSelection();
  setSelectedFileSpec(spec);
}

// Accepts a file URL, a URL written as text, a local path or a depot path, and takes just the
// first of several URLs. The flag named depot records which syntax the text has, judged by its
// start.
void DirectoryTreeView::paste(const QVariant&) {
  QString text;
  bool depot = false;
  const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!mime) return;
  const QString root = Core::Path::DepotRootPath();
  if (mime->hasUrls()) {
    const QList<QUrl> urls = mime->urls();
    if (!urls.isEmpty()) text = QDir::toNativeSeparators(urls.first().toLocalFile());
    depot = text.startsWith(root);
  } else if (mime->hasText()) {
    text = mime->text();
    depot = text.startsWith(root);
    if (!depot) {
      const QUrl url(text);
      if (url.isValid() && !url.toLocalFile().isEmpty()) text = QDir::toNativeSeparators(url.toLocalFile());
    }
  } else {
    return;
  }
  if (text.isEmpty()) return;
  // Cuts off a revision suffix as other views copy it: "//depot/a.txt#4/7 <text>" becomes
  // "//depot/a.txt". The number after the slash and the type in angle brackets are both optional.
  static const QRegularExpression kRevision(QStringLiteral("(.+)(#\\d+(/\\d+)?( *<\\S+>)?)$"));
  const QRegularExpressionMatch m = kRevision.match(text);
  if (m.hasMatch()) text = m.captured(1).trimmed();
  Obj::Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  if (!s || !c) return;
  // Translates the path into the syntax of this tree, so from here on depot equals mIsDepot. One
  // local path can map to several depot paths, and the first is used. A path without a mapping is
  // reported and the paste ends.
  if (depot && !mIsDepot) {
    const QString local = Op::Map::MapFileDepotToLocal(text, c);
    if (local.isEmpty()) {
      openFilteredErrorMessage(text);
      return;
    }
    text = local;
    depot = false;
  } else if (!depot && mIsDepot) {
    const QStringList paths = Op::Map::MapFileLocalToDepot(text, c);
    if (paths.isEmpty()) {
      openFilteredErrorMessage(text);
      return;
    }
    text = paths.first();
    depot = true;
  }
  auto* agent = new Obj::PathValidateAgent(s);
  connect(agent, SIGNAL(done(bool, Obj::Agent)), this, SLOT(pathValidated(bool, Obj::Agent)));
  agent->setMatchesFile(true);
  agent->setMatchesDirectory(true);
  // A depot paste obeys what the tree shows now, its client restriction and its deleted files; a
  // local one is matched on the local side.
  if (depot) {
    agent->setMatchesDepot(true);
    agent->setRestrictedToClient(restrictToClient());
    agent->setMatchesDeleted(includeDeletedFiles());
  } else {
    agent->setMatchesLocal(true);
  }
  runPathValidate(agent, text);
}

// Keeps the folders with something mapped below them by testing the path with "/..." added, so
// //depot/a is tested as //depot/a/... . The depot root is kept in any case, and without a context
// it is the sole survivor.
QStringList DirectoryTreeView::mappedDepotPaths(const QStringList& paths) const {
  Op::Context* c = stash() ? stash()->context() : nullptr;
  QStringList out;
  for (const QString& p : paths)
    if (Core::Path::IsDepotRootPath(p) || (c && Op::Map::IsMapped(p + QStringLiteral("/..."), c))) out << p;
  return out;
}

// ---- Expansion and collection

void DirectoryTreeView::itemExpanded(const QModelIndex& index) {
  Log(2, [&](QTextStream& s) { s << StreamUtil::padr(72, QStringLiteral("DirectoryTreeView::itemExpanded()")) << index; });
  // Expansion is what makes the model read the folder, which replaces the placeholder row.
  refreshItem(index);
}

// Stamps the row when it closes; garbageCollect later passes the present time to the model along
// with such rows.
void DirectoryTreeView::itemCollapsed(const QModelIndex& index) {
  Log(2, [&](QTextStream& s) { s << "DirectoryTreeView::itemCollapsed() " << index; });
  if (mModel) mModel->updateTimeStamp(mapToSource(index));
}

// Offers collapsed rows to the model for collection and stops descending once one is taken.
// Expanded rows and the current one aren't offered themselves, but their children are still
// visited.
void DirectoryTreeView::collectItems(const QModelIndex& index, qint64 now) {
  Log(1, [&](QTextStream& s) { s << "DirectoryTreeView::collectItems()" << ' ' << index; });
  DebugLog::Indent indent;
  if (!index.isValid() || !mModel) return;
  if (!isExpanded(index) && index != currentIndex() && mModel->collectItem(mapToSource(index), now)) return;
  const QAbstractItemModel* m = index.model();
  // The row count is read again on each turn, because collecting may change the rows during the
  // walk.
  for (int r = 0; r < m->rowCount(index); ++r) collectItems(m->index(r, 0, index), now);
}

void DirectoryTreeView::garbageCollect() {
  if (model()) collectItems(model()->index(0, 0), Obj::Clock::Now());
}

// ---- Saved state

DirectoryTreeView::SettingDirPaths DirectoryTreeView::SettingDirPaths::convert(
    Obj::Stash* stash, QString (*fn)(Obj::Stash*, const QString&)) const {
  // One routine serves both directions, with the encoder or decoder passed in as fn. Opened paths
  // that come out empty are dropped, while an empty anchor or selection is kept for the caller to
  // deal with.
  SettingDirPaths out;
  out.anchor = fn(stash, anchor);
  out.selected = fn(stash, selected);
  for (const QString& p : opened) {
    const QString c = fn(stash, p);
    if (!c.isEmpty()) out.opened << c;
  }
  return out;
}

// The 13 spaces equal the width of "  opened   : ", which lines the further paths up under the
// first.
QString DirectoryTreeView::SettingDirPaths::dump() const {
  return QStringLiteral("  anchor   : ") + anchor + QStringLiteral("\n  selected : ") + selected +
         QStringLiteral("\n  opened   : ") + opened.join(QStringLiteral("\n") + QString(13, QLatin1Char(' ')));
}

// Without an anchor the result is empty, and saveSettings takes that as nothing to write.
DirectoryTreeView::SettingDirPaths DirectoryTreeView::save() {
  SettingDirPaths paths;
  if (mAnchor.isEmpty()) return paths;
  paths.anchor = mAnchor;
  const QModelIndex current = currentIndex();
  const Ptr<Obj::Object> object = current.isValid() ? ObjectOf(current.sibling(current.row(), 0)) : Ptr<Obj::Object>();
  const Ptr<Obj::FileSpec> spec = AsFileSpec(object);
  // A folder is saved as itself and a file as its folder, so //depot/a/b.txt is stored as
  // //depot/a. With any other current row the anchor is stored, unless it is the root.
  if (spec && object->objectType() == Obj::DIRECTORY) {
    paths.selected = spec->path();
  } else if (spec && object->objectType() == Obj::FILE) {
    paths.selected = stash() ? stash()->createDirectory(spec->parentDirectoryPath())->path() : QString();
  } else if (!isAnchoredToRoot()) {
    paths.selected = mAnchor;
  }
  if (model() && model()->index(0, 0).isValid()) paths.opened = rCalcOpenDirPathList(model()->index(0, 0));
  return paths;
}

// Sets the anchor without validating it and without expanding the first row, which anchorList
// would do. The steps that open folders come afterwards and may be cut short.
void DirectoryTreeView::restore(const SettingDirPaths& paths) {
  const QString anchor = calcAnchor(paths.anchor);
  if (anchor != mAnchor) {
    mAnchor = anchor;
    if (mModel) mModel->setAnchor(anchor);
    setRootIndexIfAnchoredToDepotRoot();
    setRootIndexIfAnchoredToComputerRoot();
  }
  // From here on folders are opened, so the setting that forbids it and a command line run both
  // stop with just the anchor restored.
  if (Prefs::Value<bool>(Prefs::FQ(DISALLOW_TREE_EXPANSION), false) || Platform::RunningFromCommandLine()) return;
  QStringList opened = paths.opened;
  if (mIsDepot) {
    Op::Context* c = stash() ? stash()->context() : nullptr;
    // Opening depot folders needs a working connection; without one the anchor is set but nothing
    // is reopened or selected.
    if (!c || c->status() != Op::CS_Normal) return;
    WorkspaceViewOptions* o = options();
    // Without a valid workspace the tree shows every folder, so none is
    // dropped for lying outside a view.
    if (o && o->depotViewOption() == DepotViewOption_FilteredByClient && stash()->isClientValid())
      opened = mappedDepotPaths(opened);
  }
  for (const QString& p : opened) ensureDir(p, eh_ForceExpand);
  if (!paths.selected.isEmpty() && stash()) {
    // The ancestors of the selected folder are opened, but its own state stays as the opened list
    // left it.
    ensureDir(paths.selected, eh_LeaveUnchanged);
    refreshItem(createDirectoryIndex(paths.selected));
    // The selection is parked, not made here, and takes effect when the model next reports an
    // update done.
    mDelayedFileSpec = Ptr<Obj::FileSpec>(stash()->createDirectory(paths.selected).get());
  }
}

// The fallback serves as both the anchor and the one opened folder, so a tree without saved state
// starts with its root open. For a valid client it is the placeholder, which the conversion at the
// end turns into the real root.
DirectoryTreeView::SettingDirPaths DirectoryTreeView::readSettingDirPaths(const Prefs::Path& path) const {
  QString fallback;
  if (mIsDepot)
    fallback = Core::Path::DepotRootPath();
  else
    fallback = stash() && stash()->isClientValid() ? kClientRoot : Core::Path::LocalRootPath();
  SettingDirPaths paths;
  paths.anchor = Prefs::Value<QString>(Prefs::RP(path, "Anchor"), fallback);
  paths.opened = Prefs::Value<QStringList>(Prefs::RP(path, "Opened"), QStringList(fallback));
  paths.selected = Prefs::Value<QString>(Prefs::RP(path, "Selected"), QString());
  // A root counts as no selection, so restore has nothing to park.
  if (paths.selected == Core::Path::LocalRootPath() || paths.selected == Core::Path::DepotRootPath())
    paths.selected.clear();
  return paths.convert(stash(), &DecodeSettingPath);
}

// Counterpart of readSettingDirPaths. The three key names and the encoding must stay in step with
// it, or saved trees won't come back.
void DirectoryTreeView::writeSettingDirPaths(const SettingDirPaths& paths, const Prefs::Path& path) const {
  const SettingDirPaths stored = paths.convert(stash(), &EncodeSettingPath);
  Prefs::SetValue<QString>(Prefs::RP(path, "Anchor"), stored.anchor);
  Prefs::SetValue<QStringList>(Prefs::RP(path, "Opened"), stored.opened);
  Prefs::SetValue<QString>(Prefs::RP(path, "Selected"), stored.selected);
}

void DirectoryTreeView::saveSettings(const Prefs::Path& path) {
  Log(1, [&](QTextStream& s) {
    s << "DirectoryTreeView::saveSettings() this=" << StreamUtil::HexAddr(this) << " mIsDepot=" << int(mIsDepot);
  });
  if (Platform::RunningFromCommandLine()) return;
  const SettingDirPaths paths = save();
  Log(2, [&](QTextStream& s) { s << "paths:\n" << paths.dump(); });
  // An empty anchor means the tree was never set up, and writing would overwrite good settings
  // with blanks.
  if (!paths.anchor.isEmpty()) writeSettingDirPaths(paths, path);
}

// Unlike saving, this also runs from the command line, where calcAnchor and restore ignore the
// stored anchor and folders.
void DirectoryTreeView::restoreSettings(const Prefs::Path& path) {
  Log(1, [&](QTextStream& s) {
    s << "DirectoryTreeView::restoreSettings() this=" << StreamUtil::HexAddr(this) << " mIsDepot=" << int(mIsDepot);
  });
  const SettingDirPaths paths = readSettingDirPaths(path);
  Log(2, [&](QTextStream& s) { s << "paths:\n" << paths.dump(); });
  restore(paths);
}

// ---- Initializer

void DirectoryTreeView::Initializer::commonInit(Workspace& w) {
  // Without options the remaining members keep their defaults, but the workspace pointer is set
  // either way.
  workspace = &w;
  WorkspaceViewOptions* o = w.workspaceViewOptions();
  Obj::Stash* s = w.stash();
  if (!o) return;
  showFiles = o->showAllFiles();
  showDeletedFiles = o->showDeletedFiles() ? Obj::ShowDeleted : Obj::HideDeletedFiles;
  // The client filter makes no sense without a client name, so the tree is then unfiltered
  // whatever the option says.
  depotViewOption = s && !s->configuration().client().isEmpty() ? o->depotViewOption() : DepotViewOption_Unfiltered;
  showLocalState = o->showLocalState();
  showHiddenFiles = o->showHiddenFiles() ? ShowHidden : HideHidden;
}

// Starts at the client root, or at the computer's root when the client has none, the same rule as
// calcAnchor.
DirectoryTreeView::Initializer DirectoryTreeView::Initializer::ForWorkspaceTree(Workspace& w) {
  Initializer i;
  i.commonInit(w);
  const QString root = w.stash() ? w.stash()->rootDirectoryPath() : QString();
  i.anchor = root.isEmpty() ? Core::Path::LocalRootPath() : root;
  i.isDepot = false;
  return i;
}

DirectoryTreeView::Initializer DirectoryTreeView::Initializer::ForDepotTree(Workspace& w) {
  Initializer i;
  i.commonInit(w);
  i.anchor = Core::Path::DepotRootPath();
  i.isDepot = true;
  return i;
}

QString DirectoryTreeView::Initializer::dump() const {
  return QStringLiteral("\n  anchor          : ") + anchor + QStringLiteral("\n  showFiles       : ") +
         QString::number(showFiles) + QStringLiteral("\n  isDepot         : ") + QString::number(isDepot) +
         QStringLiteral("\n  depotViewOption : ") + DepotViewOptionToString(depotViewOption) +
         QStringLiteral("\n  showHiddenFiles : ") + QString::number(showHiddenFiles);
}

// init comes first because the later steps need the model and proxy it creates. For the depot the
// anchor goes before the view options: the depot root isn't validated, so it is in force at once
// and setDepotViewOption refreshes instead of anchoring a second time.
void DirectoryTreeView::initFrom(const Initializer& i) {
  DebugLog::Indent indent;
  init(i.workspace, i.isDepot, false);
  setAnchor(i.anchor);
  if (i.isDepot) {
    setShowsDeletedFiles(i.showDeletedFiles);
    setDepotViewOption(i.depotViewOption, SetUpView);
  } else {
    // The local filters apply to the workspace tree alone, as the depot tree has no local-only
    // files to hide.
    setLocalFilter(i.showLocalState, i.showHiddenFiles);
  }
  setShowsFiles(i.showFiles);
}

// ---- Debug dumps

QString DirectoryTreeView::dumpRow(const QModelIndex& index) const {
  // Prints the index, its rectangle and its depth, then "-" for an expanded row or "+" for a
  // collapsed one, and the label.
  QString line;
  QTextStream s(&line);
  int depth = 0;
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
  s << index << ' ' << visualRect(index) << ' ' << StreamUtil::indent(depth) << ' ' << (isExpanded(index) ? '-' : '+');
  if (model()) s << ' ' << index.data(Qt::DisplayRole).toString();
  s.flush();
  return line;
}

// The level is tested before the walk, so the rows aren't visited when nothing would be written.
void DirectoryTreeView::dumpViewHierarchy() const {
  if (!sLog->passes(0)) return;
  for (QModelIndex i = rootIndex(); i.isValid(); i = indexBelow(i)) DebugLog::Write(0, kCategory, dumpRow(i));
}

}  // namespace Gui
