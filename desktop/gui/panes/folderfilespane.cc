/*
 * Shows the files of a submitted change or a label in two trees, each over its own model: recorded
 * revisions and workspace files. handleObjectUpdate() hands the object to both models as a form,
 * clears them and calls runOperation(), which fetches for the checked radio button. Either model's
 * done signal leads to modelDone(), which picks the tree or the plain text view and puts the count
 * in the tab title. createUI() must have run before busy(), runOperation() or modelDone(), which
 * use the models unchecked.
 */
#include "desktop/gui/panes/folderfilespane.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStackedLayout>
#include <QSyntaxHighlighter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/agents/filemodel.h"
#include "desktop/agents/folderfilesmodel.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/codetextedit.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/op/map.h"
#include "desktop/shell/preferenceheaderview.h"
#include "desktop/shell/shellworkspace.h"

FolderFilesPane::FolderFilesPane(QWidget* parent) : RevPane(parent), Responder(this) {}

FolderFilesPane::~FolderFilesPane() = default;

// The first button's text is chosen from mObjectType here and not changed later, so the type has
// to be set before the UI is built.
void FolderFilesPane::createUI() {
  auto* layout = new QVBoxLayout(this);
  mRevButton = new QRadioButton(mObjectType == Obj::LABEL ? tr("Labeled revisions") : tr("Revisions in changelist"),
                                this);
  mRevButton->setObjectName(QStringLiteral("revisions"));
  mRevButton->setChecked(true);
  mFileButton = new QRadioButton(tr("Workspace versions of files"), this);
  mFileButton->setObjectName(QStringLiteral("files"));
  auto* group = new QButtonGroup(this);
  group->setObjectName(QStringLiteral("showFilesGroup"));
  group->addButton(mRevButton);
  group->addButton(mFileButton);
  // idClicked fires on a user's click and not on setChecked(), so checking mRevButton in code
  // starts no fetch.
  connect(group, &QButtonGroup::idClicked, this, &FolderFilesPane::showFilesClicked);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mRevButton);
  buttons->addWidget(mFileButton);
  buttons->addStretch();
  layout->addLayout(buttons);

  createRevisionsList();
  createFilesList();

  mOverLimitView = new CodeTextEdit(this);
  mOverLimitView->setObjectName(QStringLiteral("mOverLimitView"));
  mOverLimitView->setReadOnly(true);
  // Greying the blanks of every line costs more than building the text of
  // a long list, and paths hold few blanks worth marking.
  if (auto* blanks = mOverLimitView->findChild<QSyntaxHighlighter*>()) blanks->setDocument(nullptr);

  mStack = new QStackedLayout;
  mStack->setObjectName(QStringLiteral("stack"));
  mStack->addWidget(mRevList);
  mStack->addWidget(mFileList);
  mStack->addWidget(mOverLimitView);
  mStack->setCurrentWidget(mRevList);
  layout->addLayout(mStack);

  if (Platform::ID() == Platform::MacID) {
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(8);
  }
  if (CmdAction* find = ActionStore::Global()->findAction(CMD_FIND, QVariant())) addAction(find);
}

void FolderFilesPane::createRevisionsList() {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  mRevList = new Gui::DefaultTreeView(this);
  mRevList->setObjectName(QStringLiteral("revList"));
  mRevList->init(mWorkspace);
  mRevList->setRootIsDecorated(false);
  mRevList->focusOnShow = false;
  mRevList->setSelectionMode(QAbstractItemView::ExtendedSelection);

  mRevModel = new Obj::FolderFilesModel(stash, this);
  mRevModel->registerObjectHandler(Obj::FILE_REVISION, new Gui::FileRevision(stash));
  mRevModel->registerObjectHandler(Obj::TEXT, new Gui::Text(stash));
  mRevModel->setPropertyType(Obj::FILE_REVISION);
  mRevList->setModel(mRevList->createProxy(mRevModel));

  auto* header = new Shell::PreferenceHeaderView(mRevList, mWorkspace ? mWorkspace->scopeName() : QString(), false);
  header->setObjectName(QStringLiteral("FilesInChangelistRevTab"));
  // The tree deletes its previous header here and takes over the new one, so settings made on the
  // old one would be lost.
  mRevList->setHeader(header);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->configureColumns({QStringLiteral("Icon"), QStringLiteral("name"), QStringLiteral("revision"),
                            QStringLiteral("directoryPath"), QStringLiteral("fileType"), QStringLiteral("action")},
                           Shell::PreferenceHeaderView::FixedColumns);
  connect(mRevModel, &Obj::FolderFilesModel::done, this, &FolderFilesPane::modelDone);
}

void FolderFilesPane::createFilesList() {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  mFileModel = new Obj::SpecFileModel(stash, this);
  mFileModel->registerObjectHandler(Obj::FILE, new Gui::FileShortName(stash));
  mFileModel->registerObjectHandler(Obj::TEXT, new Gui::FileText(stash));
  mFileModel->setEmptyModelString(tr("No Files Found"));
  mFileModel->setPropertyType(Obj::FILE);

  mFileList = new Gui::FileHandlerView(this);
  mFileList->setObjectName(QStringLiteral("fileList"));
  mFileList->init(mWorkspace);
  mFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QAbstractProxyModel* proxy = mFileList->createProxy(mFileModel, Obj::SortValueRole);
  // With dynamic sorting off, the proxy doesn't sort or filter again on each change of the source
  // model, so rows keep their place while file data comes in.
  if (auto* p = qobject_cast<Gui::DefaultProxyModel*>(proxy)) p->setDynamicSortFilter(false);
  mFileList->setModel(proxy);

  auto* header = new Shell::PreferenceHeaderView(mFileList, mWorkspace ? mWorkspace->scopeName() : QString(), false);
  header->setObjectName(QString::fromLatin1(metaObject()->className()));
  mFileList->setHeader(header);
  header->setSortDefaults(1, Qt::AscendingOrder);
  header->lockedColumnCount = 1;
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->configureColumns({QStringLiteral("name"), QStringLiteral("directoryPath"),
                            QStringLiteral("haveHeadRevision"), QStringLiteral("localModificationDate"),
                            QStringLiteral("fileSize"), QStringLiteral("localKind"), QStringLiteral("fileType")},
                           Shell::PreferenceHeaderView::UserColumns);
  connect(mFileModel, &Obj::SpecFileModel::done, this, &FolderFilesPane::modelDone);
}

