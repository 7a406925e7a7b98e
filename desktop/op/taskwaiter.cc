/*
 * Spins a local event loop around the scheduled operation, leaving it on the finished signal, a
 * deletion or a shutdown.
 */
#include "desktop/op/taskwaiter.h"

#include <QPointer>

#include "desktop/op/context.h"
#include "desktop/op/eventwait.h"
#include "desktop/op/operation.h"

namespace Op {

TaskWaiter::TaskWaiter(Operation* operation, Context* context) {
  // Guarded pointers turn null when their object is deleted during the wait, so the condition
  // never touches a dead one.
  QPointer<Operation> op(operation);
  QPointer<Context> ctx(context);
  connect(operation, &Operation::finished, this, &TaskWaiter::finished);
  context->scheduleTask(operation);
  DeliverEventsUntil([&] { return finishedFlag || !op || !ctx || ctx->isShutdown(); }, 0);
}

}  // namespace Op
