#include "desktop/op/connectionchecker.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Op {

namespace {

const int kMetaTypes[] = {
    qRegisterMetaType<Op::CheckConnectionStatus>("Op::CheckConnectionStatus"),
    qRegisterMetaType<Op::CheckConnectionRequest>("Op::CheckConnectionRequest")};

// How long one pass of the blocking check waits for events.
const int kPassMs = 250;
// Servers below this protocol level know no "protects -m" behind an
// authentication server.
const int kProtectsLevel = 30;

const QString kUnknown = QStringLiteral("*unknown*");

}  // namespace

ConnectionChecker::ConnectionChecker(Context* context) : QObject(context), ctx(context) {
  (void)kMetaTypes;
}

void ConnectionChecker::start(CheckConnectionRequest r) {
  if (busy) return;
  busy = true;
  request = r;
  result = CheckOk;
  if (r == CheckNone)
    finish();
  else
    verifyPort();
}

CheckConnectionStatus ConnectionChecker::check(CheckConnectionRequest r) {
  start(r);
  while (busy) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kPassMs);
  return result;
}

void ConnectionChecker::finish() {
  busy = false;
  emit done(result);
}

void ConnectionChecker::runStep(Operation* op, const char* prefix) {
  op->setIsTagged(true);
  op->addListener(this, prefix);
  op->setSuppressErrorDialog(true);
  ctx->scheduleTask(op);
}

void ConnectionChecker::verifyPort() { runStep(Operation::Create(OP_INFO), "verifyPort"); }

void ConnectionChecker::verifyUser() {
  Operation* op = Operation::Create(OP_USERS);
  op->addArg(ctx->configuration().user());
  runStep(op, "verifyUser");
}

void ConnectionChecker::verifyPassword(bool withProtects) {
  passwordAccepted = false;
  Operation* op = Operation::Create(withProtects ? OP_PROTECTS : OP_SPEC);
  if (withProtects)
    op->addArg(QStringLiteral("-m"));
  else
    op->addArgs({QStringLiteral("-o"), QStringLiteral("job")});
  runStep(op, "verifyPassword");
}

void ConnectionChecker::verifyClient() {
  Operation* op = Operation::Create(OP_CLIENT);
  op->addArg(QStringLiteral("-o"));
  runStep(op, "verifyClient");
}

void ConnectionChecker::readyToFinish(const Operation& op) {
  connect(&op, &Operation::finished, this, &ConnectionChecker::finish);
}

void ConnectionChecker::checkError(const Operation& op, const Op::Message& m) {
  if (m.isVeryBad()) {
    if (m.checkId(MsgServer::Unicode)) {
      result = CheckUnicodeRequired;
      return;
    }
    struct Match {
      const ErrorId& id;
      CheckConnectionStatus status;
    };
    const Match matches[] = {
        {MsgQXQt::ServerTooOld, CheckServerTooOld}, {MsgServer::InfoBadUser, CheckBadUser},
        {MsgServer::InfoBadClient, CheckBadClient}, {MsgDm::LockedHost, CheckClientLockedToHost},
        {MsgQXQt::NoValidRoot, CheckNoValidRoot},   {MsgDm::DomainIsUnloaded, CheckDomainUnloaded},
    };
    result = CheckFailed;
    for (const Match& match : matches)
      if (m.checkId(match.id)) {
        result = match.status;
        break;
      }
  }
  emit message(op, m);
}

void ConnectionChecker::verifyPortMessage(const Operation& op, const Op::Message& m) {
  if (m.isBad()) checkError(op, m);
}

void ConnectionChecker::verifyPortDone(const Operation& op) {
  if (result == CheckOk && !op.succeeded()) result = CheckFailed;
  if (result != CheckOk || request == CheckPortOnly) {
    readyToFinish(op);
    return;
  }
  const QHash<QString, QString> info = ctx->info();
  const bool userMissing = info.value(QStringLiteral("userName")) == kUnknown;
  const bool authServer = info.contains(QStringLiteral("authServer"));
  if (!userMissing) {
    if (request == CheckPortAndUser) {
      readyToFinish(op);
      return;
    }
    verifyPassword(!(authServer && ctx->serverProtocol().serverVersion() < kProtectsLevel));
  } else if (authServer) {
    verifyUser();
  } else {
    result = CheckBadUser;
    readyToFinish(op);
  }
}

void ConnectionChecker::verifyUserMessage(const Operation& op, const Op::Message& m) {
  if (m.checkId(MsgDm::ExUSER)) {
    result = CheckBadUser;
    return;
  }
  checkError(op, m);
}

void ConnectionChecker::verifyUserDone(const Operation& op) {
  if (result == CheckOk && !op.succeeded()) result = CheckFailed;
  if (result != CheckOk || request == CheckPortAndUser) {
    readyToFinish(op);
    return;
  }
  verifyPassword(ctx->serverProtocol().serverVersion() >= kProtectsLevel);
}

void ConnectionChecker::verifyPasswordMessage(const Operation& op, const Op::Message& m) {
  passwordAccepted = false;
  if (m.checkId(MsgServer::BadPassword) || m.checkId(MsgServer::BadPassword0) ||
      m.checkId(MsgServer::TicketOnly) || m.checkId(MsgServer::LoginExpired)) {
    result = CheckBadPassword;
  } else if (m.checkId(MsgServer::WeakPassword)) {
    result = CheckPasswordMustBeReset;
  } else if (m.checkId(MsgServer::MustSetPassword)) {
    result = CheckPasswordMustBeSet;
  } else if (op.type() == OP_PROTECTS &&
             (m.checkId(MsgDm::ProtectsEmpty) || m.checkId(MsgDm::NoPerms))) {
    // The server read the user's rights: the password was good.
    passwordAccepted = true;
  } else {
    checkError(op, m);
  }
}

void ConnectionChecker::verifyPasswordDone(const Operation& op) {
  if (result == CheckOk && !op.succeeded() && !(op.type() == OP_PROTECTS && passwordAccepted))
    result = CheckFailed;
  if (result != CheckOk || request == CheckPortUserAndPassword) {
    readyToFinish(op);
    return;
  }
  if (ctx->info().value(QStringLiteral("clientName")) == kUnknown) {
    result = CheckBadClient;
    readyToFinish(op);
    return;
  }
  verifyClient();
}

void ConnectionChecker::verifyClientMessage(const Operation& op, const Op::Message& m) {
  checkError(op, m);
}

void ConnectionChecker::verifyClientTaggedData(const Operation&, const TagDict& data) {
  client = data;
}

void ConnectionChecker::verifyClientDone(const Operation& op) {
  if (result == CheckOk && !op.succeeded()) result = CheckFailed;
  readyToFinish(op);
}

}  // namespace Op
