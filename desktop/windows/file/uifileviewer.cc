/*
 * Shows the contents of one folder as a list or as thumbnails, with a details panel below. Both
 * views sit on one proxy model, so filters and sorting reach both. The open() method is the way
 * in: it settles the folder, lets reconcileFiles() root the proxy and the views there, then
 * updates the header and selects the file if one was given. A docked viewer follows the
 * workspace's view options and selection manager, while a standalone window, made by the handler
 * at the end for CMD_FILE_DETAILS, keeps its own view mode. A viewer is usable after init() has
 * succeeded, which Create() checks.
 */
#include "desktop/windows/file/uifileviewer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/panes/revdetails.h"
#include "desktop/gui/qxtitleframe.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/targetable.h"
#include "desktop/gui/views/speclistproxies.h"
#include "desktop/gui/views/thumbnailwidget.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/preferenceheaderview.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/sortmenuitems.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/uicombofilter.h"

namespace {

[[maybe_unused]] DebugLog::Category* const category = DebugLog::GetCategory("UIFileViewer");

// Read in init() and written in the destructor, both times combined with the workspace's scope
// name, so the two places must go on using the same key.
const char* const kSplitterKey = "%:FilesInFolder/Splitter";

// The details panel's panes of a file and the file type it shows.
const TabType kDetailPanes = TabType(13);
const Obj::ObjectType kDetailType = Obj::ObjectType(23);

// A free function has no tr(), so the translation context is named here by hand.
QString ViewerText(const char* text) { return QCoreApplication::translate("UIFileViewer", text); }

// A command that the store does not know adds no entry; the menu is then just shorter.
void AddStoreEntry(QMenu* menu, const StringID& command) {
  if (Targetable* t = ActionStore::Global()->find(command)) t->addToWidget(menu);
}

void SetPixmapIcon(QToolButton* button, const char* path) {
  const QPixmap pixmap(QString::fromLatin1(path));
  button->setIcon(QIcon(pixmap));
  // A pixmap that failed to load has size 0x0, so the button's default icon size is kept in that
  // case.
  if (!pixmap.isNull()) button->setIconSize(pixmap.size());
}

// Null while no handler is registered. Initialize() and Uninitialize() rely on this to tell the
// two states apart.
Gui::CommandHandlerMap* registry = nullptr;

// The settings manager is 3; handlers come after it.
[[maybe_unused]] void* const registered =
    GlobalObjectManager::genericRegister(31, &FileViewerHandler::Initialize, &FileViewerHandler::Uninitialize);

}  // namespace

// ---- List view

void FileViewerListView::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

// The viewer's init() casts the list's proxy to Gui::FileViewerProxy without a check, so the
// object made here must stay of that class or one derived from it.
Gui::DefaultProxyModel* FileViewerListView::internalCreateProxyModel(QAbstractItemModel*) {
  auto* proxy = new Gui::FileViewerProxy(this);
  // Column 0 is hidden by init(), so matching uses column 1, which is also the default sort
  // column.
  proxy->setMatchColumn(1);
  return proxy;
}

// Disables the command that would lead to the kind of listing already on show: "show in depot" for
// depot paths, "show in workspace" for local ones. Those cases return early so that the base class
// cannot set the action's state again.
void FileViewerListView::customizeAction(const StringID& command, QAction* action) {
  auto* model = qobject_cast<Obj::DirectoryTreeModel*>(dataModel());
  if (model && command == CMD_SHOW_IN_DEPOT && model->listType() == Core::DepotPathSyntax) {
    action->setEnabled(false);
    return;
  }
  if (model && command == CMD_SHOW_IN_WORKSPACE && model->listType() == Core::LocalPathSyntax) {
    action->setEnabled(false);
    return;
  }
  Gui::DefaultTreeView::customizeAction(command, action);
}

// ---- Viewer

UIFileViewer* UIFileViewer::Create(const ShowPage& page, Shell::Workspace* workspace, bool standalone,
                                   QWidget* parent) {
  // Construction has two steps because init() can fail. A half-built viewer is deleted here, and
  // the caller gets null instead.
  auto* viewer = new UIFileViewer(parent);
  if (!viewer->init(page, workspace, standalone)) {
    delete viewer;
    return nullptr;
  }
  return viewer;
}

UIFileViewer::UIFileViewer(QWidget* parent) : UITabFloater(parent) {}

UIFileViewer::~UIFileViewer() {
  // The child widgets still exist in the destructor's body, as QWidget deletes them later, so the
  // splitter can still report its state. Without a splitter or workspace the stored layout is left
  // alone.
  if (mSplitter && workspace())
    Prefs::SetValue<QByteArray>(Prefs::WS(workspace()->scopeName(), kSplitterKey), mSplitter->saveState());
  mFileToSelect = nullptr;
  mFolder = nullptr;
  mLastFolder = nullptr;
}

