#include "desktop/agents/shelveagents.h"

#include <QCoreApplication>

#include "desktop/core/util/escapedpath.h"
#include "desktop/obj/dirtyagent.h"
#include "desktop/obj/form.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgclient.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

QString Unescaped(const QHash<QString, QString>& row, const char* name) {
  return Core::EscapedPath::QXEscapedToUnescaped(row.value(QLatin1String(name)));
}

}  // namespace

void ShelveAgent::reset() {
  paths.clear();
  pendingChange.clear();
  action = Shelve;
  success = false;
  outstanding = 0;
  refreshPendingList = true;
}

void ShelveAgent::run() {
  if (autoDelete()) connect(this, &ShelveAgent::done, this, &ShelveAgent::terminate, Qt::UniqueConnection);
  errors.clear();
  bool valid;
  switch (action) {
    case ShelveReplace: valid = paths.isEmpty() && !pendingChange.isEmpty(); break;
    case ShelveDelete: valid = !pendingChange.isEmpty(); break;
    default: valid = !pendingChange.isEmpty() || !paths.isEmpty(); break;
  }
  Op::Context* c = context();
  if (!valid || !c) {
    emit done(false);
    return;
  }
  outstanding = 1;
  Op::Operation* op = Op::Operation::Create(Op::OP_SHELVE);
  op->setLogInfo(true);
  op->setIsTagged(true);
  if (suppressErrorDialog()) op->setSuppressErrorDialog(true);
  if (action == ShelveForce || action == ShelveDeleteForce) op->addArg(QStringLiteral("-f"));
  if (action == ShelveDelete || action == ShelveDeleteForce) op->addArg(QStringLiteral("-d"));
  if (action == ShelveReplace) op->addArg(QStringLiteral("-r"));
  if (!pendingChange.isEmpty()) op->addArgs({QStringLiteral("-c"), pendingChange});
  for (const Op::QXPath& p : qAsConst(paths)) op->addArg(p.qxEscapedPath());
  op->addListener(this, "shelve");
  c->scheduleTask(op);
}

void ShelveAgent::shelveTaggedData(const Op::Operation&, const Op::TagDict& row) {
  emit fileShelved(Unescaped(row, "depotFile"), row.value(QStringLiteral("rev")), row.value(QStringLiteral("action")),
                   row.value(QStringLiteral("change")));
}

void ShelveAgent::shelveMessage(const Op::Operation& operation, const Op::Message& m) {
  if (m.checkId(MsgDm::MoveNoMatch)) {
    const bool deleting = operation.args().contains(QStringLiteral("-d"));
    errors << m.args().value(QStringLiteral("depotFile")) +
                  (deleting ? tr(" (can't delete shelved file that is part of a move operation without counterpart)")
                            : tr(" (can't shelve moved file without counterpart)"));
  } else if (m.isBad()) {
    errors << m.formatted().trimmed();
  }
  emit message(m, &operation);
}

void ShelveAgent::shelveDone(const Op::Operation& operation) {
  if (!errors.isEmpty()) emit hasErrors();
  success = operation.succeeded();
  Stash* s = stash();
  if (refreshPendingList && success && s) {
    if (Ptr<FormList> list = s->formListForType(PENDING_CHANGE)) {
      ++outstanding;
      pendingList = list;
      connect(list.get(), QOverload<>::of(&Object::updated), this, &ShelveAgent::pendingListUpdated,
              Qt::UniqueConnection);
      list->validate(s, 0, true);
    }
  }
  stepDone();
}

void ShelveAgent::pendingListUpdated() {
  Ptr<FormList> list = pendingList;
  pendingList = Ptr<FormList>();
  if (list) {
    disconnect(list.get(), QOverload<>::of(&Object::updated), this, &ShelveAgent::pendingListUpdated);
    if (Ptr<Form> change = list->formForID(pendingChange)) change->dirty(stash());
  }
  stepDone();
}

void ShelveAgent::stepDone() {
  if (--outstanding == 0) emit done(success);
}

