#include "desktop/obj/changepasswordagent.h"

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"

namespace Obj {

namespace {

// Overwrites what the string alone holds, then empties it.
void Forget(QString& secret) {
  if (!secret.isDetached()) {
    secret.clear();
    return;
  }
  secret.fill(QChar(u'\0'));
  secret.clear();
}

}  // namespace

ChangePasswordAgent::ChangePasswordAgent(Agency* agency) : AgentSingleShot(agency) {}

ChangePasswordAgent::~ChangePasswordAgent() {
  Forget(oldPassword);
  Forget(newPassword);
  Forget(loginPassword);
}

bool ChangePasswordAgent::forOtherUser() const {
  Op::Context* c = context();
  return mUser && c && mUser->name() != c->configuration().user();
}

void ChangePasswordAgent::run() {
  start();
  Op::Context* c = context();
  const Op::Configuration configuration = c ? c->configuration() : Op::Configuration();
  if (!c || configuration.port().isEmpty() || configuration.user().isEmpty()) {
    Forget(oldPassword);
    Forget(newPassword);
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_PASSWD);
  op->setInput(QStringLiteral("oldPassword"), oldPassword);
  op->setInput(QStringLiteral("newPassword"), newPassword);
  if (forOtherUser())
    op->addArg(mUser->name());
  else
    loginPassword = newPassword;
  Forget(oldPassword);
  Forget(newPassword);
  op->setLogInfo(true);
  op->addListener(this, "passwd");
  op->setSuppressErrorDialog(suppressErrorDialog());
  c->scheduleTask(op);
}

void ChangePasswordAgent::passOn(const Op::Operation& operation, const Op::Message& message) {
  if (message.isBad()) emit this->message(message, &operation);
}

void ChangePasswordAgent::passwdMessage(const Op::Operation& operation, const Op::Message& message) {
  passOn(operation, message);
}

void ChangePasswordAgent::loginMessage(const Op::Operation& operation, const Op::Message& message) {
  passOn(operation, message);
}

void ChangePasswordAgent::passwdDone(const Op::Operation& operation) {
  Op::Context* c = context();
  if (!operation.succeeded() || forOtherUser() || !c) {
    Forget(loginPassword);
    finish(operation.succeeded() && forOtherUser());
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_LOGIN);
  if (c->useAllHostTicket()) op->addArg(QStringLiteral("-a"));
  op->setInput(QStringLiteral("password"), loginPassword);
  Forget(loginPassword);
  op->setLogInfo(true);
  op->addListener(this, "login");
  op->setSuppressErrorDialog(suppressErrorDialog());
  c->scheduleTask(op);
}

void ChangePasswordAgent::loginDone(const Op::Operation& operation) { finish(operation.succeeded()); }

}  // namespace Obj