// Null without a workspace, so callers test the result before they use it.
Gui::WorkspaceViewOptions* UIFileViewer::options() const {
  return workspace() ? workspace()->workspaceViewOptions() : nullptr;
}

bool UIFileViewer::init(const ShowPage& page, Shell::Workspace* ws, bool standalone) {
  if (!ws) return false;
  if (!UITabFloater::init(page, ws, standalone)) return false;
  setIcon(QIcon(QStringLiteral(":/file_tab_icon.png")));

  mSplitter = new QSplitter(Qt::Vertical, this);
  mSplitter->setObjectName(QStringLiteral("fileSplitter"));
  pageLayout()->addWidget(mSplitter);
  pageLayout()->setContentsMargins(0, 0, 0, 0);
  pageLayout()->insertSpacing(0, 9);

  mStack = new QStackedWidget(this);
  mStack->setObjectName(QStringLiteral("fileStack"));
  mSplitter->addWidget(mStack);

  mList = new FileViewerListView(mStack);
  mList->setObjectName(QStringLiteral("fileListView"));
  mList->init(ws);
  mList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The proxy starts on the local model. reconcileFiles() changes its source when a depot folder
  // is opened, and the views keep the same proxy throughout.
  mProxy = static_cast<Gui::FileViewerProxy*>(mList->createProxy(ws->localDirectoryModel(), Obj::SortValueRole));
  mList->setModel(mProxy);
  mProxy->setObjectFilter(Obj::DIRECTORY);
  mProxy->enableFilter(Gui::DefaultProxyModel::HideObjectType);

  auto* header = new Shell::PreferenceHeaderView(mList, ws->scopeName(), false);
  header->setObjectName(QStringLiteral("FileDetails"));
  mList->setHeader(header);
  header->setSortDefaults(1, Qt::AscendingOrder);
  // The locked columns are the hidden column 0 and column 1, the default sort column.
  header->lockedColumnCount = 2;
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->hidePropertyInMenu(QStringLiteral("directoryPath"));
  header->configureColumns({QStringLiteral("name"), QStringLiteral("haveHeadRevision"),
                            QStringLiteral("localModificationDate"), QStringLiteral("fileSize"),
                            QStringLiteral("localKind"), QStringLiteral("fileType")},
                           Shell::PreferenceHeaderView::UserColumns);
  header->setSectionHidden(0, true);
  // In the docked form a click on a header is written back to the shared options. A standalone
  // window leaves them alone, so its sorting stays its own.
  if (!standalone) connect(header, &QHeaderView::sectionClicked, this, &UIFileViewer::handleSortChanged);
  mStack->addWidget(mList);

  mThumb = new Gui::ThumbnailWidget(mStack);
  mThumb->setObjectName(QStringLiteral("fileThumb"));
  mThumb->init(ws);
  mThumb->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mThumb->setModel2(mProxy, Gui::ThumbnailWidget::UseModel);
  initThumbnailView();
  mStack->addWidget(mThumb);

  connect(mList, &Gui::DefaultTreeView::contextMenuNotHandled, this, &UIFileViewer::handleContextMenu);
  connect(mThumb, &Gui::ThumbnailWidget::contextMenuNotHandled, this, &UIFileViewer::handleContextMenu);
  connect(mList, &QAbstractItemView::doubleClicked, this, &UIFileViewer::handleDoubleClicked);
  connect(mThumb, &QAbstractItemView::doubleClicked, this, &UIFileViewer::handleDoubleClicked);

  mBlank = new QWidget(mStack);
  mBlank->setObjectName(QStringLiteral("dummy"));
  mStack->addWidget(mBlank);
  // The blank page stays in front until setListMode() first chooses a view.
  mStack->setCurrentWidget(mBlank);

  mDetails = new RevDetails(mSplitter);
  mSplitter->addWidget(mDetails);
  mDetails->init(ws, kDetailPanes, kDetailType);

  // Connected only now because selectionChanged() ends by passing the object to mDetails, which
  // has to exist by then.
  connect(mList, &Gui::DefaultTreeView::safeSelectionChanged, this, &UIFileViewer::selectionChanged);
  connect(mThumb, &Gui::ThumbnailWidget::safeSelectionChanged, this, &UIFileViewer::selectionChanged);

  // The file views take the extra height when the window grows. The state is restored after both
  // panes were added, since it holds a size for each pane; an empty value, as on a first run,
  // leaves the default sizes.
  mSplitter->setStretchFactor(0, 1);
  mSplitter->restoreState(Prefs::Value<QByteArray>(Prefs::WS(ws->scopeName(), kSplitterKey), QByteArray()));

  Gui::WorkspaceViewOptions* o = options();
  // A standalone window starts as the workspace shows files, then keeps
  // its own mode.
  if (standalone && o) mMode = o->fileViewOption();
  // Later changes of the options reach the docked form through these signals. A standalone window
  // reads the local files state again when reconcileFiles() moves it to another local folder.
  if (!standalone && o) {
    connect(o, &Gui::WorkspaceViewOptions::sortOptionChanged, this, &UIFileViewer::sortOptionChanged);
    connect(o, &Gui::WorkspaceViewOptions::fileViewOptionChanged, this, &UIFileViewer::fileViewOptionChanged);
    connect(o, &Gui::WorkspaceViewOptions::sortOrderChanged, this, &UIFileViewer::sortOrderChanged);
    connect(o, &Gui::WorkspaceViewOptions::showLocalFilesChanged, this, &UIFileViewer::showLocalFilesChanged);
    connect(o, &Gui::WorkspaceViewOptions::showHiddenFilesChanged, this, &UIFileViewer::showHiddenFilesChanged);
  }
  connect(ws, &Gui::Workspace::refreshAll, this, &UIFileViewer::refreshAll);
  connect(ws, &Gui::Workspace::workspaceChanged, this, &UIFileViewer::workspaceChanged);

  // The signals report changes only, so the present state is applied once by hand. Without
  // options, hidden files are filtered out.
  if (o) showLocalFilesChanged(o->showLocalState());
  showHiddenFilesChanged();
  return true;
}

