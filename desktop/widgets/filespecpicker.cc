/*
 * Builds modal-style dialogs around a folder tree and reads the user's selection back from it.
 * Both dialogs are empty shells until init() creates their panes, and each pane translates the
 * filter choices into settings on its tree. A selection travels from the tree into the pane's own
 * list, and the dialogs pass on that list or its first entry. The all-specs picker works through
 * whichever tab is current, both when it reads a selection and when it sets one.
 */
#include "desktop/widgets/filespecpicker.h"

#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/agents/directorytreemodel.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/views/directorytreeview.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"

namespace {

// Cancel to reject and OK to accept, named after their roles.
void AddButtons(QDialog* dialog, QWidget* body, bool okIsDefault) {
  auto* cancel = new QPushButton(QDialog::tr("Cancel"));
  // An auto-default button becomes the dialog's default when it gets the focus; turning that off
  // keeps Cancel from taking over the Enter key.
  cancel->setAutoDefault(false);
  auto* ok = new QPushButton(QDialog::tr("OK"));
  ok->setAutoDefault(okIsDefault);
  ok->setDefault(okIsDefault);
  // The buttons drive the dialog directly, so the box's own accepted and rejected signals need no
  // connection; adding one would close the dialog twice per click.
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  auto* box = new DialogButtonBox(dialog);
  box->addButton(cancel, QDialogButtonBox::RejectRole);
  box->addButton(ok, QDialogButtonBox::AcceptRole);
  ObjectNameUtil::ApplyStandardButtonNames(box);
  // A widget holds a single layout, so this step, and with it each dialog's init(), is meant to
  // run once per dialog.
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(body);
  layout->addWidget(box);
}

}  // namespace

// ---- The pane

UIFileSpecPickerPane::UIFileSpecPickerPane(QWidget* parent) : QWidget(parent), tree(new Gui::DirectoryTreeView(this)) {
  setObjectName(QStringLiteral("fileSpecPicker"));
  tree->setObjectName(QStringLiteral("tree"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree, 100);
  tree->setDragEnabled(false);
  tree->setAcceptDrops(false);
  tree->setDragDropMode(QAbstractItemView::NoDragDrop);
  tree->setRootIsDecorated(true);
  tree->header()->hide();
}

// The choices arrive as ints because the enumerations are nested in UIFileSpecPicker, which the
// header defines after this class.
void UIFileSpecPickerPane::init(Shell::Workspace* workspace, Ptr<Obj::Directory> start, int selectionStyle,
                                int specsAllowed, int depotFilesFilter, int depotDeletedFilter, int importedFilter,
                                bool anchorAtStart) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  // A missing start becomes the depot root. Without a stash as well, start stays null, local is
  // false and the tree is still set up as a depot tree.
  if (!start && stash) start = stash->createDirectory(Core::Path::DepotRootPath());
  const bool local = start && start->isLocal();
  tree->init(workspace, !local, specsAllowed == UIFileSpecPicker::FoldersOnly);
  tree->setShowsDeletedFiles(depotDeletedFilter == UIFileSpecPicker::ShowDeletedDepotFiles ? Obj::ShowDeleted
                                                                                           : Obj::HideDeletedFiles);
  // The filter is only ever switched on here; ShowImportedFiles leaves the proxy as it is, and
  // without a proxy the choice has no effect.
  if (Gui::DefaultProxyModel* proxy = tree->proxyModel()) {
    if (importedFilter == UIFileSpecPicker::HideImportedFiles)
      proxy->enableFilter(Gui::DefaultProxyModel::HideImportedFiles);
  }
  tree->setContextMenuPolicy(Qt::NoContextMenu);
  // The workspace filter concerns depot trees alone, so for a local start depotFilesFilter is
  // ignored.
  if (!local)
    tree->setDepotViewOption(depotFilesFilter == UIFileSpecPicker::WorkspaceDepotFiles
                                 ? Gui::DepotViewOption_FilteredByClient
                                 : Gui::DepotViewOption_Unfiltered,
                             Gui::DirectoryTreeView::SetModelOnly);
  tree->setIgnoreDoubleClick();
  // SelectMany keeps the selection mode the view already has.
  if (selectionStyle == UIFileSpecPicker::SelectOne) tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The anchor is the start folder if asked for, else the root of the tree's own side. For a depot
  // folder below the root with anchorAtStart false, the tree is anchored at the depot root and the
  // folder is then selected in it.
  QString anchor;
  if (anchorAtStart && start)
    anchor = start->path();
  else if (local)
    anchor = stash ? stash->rootDirectoryPath() : QString();
  else
    anchor = Core::Path::DepotRootPath();
  tree->setAnchor(anchor);
  if (start && !start->isRootDir()) tree->setSelectedFileSpec(Ptr<Obj::FileSpec>(start.get()));
}

// The reference is to the pane's own list, which each call refills. An earlier result therefore
// changes with the next call, and objects held only by the old list are released.
QVector<Ptr<Obj::Object>>& UIFileSpecPickerPane::getFileSpecList() {
  fileSpecs.clear();
  fileSpecs = tree->currentSelections();
  return fileSpecs;
}

