#include "desktop/sandboxconfig/serverwait.h"

#include <QApplication>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "desktop/op/context.h"
#include "desktop/op/eventwait.h"
#include "desktop/op/operation.h"

namespace {

// How long cancelled tasks may take to end; the transport sees the break
// at its next poll.
constexpr int kEndMs = 10000;

bool cancelled = false;
int running = 0;
QList<ServerWait::Bound*> bounds;
// The ports the waits under way wait for, innermost last.
QStringList waitedPorts;

// Delivers events, user input too, sleeping between them, until done()
// holds, the deadline passes or the wizard is cancelled. Time spent in a
// prompt opened meanwhile does not count.
ServerWait::Outcome Deliver(const std::function<bool()>& done, int limitMs, bool honourCancel) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  // Never shorter than the wait the wizard tells of.
  deadline.setTimerType(Qt::PreciseTimer);
  bool expired = false;
  QWidget* const modalAtStart = QApplication::activeModalWidget();
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != modalAtStart) {
      deadline.start(limitMs);
      return;
    }
    expired = true;
  });
  deadline.start(limitMs);
  ++running;
  for (;;) {
    if (done()) break;
    if (honourCancel && cancelled) break;
    if (expired) break;
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  --running;
  if (done()) return ServerWait::Done;
  return honourCancel && cancelled ? ServerWait::Cancelled : ServerWait::TimedOut;
}

}  // namespace

int ServerWait::LimitMs() { return Op::ServerWaitLimitMs(); }

void ServerWait::SetLimitMsForTesting(int ms) { Op::SetServerWaitLimitMsForTesting(ms); }

void ServerWait::CancelAll() {
  cancelled = true;
  for (Bound* b : QList<Bound*>(bounds)) b->cancel();
}

bool ServerWait::IsCancelled() { return cancelled; }

void ServerWait::Reset() { cancelled = false; }

bool ServerWait::InProgress() { return running > 0; }

QString ServerWait::WaitingFor() { return waitedPorts.isEmpty() ? QString() : waitedPorts.last(); }

namespace {

// Cancels the context's tasks; what was cancelled ends before its objects
// may go, and a context that is idle has nothing left to deliver.
void Settle(Op::Context* context, const std::function<bool()>& done) {
  QPointer<Op::Context> guarded(context);
  if (!guarded) return;
  guarded->cancelTasks();
  Deliver([&] { return done() || !guarded || !guarded->isBusy(); }, kEndMs, false);
}

}  // namespace

ServerWait::Outcome ServerWait::Until(Op::Context* context, const std::function<bool()>& done, int limitMs) {
  const int limit = limitMs > 0 ? limitMs : LimitMs();
  QPointer<Op::Context> guarded(context);
  waitedPorts << (context ? context->configuration().port() : QString());
  const Outcome outcome = Deliver(done, limit, true);
  waitedPorts.removeLast();
  if (outcome == Done) return Done;
  Settle(guarded.data(), done);
  return outcome;
}

ServerWait::Outcome ServerWait::Check(Op::ConnectionChecker& checker, Op::CheckConnectionRequest request,
                                      Op::CheckConnectionStatus& status, int limitMs) {
  status = Op::CCS_GeneralError;
  if (cancelled) return Cancelled;
  // The check's own deadline is this wait's.
  checker.setTimeLimitMs(limitMs > 0 ? limitMs : LimitMs());
  checker.start(request);
  const auto ended = [&] { return !checker.isBusy(); };
  const Outcome outcome = Until(checker.context(), ended, limitMs);
  if (outcome != Done) return outcome;
  if (checker.status() == Op::CheckTimedOut) {
    Settle(checker.context(), [] { return false; });
    return TimedOut;
  }
  status = checker.status();
  return Done;
}

ServerWait::Outcome ServerWait::Run(Op::Operation* operation, Op::Context* context, int limitMs) {
  if (cancelled) {
    delete operation;
    return Cancelled;
  }
  bool finished = false;
  QPointer<Op::Operation> op(operation);
  // The connection goes with this call, whenever the operation ends.
  QObject receiver;
  QObject::connect(operation, &Op::Operation::finished, &receiver, [&finished] { finished = true; });
  context->scheduleTask(operation);
  return Until(context, [&] { return finished || !op; }, limitMs);
}

ServerWait::Bound::Bound(std::function<Op::Context*()> getContext, int limitMs)
    : context(std::move(getContext)),
      timer(new QTimer),
      modalAtStart(QApplication::activeModalWidget()),
      limit(limitMs > 0 ? limitMs : LimitMs()) {
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != modalAtStart) {
      timer->start(limit);
      return;
    }
    ranOut = true;
    cancel();
  });
  timer->start(limit);
  bounds.append(this);
  ++running;
}

ServerWait::Bound::~Bound() {
  --running;
  bounds.removeOne(this);
  delete timer;
}

void ServerWait::Bound::cancel() {
  if (Op::Context* c = context ? context() : nullptr) c->cancelTasks();
}

QString ServerWait::TimeoutText(const QString& port, int limitMs) {
  return Op::ConnectionChecker::TimeoutMessage(port, limitMs > 0 ? limitMs : LimitMs()).formatted().trimmed();
}