// Makes the widgets that open() and handleNewSelection() use without a null check, mPath and
// mChooser, so it has to run before either of them.
void UIFileViewer::createHeader() {
  UITabFloater::createHeader();
  QXTitleFrame* header = headerFrame();
  QBoxLayout* layout = header->titleLayout;

  mPath = new QLineEdit(this);
  mPath->setObjectName(QStringLiteral("path"));
  mPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  mPath->setReadOnly(true);
  layout->addWidget(mPath);

  mFilterButton = new QToolButton(this);
  mFilterButton->setObjectName(QStringLiteral("filter"));
  SetPixmapIcon(mFilterButton, ":/filter_icon_menu.png");
  mFilterButton->setAutoRaise(true);
  auto* menu = new QMenu(mFilterButton);
  AddStoreEntry(menu, CMD_SHOW_DELETED_FILES);
  AddStoreEntry(menu, CMD_HIDE_DELETED_FILES);
  menu->addSeparator();
  AddStoreEntry(menu, CMD_SHOW_LOCAL_AND_DEPOT_FILES);
  AddStoreEntry(menu, CMD_HIDE_LOCAL_FILES);
  AddStoreEntry(menu, CMD_SHOW_ONLY_LOCAL_FILES);
  menu->addSeparator();
  AddStoreEntry(menu, CMD_SHOW_HIDDEN_FILES);
  AddStoreEntry(menu, CMD_HIDE_HIDDEN_FILES);
  mFilterButton->setMenu(menu);
  mFilterButton->setPopupMode(QToolButton::InstantPopup);
  layout->addWidget(mFilterButton);

  mChooser = new UIComboFilter(this, false, QString());
  mChooser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  mChooser->init(workspace(), false, 4, false);
  mChooser->connectLinedit();
  connect(mChooser, &UIComboFilter::filterChanged, this, &UIFileViewer::setListFilter);
  layout->addWidget(mChooser);

  // The docked form gets two sets of these buttons, one in the header for when it floats and one
  // in the tab toolbar below. configHeaderDisplay() shows one set and hides the other.
  mHeaderView = createViewButton();
  mHeaderTearOff = createTearOffButton();
  layout->addWidget(mHeaderView);
  layout->addWidget(mHeaderTearOff);

  if (!isStandalone()) {
    // This connection exists only if there is a selection manager, which is why itemSelected() can
    // use it unchecked.
    if (workspace() && workspace()->selectionManager())
      connect(workspace()->selectionManager(), &Gui::SelectionManager::itemSelected, this,
              &UIFileViewer::itemSelected);
    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("tb"));
    toolbar->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    mToolbarView = createViewButton();
    mToolbarTearOff = createTearOffButton();
    row->addWidget(mToolbarView);
    row->addWidget(mToolbarTearOff);
    setTabToolbar(toolbar);
  }
}

QToolButton* UIFileViewer::createViewButton() {
  // Made without a parent: the layout it is added to gives it one, and with that an owner.
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("view"));
  button->setToolTip(ViewerText("Show files in a list or as thumbnails"));
  SetPixmapIcon(button, ":/file_view_icon.png");
  auto* menu = new QMenu(button);
  // The entries under this one command carry their view mode as action data, which
  // customizeAction() compares with the current mode to set the check mark.
  AddStoreEntry(menu, CMD_SHOW_FILES_AS);
  button->setMenu(menu);
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  return button;
}

