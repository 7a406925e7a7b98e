#include "desktop/gui/connectionchecker.h"

#include <QEventLoop>

#include "desktop/gui/errorprompter.h"
#include "desktop/gui/getpassworddialog.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/obj/stash.h"
#include "desktop/op/connectionchecker.h"
#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/settings/platform.h"

namespace Gui {

namespace {

void Warn(const QString& title, const QString& text) {
  PMessageBox::plainWarning(nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Sets or resets the password on the context; whether the user did.
bool ChangePassword(Op::Context* context, GetPasswordDialog::Mode mode) {
  ChangePasswordDialog dialog(nullptr, mode);
  auto* store = new Obj::Stash(QString(), context);
  // A check that ended here may have left the engine refusing every
  // command (a declined prompt fails the authentication); the user now
  // works with the connection again.
  store->workConnected();
  dialog.init(store);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  delete store;
  return accepted;
}

}  // namespace

ConnectionChecker::ConnectionChecker(const Op::Configuration& configuration, QObject* parent)
    : QObject(parent), stash(new Obj::Stash(QString(), nullptr)) {
  prompter = new ErrorPrompter(nullptr, stash);
  stash->context()->setErrorPrompter(prompter);
  stash->setCheckConnectionAfterConfigChange(false);
  // The store's own checks would prompt again beside this one's.
  stash->setCheckConnectionAfterStatusChange(false);
  stash->setConfiguration(configuration);
  checker = new Op::ConnectionChecker(stash->context());
  connect(checker, &Op::ConnectionChecker::message, this, &ConnectionChecker::checkMessage);
  connect(checker, &Op::ConnectionChecker::done, this, &ConnectionChecker::checkDone);
}

ConnectionChecker::~ConnectionChecker() {
  delete checker;
  Op::Context* context = stash->context();
  // The context must not reach the prompter once it is gone.
  if (prompter && context->errorPrompter() == prompter.data()) context->setErrorPrompter(nullptr);
  delete prompter.data();
  delete stash;
}

Op::Configuration ConnectionChecker::configuration() const { return stash->context()->configuration(); }

Op::Context* ConnectionChecker::context() const { return stash->context(); }

void ConnectionChecker::start() {
  if (running) return;
  running = true;
  result = Op::CCS_GeneralError;
  startEngineCheck();
}

void ConnectionChecker::startEngineCheck() {
  const Op::Configuration c = configuration();
  Op::CheckConnectionRequest depth = Op::CheckAll;
  if (c.user().isEmpty())
    depth = Op::CheckPortOnly;
  else if (c.client().isEmpty())
    depth = Op::CheckPortUserAndPassword;
  checker->start(depth);
}

Op::CheckConnectionStatus ConnectionChecker::check() {
  synchronous = true;
  start();
  if (running) {
    QEventLoop loop;
    wait = &loop;
    loop.exec();
    wait = nullptr;
  }
  return result;
}

void ConnectionChecker::checkMessage(const Op::Operation&, const Op::Message& message) {
  if (message.isBad()) Warn(tr("Connection Error"), message.formatted());
}

void ConnectionChecker::checkDone(Op::CheckConnectionStatus status) {
  if (ShowError(status, stash->context())) {
    // The password has just changed: what counts is a check with it.
    startEngineCheck();
    return;
  }
  result = status;
  running = false;
  if (wait) wait->quit();
  const QPointer<ConnectionChecker> alive(this);
  emit done(status);
  if (alive && !synchronous) deleteLater();
}

bool ConnectionChecker::ShowError(Op::CheckConnectionStatus status, Op::Context* context) {
  if (!context) return false;
  const Op::Configuration c = context->configuration();
  switch (status) {
    case Op::CCS_NoSuchClient:
      Warn(Platform::ApplicationName(), tr("Workspace '%1' does not exist").arg(c.client()));
      return false;
    case Op::CCS_NoSuchUser:
      Warn(Platform::ApplicationName(), tr("User '%1' does not exist.").arg(c.user()));
      return false;
    case Op::CCS_WeakPassword:
      if (ChangePassword(context, GetPasswordDialog::ResetPassword)) return true;
      Warn(tr("Connection Error"),
           tr("The security level of server '%1' requires the password for user '%2' to be reset.")
               .arg(c.port(), c.user()));
      return false;
    case Op::CCS_NeedPassword:
      if (ChangePassword(context, GetPasswordDialog::SetPassword)) return true;
      Warn(tr("Connection Error"),
           tr("The security level of server '%1' requires that a password be set for user '%2'.")
               .arg(c.port(), c.user()));
      return false;
    default:
      return false;
  }
}

}  // namespace Gui
