/*
 * Lays out a password form row by row in one grid, checks the entries on OK and passes a good pair
 * on through a virtual hook. The mode given to the constructor decides which rows come first; init
 * then supplies the store from which the security level is read. OK goes through ok to
 * onValidPassword, which just accepts in the base class. ChangePasswordDialog overrides it to
 * start an agent, whose signals come back to message and agentDone, so there only a successful
 * agent closes the dialog through accept. Without a store that override does nothing, so init has
 * to come before OK is pressed.
 */
#include "desktop/gui/getpassworddialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpacerItem>

#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/passwordchecker.h"
#include "desktop/obj/changepasswordagent.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/message.h"

namespace Gui {

namespace {

const int kMargin = 10;
const int kSpacing = 5;
const int kSpacerSize = 8;

QLineEdit* PasswordField(QWidget* parent, const char* name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QLatin1String(name));
  field->setEchoMode(QLineEdit::Password);
  return field;
}

// The grid's next free row: Qt counts one row in an empty grid.
int NextRow(const QGridLayout* grid) { return grid->count() == 0 ? 0 : grid->rowCount(); }

// An ampersand in the text becomes a shortcut that moves the focus to the buddy, so callers create
// the field before its label.
QLabel* Label(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  if (buddy) label->setBuddy(buddy);
  return label;
}

}  // namespace