QToolButton* UIFileViewer::createTearOffButton() {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("tearOff"));
  button->setAutoRaise(true);
  SetPixmapIcon(button, ":/tear_off_icon.png");
  button->setToolTip(ViewerText("Tear off this folder view"));
  connect(button, &QToolButton::clicked, this, &UIFileViewer::createSnapShot);
  return button;
}

// Sets the header up for one of three forms: standalone, docked in a tab, or floating. The
// standalone form ignores the argument.
void UIFileViewer::configHeaderDisplay(bool floating) {
  QXTitleFrame* header = headerFrame();
  auto* icon = header ? header->findChild<QLabel*>(QStringLiteral("floatIcon")) : nullptr;
  auto* text = header ? header->findChild<QLabel*>(QStringLiteral("floatText")) : nullptr;
  // Null is accepted because some widgets are missing in some forms: the toolbar buttons are made
  // only for a docked viewer, and the labels are looked up by name.
  auto setShown = [](QWidget* w, bool shown) {
    if (w) w->setVisible(shown);
  };
  if (isStandalone()) {
    setShown(header, true);
    if (text) {
      text->setText(ViewerText("Folder:"));
      text->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    }
    setShown(text, true);
    setShown(mPath, true);
    setShown(mHeaderView, true);
    setShown(icon, false);
    setShown(mHeaderTearOff, false);
    setShown(mChooser, false);
    setWindowCaption(this, true);
  } else if (!floating) {
    setShown(mToolbarView, true);
    setShown(mToolbarTearOff, true);
    setShown(header, false);
  } else {
    setShown(header, true);
    setShown(mChooser, true);
    setShown(mHeaderTearOff, true);
    setShown(mHeaderView, true);
    for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(text), static_cast<QWidget*>(mPath),
                       static_cast<QWidget*>(mFilterButton), static_cast<QWidget*>(mToolbarView),
                       static_cast<QWidget*>(mToolbarTearOff)})
      setShown(w, false);
    // The chooser has just become visible, so it is filled from the current selection, or with the
    // folder if nothing is selected.
    selectionChanged();
    setWindowCaption(floatingWindow(), false);
  }
}

// With the label "Files", a folder "src" and the caption "main", the standalone form gives "Files
// - src (main)" and the floating one "Files (main)". Without a folder the title is emptied.
void UIFileViewer::setWindowCaption(QWidget* window, bool standaloneForm) {
  if (!window) return;
  if (!mFolder) {
    window->setWindowTitle(QString());
    return;
  }
  const QString label = UITabFloater::label(false);
  const QString caption = workspace() ? workspace()->caption() : QString();
  if (!standaloneForm) {
    window->setWindowTitle(ViewerText("%1 (%2)").arg(label, caption));
    return;
  }
  QString name = mFolder->name();
  if (name.isEmpty()) name = QStringLiteral(" ");
  // All three texts go into one arg() call, which replaces the markers in a single pass. With
  // chained calls a folder named "a%1" would have the caption put into its name.
  window->setWindowTitle(ViewerText("%1 - %2 (%3)").arg(label, name, caption));
}

// Accepts a directory, or a file, for which the parent directory is opened and the file selected.
// For null and other objects it returns false and the folder on show stays, so callers may pass an
// empty mFolder.
bool UIFileViewer::open(Ptr<Obj::Object> object) {
  mFileToSelect = nullptr;
  if (!object) return false;
  if (auto* dir = qobject_cast<Obj::Directory*>(object.get())) {
    mFolder = Ptr<Obj::Directory>(dir);
  } else if (auto* file = qobject_cast<Obj::File*>(object.get())) {
    Obj::Stash* stash = workspace() ? workspace()->stash() : nullptr;
    if (!stash) return false;
    mFileToSelect = Ptr<Obj::File>(file);
    mFolder = stash->createDirectory(file->parentDirectoryPath());
  } else {
    return false;
  }
  // mLastFolder is the folder the views are rooted at. Opening it again skips the rebuild and
  // applies just the view mode, so refreshes through open() are cheap and do not clear the
  // selection.
  if (!mLastFolder || mLastFolder != mFolder) {
    mDetails->clear();
    reconcileFiles();
    mLastFolder = mFolder;
  } else if (Gui::WorkspaceViewOptions* o = options()) {
    setListMode(isStandalone() ? mMode : o->fileViewOption());
  }
  configHeaderDisplay(isFloating());
  mPath->setText(mFolder ? mFolder->path() : QString());
  // Selecting comes last because the file can only be found once the views are rooted at its
  // folder. The member stays set, so the next showEvent() opens and selects the file again.
  if (mFileToSelect) selectFile(mFileToSelect);
  return true;
}

