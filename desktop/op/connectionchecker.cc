/*
 * Tests a connection by running a chain of commands on the context, each started from the Done
 * slot of the one before. runStep() hooks a command to the slots of its step; the Message slots
 * turn errors into a status in result, and the Done slots either start the next step or let the
 * check end. The chain stops at the first status other than CheckOk or at the depth asked for in
 * request. A single-shot timer runs beside it and can end the check at any step. Both ways lead to
 * finish(), which emits done.
 */
#include "desktop/op/connectionchecker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

#include "desktop/op/context.h"
#include "desktop/op/eventwait.h"
#include "desktop/op/operation.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Op {

namespace {

// Registered while the program loads, so that both types can travel in queued signals.
const int kMetaTypes[] = {
    qRegisterMetaType<Op::CheckConnectionStatus>("Op::CheckConnectionStatus"),
    qRegisterMetaType<Op::CheckConnectionRequest>("Op::CheckConnectionRequest")};

// How often a deadline looks again while the user answers a prompt.
const int kRecheckMs = 250;
// Servers below this protocol level know no "protects -m" behind an
// authentication server.
const int kProtectsLevel = 30;

const QString kUnknown = QStringLiteral("*unknown*");

}  // namespace

ConnectionChecker::ConnectionChecker(Context* context)
    : QObject(context), ctx(context), deadline(new QTimer(this)) {
  (void)kMetaTypes;
  deadline->setSingleShot(true);
  // Not a moment early: a coarse timer may fire before its time.
  deadline->setTimerType(Qt::PreciseTimer);
  connect(deadline, &QTimer::timeout, this, &ConnectionChecker::deadlinePassed);
}

void ConnectionChecker::start(CheckConnectionRequest r) {
  if (busy) return;
  busy = true;
  request = r;
  result = CheckOk;
  // Ends with CheckOk, and done is emitted before start() returns.
  if (r == CheckNone) {
    finish();
    return;
  }
  activeLimitMs = limitMs > 0 ? limitMs : ServerWaitLimitMs();
  since.start();
  // The context's count runs on across checks, so leftMs() works with the difference from this
  // value.
  askedAtStart = ctx->askedUserMs();
  toldMs = 0;
  deadline->start(activeLimitMs);
  verifyPort();
}

CheckConnectionStatus ConnectionChecker::check(CheckConnectionRequest r) {
  start(r);
  // An event handled in the loop may delete the checker; no member is touched after that.
  const QPointer<ConnectionChecker> alive(this);
  // Without a time limit the call sleeps until an event comes.
  while (alive && busy) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return alive ? result : CheckFailed;
}

// busy is false before done goes out, so a slot may start the next check at once.
void ConnectionChecker::finish() {
  deadline->stop();
  step = nullptr;
  busy = false;
  emit done(result);
}

// With a limit of 10000, 12000 elapsed and 5000 of them taken by the user, the server has used
// 7000 and 3000 are left.
qint64 ConnectionChecker::leftMs() const {
  const qint64 userMs =
      ctx->askedUserMs() - askedAtStart + toldMs + (telling > 0 ? tellingClock.elapsed() : 0);
  return activeLimitMs - (since.elapsed() - userMs);
}

// The timer fires by the wall clock, so user time is taken off here and the timer started again
// with the rest. With 100 left it waits another 100, or 250 while the user is still answering.
void ConnectionChecker::deadlinePassed() {
  if (!busy) return;
  // The time the user takes is not the server's: the deadline moves by it.
  const bool userAnswering = telling > 0 || ctx->isAskingUser();
  const qint64 left = leftMs();
  if (userAnswering || left > 0) {
    deadline->start(static_cast<int>(qMax<qint64>(left, userAnswering ? kRecheckMs : 1)));
    return;
  }
  // Null when the command is already gone; the check then times out without a message.
  Operation* op = step.data();
  result = CheckTimedOut;
  if (op) {
    // Whatever the command still delivers is no part of this check, nor
    // of the next one.
    disconnect(op, nullptr, this, nullptr);
    // Only the check's own command: the context's other work may be
    // waiting on the server with good reason.
    ctx->cancelTask(op);
    // A listener may delete the checker while it handles the message, and finish() must not run
    // then.
    const QPointer<ConnectionChecker> alive(this);
    emitMessage(*op, TimeoutMessage(ctx->configuration().port(), activeLimitMs));
    if (!alive) return;
  }
  finish();
}

