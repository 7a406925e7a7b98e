/*
 * Turns each prompt into a dialog and returns once the user has answered. The password prompts
 * leave their result in two members, which newPassword and oldPassword hand out after a true
 * return. The password and reconnect prompts also switch the workspace's windows off while they
 * wait; the server key and error prompts do not. The reconnect question is shown rather than
 * executed, and callers spin the event loop until connectionBox is null, so that several of them
 * can share one box.
 */
#include "desktop/gui/errorprompter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEventLoop>

#include "desktop/gui/codetextedit.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/errordialog.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/getpassworddialog.h"
#include "desktop/gui/passworddialog.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/trustdialog.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspace.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"

namespace Gui {

namespace {

const char kErrorWindowGeometry[] = "ApplicationSettings.xml:ErrorWindow/Geometry";

bool OnMac() { return Platform::ID() == Platform::MacID; }

// The flags of a prompt that blocks the whole application.
Qt::WindowFlags ApplicationModalFlags() {
  return OnMac() ? Qt::WindowFlags(Qt::Window) : DialogUtil::MessageWindowFlags();
}

// Overwrites what the string alone holds, then empties it.
void Forget(QString& secret) {
  // QString shares its data between copies. Filling a shared string would first detach it and
  // write the zeros into a fresh copy, so a shared one is merely let go, and its other holders
  // keep the text.
  if (secret.isDetached()) secret.fill(QChar(u'\0'));
  secret.clear();
}

}  // namespace

ErrorPrompter::ErrorPrompter() = default;

ErrorPrompter::ErrorPrompter(QWidget* parentWindow, Obj::Stash* stash) : window(parentWindow), mStash(stash) {}

ErrorPrompter::~ErrorPrompter() { forgetPasswords(); }

void ErrorPrompter::forgetPasswords() {
  Forget(mPassword);
  Forget(mOldPassword);
}

ErrorPrompter::ErrorPrompter(Workspace* workspace) : mWorkspace(workspace) {}

// No constructor sets both sources, so a prompter made with its own stash answers null once that
// stash is gone.
Obj::Stash* ErrorPrompter::stash() const {
  if (mStash) return mStash.data();
  return mWorkspace ? mWorkspace->stash() : nullptr;
}

// The main window is looked up on each call, so a workspace window made after the prompter is
// still found.
QWidget* ErrorPrompter::parentWindow() const {
  if (window) return window.data();
  WindowManager* windows = mWorkspace ? mWorkspace->windowManager() : nullptr;
  return windows ? windows->getWindow(WindowManager::MainWorkspaceWindowKey()) : nullptr;
}

namespace {

// Disabling a window disables the dialogs it parents; a prompt over a window
// that enableWindows switched off must still take its answer. A window may
// be enabled under a disabled parent.
void KeepUsable(QWidget* prompt) {
  if (prompt) prompt->setEnabled(true);
}

}  // namespace

void ErrorPrompter::enableWindows(bool enable) {
  if (WindowManager* windows = mWorkspace ? mWorkspace->windowManager() : nullptr) windows->enableWindows(enable);
}

bool ErrorPrompter::promptLoginPassword(const Op::Configuration& configuration, const Op::Message& message) {
  // Cleared before asking, so a cancelled prompt leaves empty passwords behind and not those of an
  // earlier one.
  forgetPasswords();
  QString extra;
  if (message.containsId(MsgServer::TriggerFailed)) {
    const QHash<QString, QString> args = message.args();
    extra = tr("\n'%1' validation failed: %2\n")
                .arg(args.value(QStringLiteral("trigger")), args.value(QStringLiteral("result")));
  }
  // The three values are substituted in one pass, so a "%2" inside a user name is not replaced.
  QString prompt = FormatTextAsHTML(
      tr("A password is required for user '%1' on server '%2'.\n%3").arg(configuration.user(), configuration.port(), extra),
      false);
  if (message.containsId(MsgServer::BadPassword0))
    prompt += FormatTextAsHTML(tr("\nPassword not valid, please enter the correct password:"), true);
  else
    prompt += FormatTextAsHTML(tr("\nPlease enter the password:"), false);

  PasswordDialog dialog(prompt, parentWindow());
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowFlags(ApplicationModalFlags());
  // Without this, closing the prompt while no other window is visible could end the application.
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  enableWindows(false);
  // Must follow the switch-off: disabling the parent window would disable the dialog again.
  KeepUsable(&dialog);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted) mPassword = dialog.text();
  enableWindows(true);
  return accepted;
}

bool ErrorPrompter::promptOldAndNewPassword(const Op::Configuration&, const Op::Message& message) {
  forgetPasswords();
  QString error;
  GetPasswordDialog::Mode mode = GetPasswordDialog::ChangePassword;
  // The first matching id decides the mode. An unexpected message falls back to an ordinary
  // password change, and its text reaches the user only if the message is very bad.
  if (message.checkId(MsgServer::MustSetPassword)) {
    mode = GetPasswordDialog::SetPassword;
  } else if (message.checkId(MsgServer::PasswordExpired)) {
    mode = GetPasswordDialog::ExpiredPassword;
  } else if (message.checkId(MsgServer::WeakPassword)) {
    mode = GetPasswordDialog::ResetPassword;
  } else {
    qDebug().noquote() << "Unexpected password required error; GuiErrorPrompter needs to be updated.";
    qDebug().noquote() << QLatin1Char('"') + message.formatted() + QLatin1Char('"');
    if (message.isVeryBad()) error = message.formatted();
  }
  GetPasswordDialog dialog(parentWindow(), mode);
  dialog.init(stash());
  if (!error.isEmpty()) dialog.showError(error);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowFlags(ApplicationModalFlags());
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  enableWindows(false);
  KeepUsable(&dialog);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Both passwords are copied out while the dialog still exists, and only on acceptance; after a
  // cancel both stay empty.
  if (accepted) {
    mPassword = dialog.newPassword();
    mOldPassword = dialog.oldPassword();
  }
  enableWindows(true);
  return accepted;
}