// Acts on the view in front; the other one keeps its selection.
void UIFileViewer::selectFile(const Ptr<Obj::File>& file) {
  if (listView())
    mList->selectItem(Ptr<Obj::Object>(file));
  else
    mThumb->selectItem(Ptr<Obj::Object>(file));
}

void UIFileViewer::selectAll() {
  QAbstractItemView* view = listView() ? static_cast<QAbstractItemView*>(mList) : mThumb;
  if (listView())
    mList->selectAll(QVariant());
  else
    mThumb->selectAll(QVariant());
  view->setFocus(Qt::OtherFocusReason);
}

// Roots the proxy and both views at mFolder. The order matters: first the source model, then the
// root index, then the view mode and sorting, and the refresh last.
void UIFileViewer::reconcileFiles() {
  if (!mFolder) {
    mProxy->setRootIndex(QModelIndex());
    mList->setRootIndex(QModelIndex());
    mThumb->setRootIndex(QModelIndex());
    return;
  }
  Shell::Workspace* ws = workspace();
  Obj::DirectoryTreeModel* model = mFolder->isLocal() ? ws->localDirectoryModel() : ws->depotDirectoryModel();
  if (!model) return;
  // A new source resets the proxy and voids its indexes, so it is set only when it differs, and
  // before any root is taken.
  if (mProxy->sourceModel() != model) mProxy->setSourceModel(model);
  // Selections are dropped while the old root still stands, so that none from the previous folder
  // carries over to the new one.
  if (mList->selectionModel()) mList->selectionModel()->clearSelection();
  if (mThumb->selectionModel()) mThumb->selectionModel()->clearSelection();
  const QModelIndex index = model->ensureDir(mFolder);
  // The model gives an index of its own, but the views work with proxy indexes, so they get the
  // mapped root that the proxy returns.
  const QModelIndex root = mProxy->setRootIndex(index);
  mList->setRootIndex(root);
  mThumb->setRootIndex(root);
  Gui::WorkspaceViewOptions* o = options();
  if (mFolder->isLocal() && o) showLocalFilesChanged(o->showLocalState());
  setListMode(isStandalone() || !o ? mMode : o->fileViewOption());
  if (!mSortedOnce) {
    mSortedOnce = true;
    QHeaderView* header = mList->header();
    // Both values are read before sorting, because sortByColumn() moves the header's indicator.
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    // A proxy that sorts as it goes and already stands on this column and
    // order has just placed the new rows: the two stable sorts there and
    // back would leave every row where it is.
    const bool sorted = mProxy->dynamicSortFilter() && mProxy->sortColumn() == column && mProxy->sortOrder() == order;
    if (!sorted) {
      // Sorting in the opposite order first makes the second call a real change. A request for the
      // order already shown could be taken as nothing to do.
      mList->sortByColumn(column, order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
      mList->sortByColumn(column, order);
    }
  }
  // A folder that is already updating is not asked to refresh a second time.
  if (!mFolder->isUpdating()) model->refreshItem(index);
}

// Drops the objects held from before the change. With mLastFolder null, the next open() takes the
// full path through reconcileFiles().
void UIFileViewer::workspaceChanged() {
  mFileToSelect = nullptr;
  mFolder = nullptr;
  mLastFolder = nullptr;
  reconcileFiles();
}

void UIFileViewer::setListMode(Gui::FileViewOption mode) {
  // Switching pages and sorting can send signals that lead back here. A nested call is dropped,
  // and the outer one finishes with its own mode.
  if (mSwitchingMode) return;
  mSwitchingMode = true;
  if (mode == Gui::FileViewOption_List) {
    mStack->setCurrentWidget(mList);
  } else {
    mThumb->setThumbnailSize(Gui::ThumbnailSizeFromFileViewOption(mode));
    mStack->setCurrentWidget(mThumb);
  }
  // The docked form takes the shared sort column and order again with every switch; a standalone
  // window keeps the sorting it has.
  if (!isStandalone())
    if (Gui::WorkspaceViewOptions* o = options()) setSortColumn(sortOptionColumn(), o->sortOrder());
  mMode = mode;
  mSwitchingMode = false;
}

// The column is looked up in the local model even while the depot model is on show, so both must
// number their properties alike. The result is -1 without options or model, which setSortColumn()
// ignores.
int UIFileViewer::sortOptionColumn() const {
  Gui::WorkspaceViewOptions* o = options();
  Obj::DirectoryTreeModel* model = workspace() ? workspace()->localDirectoryModel() : nullptr;
  return o && model ? model->propertyIndex(o->sortOption()) : -1;
}

void UIFileViewer::showFilesAs(const QVariant& data) {
  const auto mode = Gui::FileViewOption(data.toInt());
  if (isStandalone()) {
    setListMode(mode);
  } else if (Gui::WorkspaceViewOptions* o = options()) {
    // Only the option is written here. Its change signal comes back through
    // fileViewOptionChanged() and open(), which then switches the view.
    o->setFileViewOption(mode);
  }
}

// The folder is unchanged, so open() normally takes its short branch and just applies the new
// mode. Without a folder nothing happens.
void UIFileViewer::fileViewOptionChanged() { open(Ptr<Obj::Object>(mFolder)); }

void UIFileViewer::initThumbnailView() {
  if (Gui::WorkspaceViewOptions* o = options())
    mThumb->setThumbnailSize(Gui::ThumbnailSizeFromFileViewOption(o->fileViewOption()));
}

// ---- Sorting

void UIFileViewer::setSortColumn(int column, Qt::SortOrder order) {
  if (column >= 0) mList->sortByColumn(column, order);
}

void UIFileViewer::sortOptionChanged() {
  if (Gui::WorkspaceViewOptions* o = options()) setSortColumn(sortOptionColumn(), o->sortOrder());
}

void UIFileViewer::sortOrderChanged() {
  if (Gui::WorkspaceViewOptions* o = options()) mProxy->sort(sortOptionColumn(), o->sortOrder());
}

// The header has already flipped its indicator when the click arrives. If the options sort by
// column 3, a click on 3 stores the new order. A click on 5 stores that column's property name
// instead, and sortOptionChanged() then sorts by it in the order stored before.
void UIFileViewer::handleSortChanged(int column) {
  Gui::WorkspaceViewOptions* o = options();
  Obj::DirectoryTreeModel* model = workspace() ? workspace()->localDirectoryModel() : nullptr;
  if (!o) return;
  if (column == sortOptionColumn()) {
    o->setSortOrder(mList->header()->sortIndicatorOrder());
  } else if (model) {
    o->setSortOption(model->headerData(column, Qt::Horizontal, Obj::PropertyHeaderRole).toString());
  }
}

// ---- Which files show

void UIFileViewer::showHiddenFilesChanged() {
  Gui::WorkspaceViewOptions* o = options();
  // The filter hides, the option shows, hence the negation. Missing options count as "do not
  // show".
  mProxy->setFilter(Gui::DefaultProxyModel::HideHiddenFiles, !(o && o->showHiddenFiles()));
}

void UIFileViewer::showLocalFilesChanged(Obj::ShowLocalOnly state) {
  using P = Gui::DefaultProxyModel;
  // The two filters contradict each other, as together they would leave no file. Each case
  // therefore switches the opposite one off before it enables its own, and an unknown state
  // changes nothing.
  switch (state) {
    case Obj::HideLocalFiles:
      mProxy->disableFilter(P::ShowOnlyFilesNotInDepot);
      mProxy->enableFilter(P::HideFilesNotInDepot);
      break;
    case Obj::ShowLocalAndDepotFiles: mProxy->disableFilter(P::HideFilesNotInDepot | P::ShowOnlyFilesNotInDepot); break;
    case Obj::ShowOnlyLocalFiles:
      mProxy->disableFilter(P::HideFilesNotInDepot);
      mProxy->enableFilter(P::ShowOnlyFilesNotInDepot);
      break;
    default: break;
  }
}

// This command and those down to hideHiddenFiles() write only the shared options, also from a
// standalone window. For local and hidden files, a docked viewer's filters follow through the
// slots connected in init().
void UIFileViewer::showDeletedFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowDeletedFiles(true);
}