void UIFileSpecPickerPane::setFileSpec(Ptr<Obj::FileSpec> spec) { tree->setSelectedFileSpec(spec); }

void UIFileSpecPickerPane::hideDepotType(Obj::DepotType type) { tree->hideDepotType(type); }

// ---- The single-pane picker

UIFileSpecPicker::UIFileSpecPicker(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // These flags replace the ones given to the constructor. Only a picker without a parent gets
  // minimize, maximize and close buttons.
  Qt::WindowFlags f = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (!parent) f |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
  setWindowFlags(f);
}

// Must run before getFileSpecList() and hideDepotType(), which use the pane without checking for
// it.
void UIFileSpecPicker::init(Shell::Workspace* workspace, Ptr<Obj::Directory> start, SelectionStyle selectionStyle,
                            SpecsAllowed specsAllowed, DepotFilesFilter depotFilesFilter,
                            DepotDeletedFilter depotDeletedFilter, DepotImportedFilesFilter importedFilter,
                            bool anchorAtStart) {
  setObjectName(QStringLiteral("picker"));
  setSizeGripEnabled(true);
  setWindowTitle(specsAllowed == FoldersOnly ? tr("Browse for Folder") : tr("Browse for Files/Folder"));
  pane = new UIFileSpecPickerPane(this);
  pane->setObjectName(QStringLiteral("pickerPane"));
  pane->init(workspace, start, selectionStyle, specsAllowed, depotFilesFilter, depotDeletedFilter, importedFilter,
             anchorAtStart);
  AddButtons(this, pane, false);
}

QVector<Ptr<Obj::Object>>& UIFileSpecPicker::getFileSpecList() { return pane->getFileSpecList(); }

void UIFileSpecPicker::hideDepotType(Obj::DepotType type) { pane->hideDepotType(type); }

// ---- The all-specs picker

UIFileAllSpecsPicker::UIFileAllSpecsPicker(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  setObjectName(QStringLiteral("UIFileAllSpecsPicker"));
  if (Platform::ID() == Platform::MacID)
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  else
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
}

void UIFileAllSpecsPicker::init(Shell::Workspace* workspace, UIFileSpecPicker::SelectionStyle selectionStyle,
                                UIFileSpecPicker::SpecsAllowed specsAllowed,
                                UIFileSpecPicker::DepotFilesFilter depotFilesFilter,
                                UIFileSpecPicker::DepotDeletedFilter depotDeletedFilter) {
  setSizeGripEnabled(true);
  setWindowTitle(tr("Select a Folder or File"));
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabs"));
  depotPane = new UIFileSpecPickerPane(tabs);
  depotPane->setObjectName(QStringLiteral("depot"));
  depotPane->init(workspace, stash ? stash->createDirectory(Core::Path::DepotRootPath()) : Ptr<Obj::Directory>(),
                  selectionStyle, specsAllowed, depotFilesFilter, depotDeletedFilter,
                  UIFileSpecPicker::HideImportedFiles, true);
  tabs->addTab(depotPane, QIcon(QStringLiteral(":/depot_tree_tab_icon.png")), tr("&Depot"));
  // Without a valid client there is no second tab and workspacePane stays null, which
  // setFileSpec() has to allow for.
  if (stash && stash->isClientValid()) {
    workspacePane = new UIFileSpecPickerPane(tabs);
    workspacePane->setObjectName(QStringLiteral("local"));
    workspacePane->init(workspace, stash->rootDirectory(), selectionStyle, specsAllowed, depotFilesFilter,
                        depotDeletedFilter, UIFileSpecPicker::HideImportedFiles, true);
    tabs->addTab(workspacePane, QIcon(QStringLiteral(":/workspace_tree_tab_icon.png")), tr("&Workspace"));
  }
  AddButtons(this, tabs, true);
}

Obj::FileSpec* UIFileAllSpecsPicker::fileSpec() {
  // Only the visible tab counts; a selection left in the other one is ignored. Before init() there
  // are no tabs and the answer is null.
  auto* pane = qobject_cast<UIFileSpecPickerPane*>(tabs ? tabs->currentWidget() : nullptr);
  if (!pane) return nullptr;
  // Binding by reference matters: the pane's list keeps the object alive after this method returns
  // its raw pointer. With several entries selected, the first one wins.
  const QVector<Ptr<Obj::Object>>& list = pane->getFileSpecList();
  if (list.isEmpty()) return nullptr;
  return qobject_cast<Obj::FileSpec*>(list.first().get());
}

void UIFileAllSpecsPicker::setFileSpec(Ptr<Obj::FileSpec> spec) {
  if (!spec || !tabs) return;
  // The tab is switched along with the selection so that fileSpec() reads from the pane just set.
  // A local spec changes nothing when there is no workspace tab.
  if (!spec->isLocal()) {
    tabs->setCurrentWidget(depotPane);
    depotPane->setFileSpec(spec);
  } else if (workspacePane) {
    tabs->setCurrentWidget(workspacePane);
    workspacePane->setFileSpec(spec);
  }
}

void UIFileAllSpecsPicker::hideDepotType(Obj::DepotType type) {
  // A call before init() is dropped and not remembered, so hide types after it.
  if (depotPane) depotPane->hideDepotType(type);
}