GetPasswordDialog::GetPasswordDialog(QWidget* parent, Mode mode)
    : QDialog(parent, DialogUtil::MessageWindowFlags()), mMode(mode) {
  setObjectName(QStringLiteral("changePassword"));
  setWindowModality(Qt::WindowModal);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  grid->setSpacing(kSpacing);
  // The dialog takes the size its contents ask for and cannot be resized by the user, so it grows
  // when the hidden info label appears.
  grid->setSizeConstraint(QLayout::SetFixedSize);

  // Each builder takes the next free row, so the call order is the order on screen. ResetPassword
  // gives instructions 0, spacer 1, old password 2, spacer 3, new 4, confirm 5, spacer 6, info 7,
  // spacer 8, buttons 9.
  switch (mode) {
    case ChangePassword:
      setWindowTitle(tr("Change Password"));
      addOldPasswordField(grid);
      break;
    // No old password field is made here, so oldPasswordField stays null and oldPassword has to
    // test for it.
    case SetPassword:
      setWindowTitle(tr("Set Password"));
      addInstructions(grid, tr("The security level of this server requires that a password be set."));
      break;
    case ResetPassword:
      setWindowTitle(tr("Change Password"));
      addInstructions(grid, tr("The security level of this server requires the password to be reset."));
      addSpacer(grid);
      addOldPasswordField(grid);
      break;
    case ExpiredPassword:
      setWindowTitle(tr("Change Password"));
      addInstructions(grid, tr("Your password has expired, please change your password."));
      addSpacer(grid);
      addOldPasswordField(grid);
      break;
  }
  addSpacer(grid);
  addNewPasswordField(grid);
  addSpacer(grid);
  addInfoField(grid);
  addSpacer(grid);

  auto* buttons = new DialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  ObjectNameUtil::ApplyStandardButtonNames(buttons);
  grid->addWidget(buttons, NextRow(grid), 1, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &GetPasswordDialog::ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// At level 0 the info label stays hidden until something is reported.
void GetPasswordDialog::init(Obj::Stash* stash) {
  mStash = stash;
  if (securityLevel() != 0) showInfo(PasswordChecker::PasswordInstructions());
}

// Asked afresh on each call, so ok checks against the level the connection reports at that moment.
int GetPasswordDialog::securityLevel() const {
  Op::Context* c = mStash ? mStash->context() : nullptr;
  return c ? c->serverProtocol().securityLevel() : 0;
}

QString GetPasswordDialog::newPassword() const { return newPasswordField->text(); }

QString GetPasswordDialog::oldPassword() const { return oldPasswordField ? oldPasswordField->text() : QString(""); }

// Changes only the text colour in a copy of the label's palette; the next showInfo puts the
// default palette back, so the red does not stick.
void GetPasswordDialog::showError(const QString& text) {
  QPalette palette = infoLabel->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  infoLabel->setPalette(palette);
  infoLabel->setText(text);
  infoLabel->show();
}

void GetPasswordDialog::showInfo(const QString& text) {
  infoLabel->setPalette(QPalette());
  infoLabel->setText(text);
  infoLabel->show();
}

void GetPasswordDialog::addInstructions(QGridLayout* grid, const QString& text) {
  grid->addWidget(Label(this, "instructions", text, nullptr), NextRow(grid), 0, 1, 2);
}

// The row is fixed before anything is added: once the label is in, NextRow would already name the
// row below and the field would slip under its label.
void GetPasswordDialog::addOldPasswordField(QGridLayout* grid) {
  const int row = NextRow(grid);
  oldPasswordField = PasswordField(this, "oldPassword");
  grid->addWidget(Label(this, "oldPasswordLabel", tr("Enter &old password:"), oldPasswordField), row, 0);
  grid->addWidget(oldPasswordField, row, 1, 1, 2);
}

// Fills two rows from a single NextRow call. After an old password row 0 and a spacer row 1, the
// new password lands in row 2 and its confirmation in row 3.
void GetPasswordDialog::addNewPasswordField(QGridLayout* grid) {
  const int row = NextRow(grid);
  newPasswordField = PasswordField(this, "newPassword");
  confirmPasswordField = PasswordField(this, "confirmPassword");
  grid->addWidget(Label(this, "newPasswordLabel", tr("&Enter new password:"), newPasswordField), row, 0);
  grid->addWidget(newPasswordField, row, 1, 1, 2);
  grid->addWidget(Label(this, "confirmPasswordLabel", tr("&Confirm new password:"), confirmPasswordField), row + 1,
                  0);
  grid->addWidget(confirmPasswordField, row + 1, 1, 1, 2);
}

// While hidden the label takes no space, yet its grid item still holds the row, so later rows keep
// their place when it is shown.
void GetPasswordDialog::addInfoField(QGridLayout* grid) {
  infoLabel = new QLabel(this);
  infoLabel->setObjectName(QStringLiteral("info"));
  infoLabel->setWordWrap(true);
  infoLabel->hide();
  grid->addWidget(infoLabel, NextRow(grid), 0, 1, 3);
}

// The spacer is a grid item like the widgets, so it moves NextRow on by one; the grid takes
// ownership of it.
void GetPasswordDialog::addSpacer(QGridLayout* grid) {
  grid->addItem(new QSpacerItem(kSpacerSize, kSpacerSize, QSizePolicy::Minimum, QSizePolicy::Minimum),
                NextRow(grid), 0);
}

// A failed check leaves the dialog open with the reason in the info label's normal colour; red is
// kept for what showError reports.
void GetPasswordDialog::ok() {
  const PasswordChecker checker(securityLevel(), newPasswordField->text(), confirmPasswordField->text());
  if (checker.hasError()) {
    showInfo(checker.errorMessage());
    return;
  }
  onValidPassword();
}

void GetPasswordDialog::onValidPassword() { accept(); }

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent, Mode mode) : GetPasswordDialog(parent, mode) {}

ChangePasswordDialog::~ChangePasswordDialog() {
  // A dialog closed while its change runs takes its wait cursors along.
  for (; waiting > 0; --waiting) QApplication::restoreOverrideCursor();
}

void ChangePasswordDialog::onValidPassword() {
  if (!stash()) return;
  // Override cursors form an application-wide stack, so each push needs one pop. The push and the
  // count come before run, so agentDone finds both in place however soon the agent finishes.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++waiting;
  auto* agent = new Obj::ChangePasswordAgent(stash());
  connect(agent, &Obj::ChangePasswordAgent::done, this, &ChangePasswordDialog::agentDone);
  connect(agent, &Obj::Agent::message, this, &ChangePasswordDialog::message);
  // The error text arrives through message and appears inside this dialog, so the agent is asked
  // not to raise a dialog of its own.
  agent->setSuppressErrorDialog(true);
  agent->oldPassword = oldPassword();
  agent->newPassword = newPassword();
  agent->run();
}

void ChangePasswordDialog::message(const Op::Message& message, const Op::Operation*) {
  showError(message.formatted().trimmed());
}

// Pops one cursor per finished change: with two under way the count goes from 2 to 1 and the wait
// cursor stays. The test keeps it from popping a cursor this dialog did not push. On failure the
// dialog stays open with the entries intact for another try.
void ChangePasswordDialog::agentDone(bool success) {
  if (waiting > 0) {
    --waiting;
    QApplication::restoreOverrideCursor();
  }
  if (success) accept();
}

}  // namespace Gui