void UIFileViewer::hideDeletedFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowDeletedFiles(false);
}

void UIFileViewer::showLocalAndDepotFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowLocalFiles(Obj::ShowLocalAndDepotFiles);
}

void UIFileViewer::hideLocalFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowLocalFiles(Obj::HideLocalFiles);
}

void UIFileViewer::showOnlyLocalFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowLocalFiles(Obj::ShowOnlyLocalFiles);
}

void UIFileViewer::showHiddenFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowHiddenFiles(true);
}

void UIFileViewer::hideHiddenFiles(const QVariant&) {
  if (Gui::WorkspaceViewOptions* o = options()) o->setShowHiddenFiles(false);
}

// ---- Command states

void UIFileViewer::customizeFilterAction(QAction* action, LocalDepot localDepot, FilterShow show,
                                         bool (Gui::WorkspaceViewOptions::*accessor)() const) const {
  if (!mFolder) return;
  // A depot filter is enabled for depot folders and a local one for local folders. With Depot and
  // a local folder, true is compared with false, and the action is disabled.
  action->setEnabled(mFolder->isLocal() == (localDepot == Local));
  // The Show and Hide entries read the same option. If it is false, Hide compares false with false
  // and is checked, while Show is not.
  if (Gui::WorkspaceViewOptions* o = options()) action->setChecked((o->*accessor)() == (show == Show));
}

