/*
 * Turns the collected paths into one reconcile operation, schedules it on the context and
 * translates the server's messages into signals and a final result. The public run and preview
 * both call start and then the private run(bool), which clears what an earlier pass left behind
 * before it builds the command. While the operation reports, reconcileMessage records refusals in
 * openRefused and clobber paths in writableFiles; reconcileDone then reads both to settle the
 * outcome.
 */
#include "desktop/windows/diff/reconcileagent.h"

#include <QDir>
#include <QFileInfo>

#include "desktop/agents/openagent.h"
#include "desktop/agents/workspacepath.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/localdirectoryreader.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/dirtyagent.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgclient.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

const int kWritableHandlerFrom = 27;
// More paths than this stay out of the log.
const int kLoggedArguments = 5;

bool EndsInWildcard(const Op::QXPath& p) { return Core::Wildcard::HasTrailingWildcard(p.qxEscapedBasePath()); }

}  // namespace

ReconcileAgent::ReconcileAgent(Agency* agency, QObject* handler) : SyncFirstAgent(agency, handler) {
  // An answer the protocol does not define stops, so that the run still ends.
  endOnOtherAnswers = true;
}

void ReconcileAgent::run() {
  start();
  run(false);
}

void ReconcileAgent::preview() {
  start();
  run(true);
}

// Ends in one of three ways: failure without paths or without a context, a scheduled operation
// once there is an argument, or success when the add paths came to nothing.
void ReconcileAgent::run(bool preview) {
  pendingFiles.clear();
  writableFiles.clear();
  openRefused = false;
  hasArguments = false;
  for (const Op::QXPath& p : qAsConst(pathArgs)) pendingFiles << p.unescapedPath();
  Op::Context* c = context();
  if ((pathArgs.isEmpty() && addPaths.isEmpty()) || !c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_RECONCILE, QString());
  op->setSuppressErrorDialog(suppressErrorDialog());
  op->addArgs({QStringLiteral("-ead"), QStringLiteral("-f")});
  if (preview) op->addArg(QStringLiteral("-n"));
  if (!pendingChange.isEmpty()) op->addArgs({QStringLiteral("-c"), pendingChange});
  bool wildcard = false;
  DirtyAgent* dirty = OpenAgent::AddPathArguments(this, op, addPaths, hidden, refresh, &hasArguments, &wildcard);
  for (const Op::QXPath& p : qAsConst(pathArgs)) {
    if (EndsInWildcard(p)) wildcard = true;
    op->addArg(p.unescapedBasePath());
    hasArguments = true;
  }
  // The prefix ties the operation to reconcileMessage and reconcileDone by name, so renaming those
  // slots breaks the link without a compile error.
  op->addListener(this, "reconcile");
  if (wildcard && refresh == DirtyTouched) dirty = OpenAgent::DirtyPendingChange(this, op, pendingChange, dirty);
  // Counts pathArgs alone: five are still logged, six are not, however many add paths there are.
  if (pathArgs.size() > kLoggedArguments) op->setSuppressArgumentsInLog(true);
  if (hasArguments) {
    c->scheduleTask(op);
    return;
  }
  // Nothing was scheduled, so both objects are still this method's to free.
  delete dirty;
  delete op;
  finish(true);
}

void ReconcileAgent::reconcileMessage(const Op::Operation&, const Op::Message& m) {
  if (m.checkId(MsgDm::OpenXOpened) || m.checkId(MsgDm::NoDelete) || m.checkId(MsgDm::OpenAlready)) {
    openRefused = true;
  } else if (m.checkId(MsgDm::OpenSuccess) || m.checkId(MsgDm::ReopenData)) {
    const QString file = Core::EscapedPath::QXEscapedToUnescaped(m.args().value(QStringLiteral("depotFile")));
    emit fileCheckedOut(file, m.args().value(QStringLiteral("workRev")), m.checkId(MsgDm::ReopenData));
    pendingFiles.removeAll(file);
  } else if (m.checkId(MsgClient::ClobberFile)) {
    writableFiles << Platform::ConvertDriveLetter(
        Core::EscapedPath::QXEscapedToUnescaped(m.args().value(QStringLiteral("file"))));
  }
}

void ReconcileAgent::reconcileDone(const Op::Operation& operation) {
  // One refusal fails the run even when the operation itself reports success.
  const bool success = !openRefused && operation.succeeded();
  if (openRefused) emit fileLocked();
  if (handler && !writableFiles.isEmpty() && serverProtocol().serverVersion() >= kWritableHandlerFrom)
    ask("handleWritableFiles", writableFiles);
  finish(success);
}

}  // namespace Obj
