/*
 * Builds and runs the dialog in which a spec is chosen. CreateFormPicker makes the dialog, Create
 * puts the picker in it, and init adds the buttons and wires them to the list. OK and a double
 * click go through accept, a newly made workspace goes through workspaceDialogAccepted, and both
 * end in emitList, which signals the forms and closes the dialog. Slots on those signals may
 * destroy the picker, so a QPointer is tested after emitting before a member is touched.
 */
#include "desktop/widgets/uispecpicker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <numeric>

#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/obj/client.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uisplitter.h"
#include "desktop/widgets/workspacedialog.h"

namespace {

QString PickerText(const char* text) { return QCoreApplication::translate("UISpecPicker", text); }

Ptr<Obj::Object> ObjectOf(const QModelIndex& index) {
  auto* item = index.data(Obj::ObjectTreeItemRole).value<Obj::ObjectTreeItem*>();
  return item ? item->object() : Ptr<Obj::Object>();
}

}  // namespace

UISpecPicker::UISpecPicker(const Query& query, QWidget* parent, SpecPickerState s)
    : UISpecList(query, parent), state(s) {
  pickerMode = true;
}

UISpecPicker::~UISpecPicker() = default;

UISpecPicker* UISpecPicker::CreateFormPicker(const ShowPage& page, Shell::Workspace* workspace, const Query& query,
                                             bool sheet, QWidget* parent, SpecPickerState state) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("formPicker"));
  dialog->setSizeGripEnabled(true);
  dialog->setModal(true);
  // True when the dialog is shown by itself and not through the window manager: on the Mac, for a
  // sheet or under a parent that is a QDialog.
  bool direct = false;
  if (Platform::ID() == Platform::MacID) {
    if (sheet) {
      // Narrows the application modality that setModal(true) chose: a sheet blocks its parent
      // window, not the whole application.
      dialog->setWindowModality(Qt::WindowModal);
      dialog->setWindowFlags(Qt::Sheet);
      direct = true;
    } else {
      dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
      direct = parent && parent->inherits("QDialog");
    }
  } else {
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  }
  // close() deletes through deleteLater, so a picker closed from one of its own slots stays valid
  // until control is back in the event loop.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(12, 12, 12, 12);
  // The dialog must already be the parent here, because init finds it through dialog() to set the
  // window title.
  UISpecPicker* picker = Create(page, workspace, query, dialog, state);
  if (!picker) {
    delete dialog;
    return nullptr;
  }
  layout->addWidget(picker);
  if (page == ShowPage::DepotsPage || page == ShowPage::UsersPage || page == ShowPage::GroupsPage)
    picker->listWidget()->filterWidget()->hideFilter();
  Gui::WindowManager* windows = workspace ? workspace->windowManager() : nullptr;
  if (direct || !windows) {
    dialog->show();
  } else {
    // Under its own dialog: a key per page type would leave a second
    // picker of the type unregistered, never shown and never deleted.
    windows->registerAndShowWindow(dialog, dialog, false);
  }
  // The list widget asked for a fresh list before the shown view connected
  // the list, so the ask was dropped, and a list the connection shares
  // (users, groups, depots) would show what an earlier picker read. A list
  // being read is not read twice.
  picker->listWidget()->refreshFilter();
  return picker;
}

UISpecPicker* UISpecPicker::CreateWorkspaceSelectPicker(Shell::Workspace* workspace, QWidget* parent, bool sheet,
                                                        SpecPickerState state) {
  return CreateFormPicker(ShowPage(ShowPage::WorkspacesPage), workspace,
                          Obj::FormListFilter::CurrentUserAndValidHostQuery(), sheet, parent, state);
}

UISpecPicker* UISpecPicker::Create(const ShowPage& page, Shell::Workspace* workspace, const Query& query,
                                   QWidget* parent, SpecPickerState state) {
  auto* picker = new UISpecPicker(query, parent, state);
  if (!picker->init(page, workspace, false)) {
    delete picker;
    return nullptr;
  }
  return picker;
}

QString UISpecPicker::pageToStringName(const ShowPage& page) {
  switch (page.type()) {
    case ShowPage::DepotsPage: return QStringLiteral("DepotPicker");
    case ShowPage::BranchesPage: return QStringLiteral("BranchPicker");
    case ShowPage::WorkspacesPage: return QStringLiteral("ClientPicker");
    case ShowPage::GroupsPage: return QStringLiteral("GroupPicker");
    case ShowPage::JobsPage: return QStringLiteral("JobPicker");
    case ShowPage::LabelsPage: return QStringLiteral("LabelPicker");
    case ShowPage::PendingChangesPage: return QStringLiteral("PendingChangePicker");
    case ShowPage::SubmittedChangesPage: return QStringLiteral("SubmittedChangePicker");
    case ShowPage::UsersPage: return QStringLiteral("UserPicker");
    case ShowPage::StreamsPage: return QStringLiteral("StreamPicker");
    default: return QStringLiteral("RandomPicker");
  }
}