void UIFileViewer::customizeAction(const StringID& command, QAction* action) {
  // The base class goes first so that the states set below are the ones that last.
  Responder::customizeAction(command, action);
  using O = Gui::WorkspaceViewOptions;
  Gui::WorkspaceViewOptions* o = options();
  // Shared by the three local file commands, of which the one matching the current state is
  // checked. Without a folder or options the action is disabled and its check mark left as it was.
  auto localState = [&](Obj::ShowLocalOnly state) {
    if (!mFolder || !o) {
      action->setEnabled(false);
      return;
    }
    action->setEnabled(mFolder->isLocal());
    action->setChecked(o->showLocalState() == state);
  };
  if (command == CMD_SHOW_DELETED_FILES) {
    customizeFilterAction(action, Depot, Show, &O::showDeletedFiles);
  } else if (command == CMD_HIDE_DELETED_FILES) {
    customizeFilterAction(action, Depot, Hide, &O::showDeletedFiles);
  } else if (command == CMD_SHOW_HIDDEN_FILES) {
    customizeFilterAction(action, Local, Show, &O::showHiddenFiles);
  } else if (command == CMD_HIDE_HIDDEN_FILES) {
    customizeFilterAction(action, Local, Hide, &O::showHiddenFiles);
  } else if (command == CMD_SHOW_LOCAL_AND_DEPOT_FILES) {
    localState(Obj::ShowLocalAndDepotFiles);
  } else if (command == CMD_HIDE_LOCAL_FILES) {
    localState(Obj::HideLocalFiles);
  } else if (command == CMD_SHOW_ONLY_LOCAL_FILES) {
    localState(Obj::ShowOnlyLocalFiles);
  } else if (command == CMD_SHOW_FILES_AS) {
    const int mode = action->data().toInt();
    if (isStandalone())
      action->setChecked(mode == mMode);
    else
      action->setChecked(o && mode == o->fileViewOption());
  }
}

// ---- Selection

void UIFileViewer::selectionChanged() {
  QAbstractItemView* view = listView() ? static_cast<QAbstractItemView*>(mList) : mThumb;
  QItemSelectionModel* selection = view->selectionModel();
  Ptr<Obj::Object> object;
  // A current index can remain after everything was deselected, so it counts only while there is a
  // selection. Of several selected rows, the current one supplies the object.
  if (selection && selection->hasSelection())
    if (Obj::ObjectTreeItem* item = Gui::DefaultTreeView::ItemForIndex(selection->currentIndex()))
      object = item->object();
  handleNewSelection(object, selection);
}

void UIFileViewer::handleNewSelection(const Ptr<Obj::Object>& object, QItemSelectionModel* selectionModel) {
  if (!object) {
    // With nothing selected, the chooser goes back to the folder itself.
    if (mFolder) mChooser->setPath(Ptr<Obj::FileSpec>(mFolder), true);
  } else {
    // Only the docked form tells the selection manager, so browsing in a standalone window does
    // not change the selection elsewhere. It names itself as the source of the change.
    if (!isStandalone() && workspace()->selectionManager())
      workspace()->selectionManager()->itemChanged(object, this, selectionModel, {});
    auto* spec = qobject_cast<Obj::FileSpec*>(object.get());
    mChooser->setPath(Ptr<Obj::FileSpec>(spec), true);
  }
  mDetails->objectChanged(object.get());
}

void UIFileViewer::itemSelected() {
  Gui::SelectionManager* manager = workspace()->selectionManager();
  const Ptr<Obj::Object> selected = manager->selectedObject();
  // The folder is opened before the selection is copied, because the selected rows have to be
  // under the views' root. If the object cannot be opened, the old folder stays, but the details
  // still change.
  open(selected);
  mDetails->objectChanged(selected.get());
  // The manager's selection model is preferred; its list of objects serves when there is none.
  if (manager->selectionModel()) {
    if (listView())
      mList->setCurrentSelections(manager->selectionModel());
    else
      mThumb->setCurrentSelections(manager->selectionModel());
  } else if (listView()) {
    mList->setCurrentSelections(manager->currentObjects());
  } else {
    mThumb->setCurrentSelections(manager->currentObjects());
  }
}

