/*
 * Fetches a user list into a view and lets the caller pick one name. The constructor builds the
 * widgets, init attaches the model and the permission watch, and showing the dialog starts the
 * fetch, so init has to come first or there is no model to refresh. The model's listUpdated ends
 * the wait in usersDone, which enables OK and preselects a row. A missing permission, found in
 * init or reported later, leads through closeNoPermission to a posted close, which ends the dialog
 * like a cancel.
 */
#include "desktop/widgets/uibrowseusersdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/views/speclistview.h"

namespace {

Qt::WindowFlags DialogFlags() {
  if (Platform::ID() == Platform::MacID) return Qt::Sheet;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
}

}  // namespace

QString UIBrowseUsersDialog::getUser(Obj::Stash* stash, QWidget* parent) {
  UIBrowseUsersDialog dialog(parent);
  dialog.init(stash);
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.getUser();
}

UIBrowseUsersDialog::UIBrowseUsersDialog(QWidget* parent) : QDialog(parent, DialogFlags()) {
  setObjectName(QStringLiteral("browseUsers"));
  setWindowTitle(tr("Select User"));
  setSizeGripEnabled(true);
  setMinimumWidth(600);
  setWindowModality(Qt::WindowModal);
  setWindowFlags(DialogFlags());
  usersView = new Shell::SpecListView;
  usersView->setObjectName(QStringLiteral("users"));
  auto* box = new DialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok = box->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  ok->setEnabled(false);
  ObjectNameUtil::ApplyStandardButtonNames(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(usersView);
  layout->addWidget(box);
}

// Covers a dialog that goes while the list is still loading, such as after Cancel; otherwise the
// whole application would keep the wait cursor.
UIBrowseUsersDialog::~UIBrowseUsersDialog() { popWaitCursor(); }

void UIBrowseUsersDialog::popWaitCursor() {
  // Override cursors form a stack shared by the application, so a restore without a push of this
  // dialog's own could take off another's cursor. The flag lets callers repeat the call without
  // harm.
  if (!waitCursor) return;
  waitCursor = false;
  QApplication::restoreOverrideCursor();
}

void UIBrowseUsersDialog::init(Obj::Stash* s) {
  stash = s;
  // Watches the dialog and goes once it is gone and no refresh runs.
  usersModel = new Obj::SpecListModel(stash, Obj::USER, this);
  usersModel->registerObjectHandler(Obj::USER, new Gui::Form(stash));
  usersModel->registerObjectHandler(Obj::TEXT, new Gui::Text(stash));
  usersModel->setAutoConnect(false);

  usersView->init(nullptr);
  usersView->setModel(usersView->createProxy(usersModel));
  usersView->setStash(stash);
  usersView->configureColumns({QStringLiteral("User"), QStringLiteral("Email"), QStringLiteral("FullName"),
                               QStringLiteral("Access")},
                              Shell::PreferenceHeaderView::ColumnsTreatment(0));
  usersView->setIgnoreDoubleClick();
  usersView->setContextMenuPolicy(Qt::PreventContextMenu);
  usersView->header()->setSectionsMovable(false);
  usersView->setColumnWidth(0, 160);

  connect(usersView, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
  Op::Context* context = stash ? stash->context() : nullptr;
  if (context) connect(context, &Op::Context::maxPermChanged, this, &UIBrowseUsersDialog::maxPermChanged);
  connect(usersModel, &Obj::SpecListModel::listUpdated, this, &UIBrowseUsersDialog::usersDone);
  // The connection above catches only later changes, so a refusal already known is checked here.
  if (context && context->maximumPermission() == Op::MaxPermNone) closeNoPermission();
}

void UIBrowseUsersDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The dialog can be shown again before the wait has ended; the flag keeps it to one push.
  if (!waitCursor) {
    waitCursor = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  if (usersModel) usersModel->refreshList(0);
}

void UIBrowseUsersDialog::usersDone() {
  ok->setEnabled(true);
  popWaitCursor();
  usersView->setFocus(Qt::OtherFocusReason);
  const QString user = stash ? stash->configuration().user() : QString();
  if (!user.isEmpty() && usersModel->inListCache(user)) {
    if (usersView->selectItem(Ptr<Obj::Object>(usersModel->getForm(user)))) return;
  }
  // When the own user is not in the list, the first row becomes current. An empty list gives an
  // invalid index, so nothing is selected and getUser answers an empty string.
  if (QAbstractItemModel* m = usersView->model()) usersView->setCurrentIndex(m->index(0, 0));
}

void UIBrowseUsersDialog::maxPermChanged(Op::MaxPerm value) {
  if (value == Op::MaxPermNone) closeNoPermission();
}

void UIBrowseUsersDialog::closeNoPermission() {
  popWaitCursor();
  // init can get here before the dialog is on screen; the message then goes over the parent
  // widget.
  QWidget* over = isVisible() ? this : parentWidget();
  Op::Context* context = stash ? stash->context() : nullptr;
  const QString user = context ? context->info().value(QStringLiteral("userName")) : QString();
  // The name is the server's, so it is never read as markup.
  PMessageBox::plainInformation(over, Platform::ApplicationName(),
                                tr("User '%1' does not have permission to browse users.").arg(user),
                                QMessageBox::Ok, QMessageBox::NoButton);
  // Posted and not called directly: from init the dialog is not running yet, and the event waits
  // until exec's loop delivers it. The event queue takes ownership of the heap object.
  QCoreApplication::postEvent(this, new QCloseEvent);
}

QString UIBrowseUsersDialog::getUser() {
  const QVector<Ptr<Obj::Object>> selected = usersView->currentSelections();
  if (selected.isEmpty()) return QString();
  auto* user = qobject_cast<Obj::User*>(selected.first().get());
  return user ? user->name() : QString();
}