// Works from the base class's pageType(), so init asks for the caption only after UISpecList::init
// has succeeded.
QString UISpecPicker::getCaption() const {
  switch (ViewToObjectType(pageType())) {
    case Obj::BRANCH: return PickerText("Select Mapping");
    case Obj::CHANGE: return PickerText("Select Submitted Changelist");
    case Obj::CLIENT: return PickerText("Select Workspace");
    case Obj::DEPOT: return PickerText("Select Depot");
    case Obj::GROUP: return PickerText("Select Group");
    case Obj::JOB: return PickerText("Select Jobs");
    case Obj::LABEL: return PickerText("Select Label");
    case Obj::PENDING_CHANGE: return PickerText("Select Pending Changelist");
    case Obj::STREAM: return PickerText("Select Stream");
    case Obj::USER: return PickerText("Select User");
    default: return PickerText("Generic Spec Picker");
  }
}

// Looks at the direct parent alone. If that is no QDialog the result is null, and title and close
// then apply to the picker itself.
QDialog* UISpecPicker::dialog() const { return qobject_cast<QDialog*>(parentWidget()); }

void UISpecPicker::closeDialog() {
  if (QDialog* d = dialog())
    d->close();
  else
    close();
}

// The base call comes first because the list widget, splitter and page layout used below belong to
// the base page. If it fails, no button has been made and ok stays null.
bool UISpecPicker::init(const ShowPage& page, Shell::Workspace* workspace, bool tearOff) {
  if (!UISpecList::init(page, workspace, tearOff)) return false;
  // The qualified name runs the base version here, not the override below.
  UISpecList::initSizes();

  Shell::SpecListView* view = listWidget()->listView();
  view->setDragEnabled(false);
  view->setAcceptDrops(false);
  view->setDragDropMode(QAbstractItemView::NoDragDrop);
  view->setContextMenuPolicy(Qt::NoContextMenu);
  view->setIgnoreDoubleClick();

  if (QDialog* d = dialog())
    d->setWindowTitle(getCaption());
  else
    setWindowTitle(getCaption());

  auto* buttonRow = new QWidget(this);
  buttonRow->setObjectName(QStringLiteral("pickerButtons"));
  auto* grid = new QGridLayout(buttonRow);
  cancel = new QPushButton(PickerText("Cancel"), buttonRow);
  ok = new QPushButton(PickerText("OK"), buttonRow);
  auto* box = new DialogButtonBox(buttonRow);
  box->addButton(cancel, QDialogButtonBox::RejectRole);
  box->addButton(ok, QDialogButtonBox::AcceptRole);
  ObjectNameUtil::ApplyStandardButtonNames(box);
  ok->setDefault(true);

  // In the switching state the checkbox takes columns 0 and 1 of row 0, which moves New Workspace
  // to row 1, level with OK and Cancel at row 1, column 2.
  if (state == SwitchWorkspacePicker || state == NewWorkspacePicker) {
    listWidget()->filterWidget()->hide();
    int row = 0;
    if (state == SwitchWorkspacePicker) {
      autoSync = new QCheckBox(PickerText("Automatically get the latest revisions after switching your workspace"),
                               buttonRow);
      autoSync->setObjectName(QStringLiteral("autoSync"));
      grid->addWidget(autoSync, 0, 0, 1, 2);
      row = 1;
    }
    newWorkspace = new QPushButton(PickerText("New Workspace"), buttonRow);
    newWorkspace->setObjectName(QStringLiteral("newWorkspace"));
    grid->addWidget(newWorkspace, row, 0, Qt::AlignLeft);
    connect(newWorkspace, &QPushButton::clicked, this, &UISpecPicker::createNewWorkspace);
  }
  grid->addWidget(box, 1, 2, 1, 1);
  pageLayout()->addWidget(buttonRow);

  connect(cancel, &QPushButton::clicked, this, &UISpecPicker::closeDialog);
  connect(ok, &QPushButton::clicked, this, &UISpecPicker::accept);
  connect(listWidget(), &UIListWidget::listSelectionChanged, this, &UISpecPicker::setOkButtonEnabled);
  connect(view, &QAbstractItemView::doubleClicked, this, &UISpecPicker::handleDoubleClick);
  splitter()->setStretchFactor(1, 1);
  // Nothing is picked yet.
  setOkButtonEnabled(listWidget()->currentItem());
  return true;
}