Message ConnectionChecker::TimeoutMessage(const QString& port, int limitMs) {
  const StringTranslator translator(true);
  // Rounded up, so 1500 ms reads as 2 seconds and 300 ms as 1, not 0.
  const int seconds = static_cast<int>(std::ceil(limitMs / 1000.0));
  Error e;
  e.Set(MsgQXQt::ServerNoAnswer) << translator.fromQString(port).constData()
                                 << QByteArray::number(seconds).constData();
  return Message(&e, translator);
}

// A listener may open a dialog whose event loop delivers another message, so calls can nest. Only
// the outermost one is timed: a message told for 8 seconds with another inside it for 3 adds 8000
// to toldMs, not 11000.
void ConnectionChecker::emitMessage(const Operation& op, const Op::Message& m) {
  const QPointer<ConnectionChecker> alive(this);
  if (telling++ == 0) tellingClock.start();
  emit message(op, m);
  if (alive && --telling == 0) toldMs += tellingClock.elapsed();
}

// The prefix selects the slots: "verifyPort" goes with verifyPortMessage and verifyPortDone, so
// renaming a slot means changing its prefix. step is set before scheduling so that the deadline
// can find the command.
void ConnectionChecker::runStep(Operation* op, const char* prefix) {
  op->setIsTagged(true);
  op->addListener(this, prefix);
  op->setSuppressErrorDialog(true);
  step = op;
  ctx->scheduleTask(op);
}

void ConnectionChecker::verifyPort() { runStep(Operation::Create(OP_INFO), "verifyPort"); }

// Reached when "info" does not know the user but names an authentication server, which may still
// know them.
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

// Without a name the command reads the client of the connection.
void ConnectionChecker::verifyClient() {
  Operation* op = Operation::Create(OP_CLIENT);
  op->addArg(QStringLiteral("-o"));
  runStep(op, "verifyClient");
}

// Called from the Done slots. If the deadline passes before finished arrives, deadlinePassed()
// disconnects this too, so the check does not end twice.
void ConnectionChecker::readyToFinish(const Operation& op) {
  connect(&op, &Operation::finished, this, &ConnectionChecker::finish);
}

// A message that is not very bad leaves the status alone and is just passed on. The Unicode error
// sets its status without being passed on; other very bad ones without a match become CheckFailed.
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
  emitMessage(op, m);
}

// Unlike the later steps, this one does not pass on messages that are not bad.
void ConnectionChecker::verifyPortMessage(const Operation& op, const Op::Message& m) {
  if (m.isBad()) checkError(op, m);
}

void ConnectionChecker::verifyPortDone(const Operation& op) {
  // Catches a command that failed without a message that set a status.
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
    // Behind an authentication server, level 29 gets "spec -o job" and level 30 "protects -m";
    // without one it is "protects -m" at any level.
    verifyPassword(!(authServer && ctx->serverProtocol().serverVersion() < kProtectsLevel));
  } else if (authServer) {
    verifyUser();
  } else {
    result = CheckBadUser;
    readyToFinish(op);
  }
}

// An unknown user comes as a message of its own kind, which becomes a status and is not passed on.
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
  // This step runs only behind an authentication server, so the level alone decides.
  verifyPassword(ctx->serverProtocol().serverVersion() >= kProtectsLevel);
}

void ConnectionChecker::verifyPasswordMessage(const Operation& op, const Op::Message& m) {
  // Cleared for each message, so an error after the accepting one takes the acceptance back.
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
  // "protects -m" can fail for a user without any rights although the login worked;
  // passwordAccepted keeps that from becoming CheckFailed.
  if (result == CheckOk && !op.succeeded() && !(op.type() == OP_PROTECTS && passwordAccepted))
    result = CheckFailed;
  if (result != CheckOk || request == CheckPortUserAndPassword) {
    readyToFinish(op);
    return;
  }
  // Tested before verifyClient(), because "client -o" prints a default spec for a client that does
  // not exist and would seem to succeed.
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

// Kept after the check; a later check that ends before this step leaves the old fields in place.
void ConnectionChecker::verifyClientTaggedData(const Operation&, const TagDict& data) {
  client = data;
}

void ConnectionChecker::verifyClientDone(const Operation& op) {
  if (result == CheckOk && !op.succeeded()) result = CheckFailed;
  readyToFinish(op);
}

}  // namespace Op
