#include "desktop/agents/revertagent.h"

#include "desktop/core/util/escapedpath.h"
#include "desktop/obj/dirtyagent.h"
#include "desktop/obj/form.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Obj {

void RevertAgent::reset() {
  paths.clear();
  noRefresh = false;
  unchangedOnly = false;
  pendingChange.clear();
}

void RevertAgent::run(bool preview) {
  if (autoDelete()) connect(this, &RevertAgent::done, this, &RevertAgent::terminate, Qt::UniqueConnection);
  Op::Context* c = context();
  if ((paths.isEmpty() && pendingChange.isEmpty()) || !c) {
    emit done(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_REVERT);
  op->setSuppressErrorDialog(suppressErrorDialog());
  // Reported through purgedFile instead.
  op->setSuppressErrorDialogForMessage(MsgServer::CantRevertToPurged.code);
  op->setLogInfo(true);
  if (unchangedOnly) op->addArg(QStringLiteral("-a"));
  if (preview) op->addArg(QStringLiteral("-n"));
  if (noRefresh) op->addArg(QStringLiteral("-k"));
  if (!pendingChange.isEmpty()) {
    op->addArgs({QStringLiteral("-c"), pendingChange});
    auto* dirty = new DirtyAgent(this, op);
    if (Stash* s = stash()) dirty->addDirtyObject(s->formForID(PENDING_CHANGE, pendingChange));
    if (!unchangedOnly && paths.isEmpty())
      op->addArg(QStringLiteral("//") + c->configuration().client() + QStringLiteral("/..."));
  }
  for (const Op::QXPath& p : qAsConst(paths)) op->addArg(p.qxEscapedPath());
  op->addListener(this, "revert");
  c->scheduleTask(op);
}

void RevertAgent::revertMessage(const Op::Operation& operation, const Op::Message& m) {
  const QHash<QString, QString> args = m.args();
  auto unescaped = [&args](const char* name) {
    return Core::EscapedPath::QXEscapedToUnescaped(args.value(QLatin1String(name)));
  };
  if (m.checkId(MsgDm::ReleaseRevert) || m.checkId(MsgDm::ReleaseUnlockRevert) || m.checkId(MsgDm::ReleaseAbandon) ||
      m.checkId(MsgDm::ReleaseUnlockAbandon) || m.checkId(MsgDm::ReleaseClear) ||
      m.checkId(MsgDm::ReleaseUnlockClear) || m.checkId(MsgDm::ReleaseDelete) ||
      m.checkId(MsgDm::ReleaseUnlockDelete)) {
    emit fileReverted(unescaped("depotFile"), args.value(QStringLiteral("action")));
  } else if (m.checkId(MsgDm::ReleaseHasMoved)) {
    emit fileMoved(unescaped("depotFile"), args.value(QStringLiteral("action")));
  } else if (m.checkId(MsgServer::CantRevertToPurged)) {
    emit purgedFile(unescaped("file"));
  } else if (m.checkId(MsgDm::ExHAVE) || m.checkId(MsgDm::ExATHAVE)) {
    emit message(m, &operation);
  }
}

void RevertAgent::revertDone(const Op::Operation& operation) { emit done(operation.succeeded()); }

}  // namespace Obj