// Restores the saved layout or sets a first one, then closes the filter pane unless
// restoreFilterButton() returns true. The panes are filter, list and details, in that order.
void UISpecPicker::initSizes() {
  if (!restoreSplitter()) {
    if (QDialog* d = dialog()) {
      d->resize(500, 500);
      d->setSizeGripEnabled(true);
    }
    splitter()->setSizes({0, 600, 400});
  }
  if (restoreFilterButton()) return;
  // Not laid out yet, so the sizes are those set or restored above; the
  // filter's share goes to the list.
  const QList<int> sizes = UISplitter::SizesOfState(splitter()->saveState());
  // A restored {150, 450, 400} in a picker not yet visible gives details 400 and total 1000, so
  // the last line sets {0, 600, 400}: the details keep their height and the list gains the
  // filter's 150. value(2) is 0 when the state holds fewer than three sizes.
  const int details = sizes.value(2);
  const int total = isVisible() ? height() : std::accumulate(sizes.cbegin(), sizes.cend(), 0);
  if (hasFilter()) {
    listWidget()->filterWidget()->collapsedFilterBar()->show();
    listWidget()->filterWidget()->hide();
  }
  splitter()->setSizes({0, total - details, details});
}

void UISpecPicker::setOkButtonEnabled(const QModelIndex& index) {
  if (!ok) return;
  if (index.row() < 0 || index.column() < 0 || !index.model()) {
    ok->setEnabled(false);
    return;
  }
  // A row need not hold a spec: with no object, or one of type TEXT, OK stays off.
  const Ptr<Obj::Object> object = ObjectOf(index);
  ok->setEnabled(object && object->objectType() != Obj::TEXT);
}

void UISpecPicker::handleDoubleClick(const QModelIndex& index) {
  if (index.row() < 0 || index.column() < 0 || !index.model()) return;
  accept();
}

// With no form among the selected rows the dialog closes without itemsSelected or accepted, which
// to the caller looks like a cancel.
void UISpecPicker::accept() {
  // Slots run from emitList may spin an event loop; a disabled picker takes no second OK or double
  // click meanwhile.
  setEnabled(false);
  QVector<Ptr<Obj::Form>> forms;
  if (QItemSelectionModel* selection = listWidget()->listView()->selectionModel()) {
    // One index per wholly selected row, so a spec is not taken once for each column. Rows whose
    // object is not a form drop out at the cast.
    for (const QModelIndex& row : selection->selectedRows(0)) {
      const Ptr<Obj::Object> object = ObjectOf(row);
      if (auto* form = qobject_cast<Obj::Form*>(object.get())) forms.append(Ptr<Obj::Form>(form));
    }
  }
  QPointer<UISpecPicker> self(this);
  if (!forms.isEmpty()) emitList(forms);
  // emitList has closed the dialog already if there were forms; this call does the work for an
  // empty selection.
  if (self) closeDialog();
}

// Does not wait for the new dialog: show() returns at once and the result arrives in
// workspaceDialogAccepted. Without a stream name, or when the name leads to no stream, target is
// null.
void UISpecPicker::createNewWorkspace() {
  Obj::Stash* stash = workspace()->stash();
  Ptr<Obj::Stream> target;
  if (!stream.isEmpty())
    target = Ptr<Obj::Stream>(qobject_cast<Obj::Stream*>(stash->formForID(Obj::STREAM, stream).get()));
  auto* d = new WorkspaceDialog(stash, workspace(), WorkspaceDialog::New_Workspace, this, Ptr<Obj::Client>(), target);
  d->setDontAllowSwitch();
  d->setAttribute(Qt::WA_DeleteOnClose);
  connect(d, &QDialog::accepted, this, &UISpecPicker::workspaceDialogAccepted);
  d->show();
}

void UISpecPicker::workspaceDialogAccepted() {
  auto* d = qobject_cast<WorkspaceDialog*>(sender());
  if (!d) return;
  // The dialog gives a name, not an object, so the form is fetched from the stash. If that is no
  // client, nothing is emitted and the picker stays open.
  const Ptr<Obj::Form> form = workspace()->stash()->formForID(Obj::CLIENT, d->clientName());
  if (qobject_cast<Obj::Client*>(form.get())) emitList({form});
}

// The order is fixed: itemsSelected, then accepted, then the close, so a listener on accepted has
// already been given the forms.
void UISpecPicker::emitList(const QVector<Ptr<Obj::Form>>& forms) {
  QPointer<UISpecPicker> self(this);
  // Bare pointers, backed by forms during the emit. A queued connection would see the array after
  // delete[], so receivers connect directly.
  auto* array = new Obj::Form*[forms.size()];
  for (int i = 0; i < forms.size(); ++i) array[i] = forms[i].get();
  emit itemsSelected(array, forms.size());
  delete[] array;
  if (!self) return;
  emit accepted();
  if (self) closeDialog();
}