// One gate for both lists: while either model fetches, neither gets a new form and runOperation()
// starts no second fetch.
bool FolderFilesPane::busy() const { return mRevModel->loading() || mFileModel->fetchingFiles(); }

void FolderFilesPane::handleObjectUpdate() {
  if (!mRevModel) return;
  if (!mObject || (mObject->objectType() != Obj::CHANGE && mObject->objectType() != Obj::LABEL)) {
    clearAll();
    return;
  }
  if (!busy()) {
    // An object that is no form gives a null pointer here, and runOperation() then skips the fetch
    // because form() is null.
    Ptr<Obj::Form> form(qobject_cast<Obj::Form*>(mObject.get()));
    mRevModel->setForm(form);
    mFileModel->setForm(form);
  }
  // Set before runOperation(), which resets it once it has started a fetch. In a hidden pane with
  // counts off it stays true, as the lists are still to be fetched.
  mUpdateOnShow = true;
  if (isShowing() || Gui::ShowItemCounts()) {
    // Clearing comes first because runOperation() fetches only into an empty model; otherwise the
    // previous object's rows would pass for the new one's.
    clearAll();
    runOperation();
    return;
  }
  if (mTabWidget) mTabWidget->setTabText(mTabWidget->indexOf(this), tr("Files"));
}

// Goes straight to modelDone() when the checked list is already filled or has no form, so
// switching back to a loaded list starts no new fetch.
void FolderFilesPane::runOperation() {
  if (busy()) return;
  // The plain list stands for either list, so the button tells which one
  // is asked for; a hidden pane that counts fetches that one too, so the
  // count is of the list the user picked.
  if (!mFileButton->isChecked()) {
    if (mRevModel->form() && mRevModel->emptyModel()) {
      mRevModel->findRevisions();
      mUpdateOnShow = false;
      return;
    }
  } else if (mFileModel->form() && mFileModel->emptyModel()) {
    const QStringList revisions = mRevModel->revisionPaths();
    // A label's loaded revisions already name its files, so their paths are reused. For a change,
    // or a label with no revisions loaded, the model fetches the files itself.
    if (mObject && mObject->objectType() == Obj::LABEL && !mRevModel->emptyModel())
      mFileModel->addFilesFromRevs(revisions);
    else
      mFileModel->fetchFiles();
    mUpdateOnShow = false;
    return;
  }
  modelDone();
}

void FolderFilesPane::showFilesClicked() {
  mStack->setCurrentWidget(mRevButton->isChecked() ? static_cast<QWidget*>(mRevList) : mFileList);
  runOperation();
}

// Serves both models, so the checked button and not the sender decides which list is counted and
// shown.
void FolderFilesPane::modelDone() {
  const bool revisions = mRevButton->isChecked();
  const QStringList entries = revisions ? mRevModel->revisionPaths() : mFileModel->files();
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  // The limit itself still fits the tree: with a limit of 1000, 1000 entries stay rows and 1001
  // become text. Without a stash the tree is used.
  if (stash && entries.size() > stash->maxChangelistFileCount()) {
    mOverLimitView->setPlainText(entries.join(QLatin1Char('\n')));
    mStack->setCurrentWidget(mOverLimitView);
  } else {
    mStack->setCurrentWidget(revisions ? static_cast<QWidget*>(mRevList) : mFileList);
  }
  updateTabText(entries.size());
}

void FolderFilesPane::updateTabText(int count) {
  if (!mTabWidget) return;
  QString title = tr("Files");
  if (Gui::ShowItemCounts()) title += QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
  mTabWidget->setTabText(mTabWidget->indexOf(this), title);
}

void FolderFilesPane::handleFilterUpdate() {
  if (!mRevModel) return;
  QStringList paths;
  if (Core::Path::IsDepotPath(mFilter)) {
    paths << mFilter;
  } else {
    // The revision model is given depot paths, so a local path is mapped first. Without a stash no
    // mapping is possible and the list stays empty.
    Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
    if (stash) paths = Op::Map::MapFileLocalToDepot(mFilter, stash->context());
  }
  mRevModel->setFilterPaths(paths);
}

// Does nothing while a tree is on screen. The dialog is created once and reused, so its search
// text and target are set again on each call.
void FolderFilesPane::showFindDialog(const QVariant&) {
  if (!mOverLimitView || mStack->currentWidget() != mOverLimitView) return;
  if (!mFindDialog) {
    mFindDialog = new FindTextDialog(this, FindTextDialog::StandardFlags());
    mFindDialog->setContainerString(tr("form"));
  }
  mFindDialog->setSearchString(mOverLimitView->textCursor().selectedText());
  mFindDialog->setTargetObject(mOverLimitView);
  mFindDialog->show();
}

void FolderFilesPane::clearAll() {
  if (!mRevModel) return;
  mRevModel->clear();
  mFileModel->clear();
  updateTabText(0);
}