void UnshelveAgent::run(bool preview) {
  start();
  errors.clear();
  Op::Context* c = context();
  if (source.isEmpty() || !c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_UNSHELVE);
  op->setLogInfo(true);
  op->setIsTagged(true);
  // Refusals become lines of the error list, not a dialog.
  op->setSuppressErrorDialog(true);
  op->addArgs({QStringLiteral("-s"), source});
  if (forceClobber) op->addArg(QStringLiteral("-f"));
  if (preview) op->addArg(QStringLiteral("-n"));
  if (!target.isEmpty()) op->addArgs({QStringLiteral("-c"), target});
  for (const Op::QXPath& p : qAsConst(paths)) op->addArg(p.qxEscapedPath());
  auto* dirty = new DirtyAgent(this, op);
  if (Stash* s = stash()) {
    if (!target.isEmpty())
      dirty->addDirtyObject(s->formForID(PENDING_CHANGE, target));
    else
      dirty->addDirtyObject(s->defaultChange());
  }
  op->addListener(this, "unshelve");
  c->scheduleTask(op);
}

void UnshelveAgent::releaseHeld() {
  if (heldFile.isEmpty()) return;
  emit fileUnshelved(heldFile, heldRevision, heldAction);
  heldFile.clear();
  heldRevision.clear();
  heldAction.clear();
}

void UnshelveAgent::unshelveTaggedData(const Op::Operation&, const Op::TagDict& row) {
  releaseHeld();
  heldFile = Unescaped(row, "depotFile");
  heldRevision = row.value(QStringLiteral("rev"));
  heldAction = row.value(QStringLiteral("action"));
}

void UnshelveAgent::unshelveMessage(const Op::Operation& operation, const Op::Message& m) {
  const QHash<QString, QString> args = m.args();
  // One line per file: the rendered text without its line end.
  const QString text = m.formatted().trimmed();
  const QString depotFile = args.value(QStringLiteral("depotFile"));
  QString line;
  if (m.checkId(MsgDm::ExVIEW) || m.checkId(MsgDm::ExVIEW2) || m.checkId(MsgDm::ExFILE)) {
    line = args.value(QStringLiteral("argc")) + tr(" (not mapped to your workspace view)");
  } else if (m.checkId(MsgClient::ClobberFile)) {
    line = args.value(QStringLiteral("file")) + tr(" (can't overwrite writeable file)");
  } else if (m.checkId(MsgDm::UnshelveBadAdd)) {
    line = depotFile + tr(" (can't add file that already exists)");
  } else if (m.checkId(MsgDm::UnshelveBadEdit)) {
    line = depotFile + tr(" (can't checkout file that has been deleted)");
  } else if (m.checkId(MsgDm::UnshelveBadAction)) {
    line = depotFile + tr(" (file already checked out in this workspace)");
  } else if (m.checkId(MsgDm::UnshelveIsLocked)) {
    line = depotFile + tr(" (files locked in shelf by server, try again later)");
  } else if (m.checkId(MsgDm::IntegXOpened) || m.checkId(MsgDm::OpenXOpened) || m.checkId(MsgDm::OpenedXData) ||
             m.checkId(MsgDm::OpenedXOther)) {
    line = depotFile + tr(" (exclusive checkout on another workspace)");
  } else if (m.checkId(MsgDm::MoveNoMatch)) {
    line = depotFile + tr(" (can't unshelve moved file without counterpart)");
  } else if (m.checkId(MsgDm::ExPROTECT) || m.checkId(MsgDm::ExPROTECT2)) {
    const int dash = text.indexOf(QLatin1String(" - "));
    line = (dash < 0 ? text : text.left(dash)) + QStringLiteral(" (don't have permission to check out this file)");
  } else if (m.isBad()) {
    line = text;
  }
  if (text.contains(QLatin1String("File rename() failed after 10 attempts."))) {
    // The file the held row names was not written.
    heldFile.clear();
    heldRevision.clear();
    heldAction.clear();
    errors << args.value(QStringLiteral("arg")) + tr(" (can't open file, locked by operating system)");
  } else {
    releaseHeld();
    if (!line.isEmpty()) errors << line;
  }
  emit message(m, &operation);
}

void UnshelveAgent::unshelveDone(const Op::Operation& operation) {
  releaseHeld();
  finish(operation.succeeded());
}

}  // namespace Obj