bool ErrorPrompter::promptFingerprint(const Op::Configuration& configuration, const Op::Message& message) {
  bool changed = false;
  // Only an unknown or a changed host key leads to a question. Any other message is answered with
  // false, and no dialog appears.
  if (message.checkId(MsgRpc::HostKeyMismatch))
    changed = true;
  else if (!message.checkId(MsgRpc::HostKeyUnknown))
    return false;
  TrustDialog dialog(parentWindow(), configuration.port(), message.args().value(QStringLiteral("key")), changed);
  return dialog.exec() == QDialog::Accepted;
}

bool ErrorPrompter::promptConnection(const Op::Configuration& configuration, const Op::Message&) {
  // The wait below processes events, so a second call can arrive while the box is open. It then
  // builds nothing, joins the wait and gets the same answer, even if its server or user differs
  // from those shown.
  if (!connectionBox) {
    const QString text = tr("Unable to connect to the server %1 as user '%2'\n\nTry reconnecting to the server?")
                             .arg(configuration.port(), configuration.user());
    const Qt::WindowFlags flags =
        OnMac() ? Qt::Sheet | Qt::MSWindowsFixedSizeDialogHint
                : Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    auto* box = new PMessageBox(QMessageBox::Critical, Platform::ApplicationName(), text,
                                QMessageBox::Yes | QMessageBox::No, parentWindow(), flags);
    box->setObjectName(QStringLiteral("connectionBox"));
    // Keeps a server or user name that looks like markup from being rendered as such.
    box->setTextFormat(Qt::PlainText);
    // QMessageBox offers no accessor for its button box, so it is found by the object name that Qt
    // gives it.
    ObjectNameUtil::ApplyStandardButtonNames(box->findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox")));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setModal(true);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowFlags(DialogUtil::MessageWindowFlags());
    connect(box, &QDialog::finished, this, &ErrorPrompter::connectionButtonClicked);
    connectionBox = box;
    enableWindows(false);
    KeepUsable(box);
    // Shown and not executed, because the waiting is done in waitForConnectionBox, which
    // promptReconnect uses too.
    box->show();
  }
  waitForConnectionBox();
  enableWindows(true);
  return !connectionDeclined;
}

bool ErrorPrompter::promptReconnect() {
  if (!connectionBox) return true;
  waitForConnectionBox();
  return !connectionDeclined;
}

// Sleeps until events arrive and tests the pointer after each batch. The click that answers the
// box is handled inside this call, through connectionButtonClicked.
void ErrorPrompter::waitForConnectionBox() {
  while (connectionBox) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ErrorPrompter::connectionButtonClicked() {
  PMessageBox* box = connectionBox.data();
  // Only Yes counts as a wish to reconnect; No and closing the box both decline.
  connectionDeclined = !box || box->clickedButton() != box->button(QMessageBox::Yes);
  // Cleared here, ahead of the box's own deletion, which releases every waiter and lets the next
  // promptConnection build a new box. The answer stays in connectionDeclined for the waiters to
  // read.
  connectionBox = nullptr;
}

bool ErrorPrompter::promptUnhandledError(const Op::Operation& operation, const Op::Message& message) {
  const Qt::WindowFlags flags = OnMac() ? Qt::Window | Qt::WindowStaysOnTopHint
                                        : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  ErrorDialog dialog(&operation, message, parentWindow(), flags, QString());
  if (!OnMac()) dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  const Prefs::Path geometry = Prefs::FQ(kErrorWindowGeometry);
  const QByteArray saved = Prefs::Value<QByteArray>(geometry, QByteArray());
  // Nothing is stored before the first use, and the dialog then keeps the size its layout gives
  // it.
  if (!saved.isEmpty()) dialog.restoreGeometry(saved);
  dialog.exec();
  // The dialog is closed but still exists here, so its last size and position can be read,
  // whichever way it was closed.
  Prefs::SetValue<QByteArray>(geometry, dialog.saveGeometry());
  return dialog.showAgain();
}

namespace {

// A local static is built on first use, so the maker can be set or asked for during start-up of
// other static objects.
PrompterMaker& prompterMaker() {
  static PrompterMaker maker;
  return maker;
}

}  // namespace

// A maker in place comes first, then the workspace. With a workspace the window argument is not
// used, as the prompter finds the main window itself.
Op::ErrorPrompter* MakeErrorPrompter(Workspace* workspace, QWidget* parentWindow) {
  if (prompterMaker()) return prompterMaker()(workspace, parentWindow);
  if (workspace) return new ErrorPrompter(workspace);
  return new ErrorPrompter(parentWindow, nullptr);
}

void SetPrompterMakerForTesting(PrompterMaker maker) { prompterMaker() = std::move(maker); }

}  // namespace Gui