void UIFileViewer::setListFilter(const QString& path) {
  Obj::Stash* stash = workspace()->stash();
  if (!stash) return;
  Ptr<Obj::Directory> dir = stash->createDirectory(path);
  // A path that yields no directory leads to the root directory instead of leaving the view as it
  // is.
  if (!dir) dir = stash->rootDirectory();
  open(Ptr<Obj::Object>(dir));
  // There is no selection model to pass on here, as the folder comes from the chooser and not from
  // a view.
  handleNewSelection(Ptr<Obj::Object>(dir), nullptr);
}

void UIFileViewer::handleDoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  Obj::ObjectTreeItem* item = Gui::DefaultTreeView::ItemForIndex(index);
  Ptr<Obj::Object> object = item ? item->object() : Ptr<Obj::Object>();
  // Directories are entered on a double click; other objects are ignored here.
  if (object && qobject_cast<Obj::Directory*>(object.get())) open(object);
}

void UIFileViewer::refreshAll() {}

// ---- Showing and activation

void UIFileViewer::showEvent(QShowEvent* event) {
  if (!isStandalone() && workspace() && workspace()->isValid()) {
    if (mFileToSelect) {
      // Copied first, because open() resets the member as soon as it starts.
      const Ptr<Obj::Object> file(mFileToSelect);
      mFileToSelect = nullptr;
      open(file);
    } else {
      open(Ptr<Obj::Object>(mFolder));
    }
  }
  QWidget::showEvent(event);
}

void UIFileViewer::changeEvent(QEvent* event) {
  UITabFloater::changeEvent(event);
  // When the window becomes active, the current folder is opened again. This applies the shared
  // view mode without rebuilding the listing.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isStandalone())
    open(Ptr<Obj::Object>(mFolder));
}

// ---- Context menu and tear-off

void UIFileViewer::handleContextMenu(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  auto* sort = new Shell::TreeSortMenuItems(menu);
  sort->setTitle(ViewerText("Sort By"));
  menu->addMenu(sort);
  auto* showAs = new QMenu(ViewerText("Show Files As"), menu);
  AddStoreEntry(showAs, CMD_SHOW_FILES_AS);
  menu->addMenu(showAs);
  menu->exec(event->globalPos());
  // exec() returns once the menu has closed, so it can be deleted here, and its submenus go with
  // it as its children.
  delete menu;
  event->accept();
}

void UIFileViewer::createSnapShot() { tearOff(QVariant()); }

void UIFileViewer::tearOff(const QVariant& data) {
  if (!mFolder) return;
  // This is the command FileViewerHandler is registered for. It opens a standalone window on the
  // folder, or brings up the one that already shows it.
  const Gui::Command command(CMD_FILE_DETAILS, Ptr<Obj::Object>(mFolder), 0);
  Gui::CommandHandler::Handle(command, workspace(), data);
}

// ---- Standalone windows

bool FileViewerHandler::handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant&) {
  const QVector<Ptr<Obj::Object>> objects = command.getObjects();
  auto* ws = qobject_cast<Shell::Workspace*>(workspace);
  Ptr<Obj::Object> object = objects.isEmpty() ? Ptr<Obj::Object>() : objects.first();
  // False means the command was not handled. Only the first object counts, and it must be a
  // directory.
  if (!ws || !object || !qobject_cast<Obj::Directory*>(object.get())) return false;
  Gui::WindowManager* windows = ws->windowManager();
  // The window manager finds windows by object, so a folder that already has a window gets no
  // second one.
  if (windows && windows->getWindow(object)) {
    windows->showWindow(object);
    return true;
  }
  UIFileViewer* viewer = UIFileViewer::Create(ShowPage(ShowPage::FolderDetailsPage), ws, true, nullptr);
  if (!viewer) return false;
  // The window has no parent to own it, so it deletes itself when closed.
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  if (windows)
    windows->registerAndShowWindow(object, viewer);
  else
    viewer->show();
  // A standalone window does not load anything in showEvent(), so the folder has to be opened
  // explicitly. This also sets the window title.
  viewer->open(object);
  return true;
}

bool FileViewerHandler::customizeAction(const Gui::Command& command, Gui::Workspace*, QAction* action) {
  // Checks the count only; handle() is what turns down an object that is not a directory.
  action->setEnabled(command.getObjects().size() == 1);
  return true;
}

qx::ECode FileViewerHandler::Initialize() {
  // A second call keeps the existing map and does not register the handler again.
  if (registry) return qx::ok;
  registry = new Gui::CommandHandlerMap;
  registry->registerHandler(CMD_FILE_DETAILS, new FileViewerHandler);
  return qx::ok;
}

qx::ECode FileViewerHandler::Uninitialize() {
  delete registry;
  // Reset so that a later Initialize() builds a new map instead of taking the deleted one for a
  // live one.
  registry = nullptr;
  return qx::ok;
}
