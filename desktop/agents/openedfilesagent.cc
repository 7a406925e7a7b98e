#include "desktop/agents/openedfilesagent.h"

#include "desktop/core/util/escapedpath.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"

namespace Obj {

void OpenedFilesAgent::limitToPendingChange(const QString& change) {
  pendingChange = change;
  changes << change;
}

void OpenedFilesAgent::run(int max) {
  start();
  Op::Context* c = context();
  if (!c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_OPENED);
  if (allFiles) op->addArg(QStringLiteral("-a"));
  if (!user.isEmpty() && serverProtocol().serverVersion() > kUserFlagLevel) op->addArgs({QStringLiteral("-u"), user});
  if (!client.isEmpty()) op->addArgs({QStringLiteral("-C"), client});
  if (!pendingChange.isEmpty()) op->addArgs({QStringLiteral("-c"), pendingChange});
  if (max > 0) op->addArgs({QStringLiteral("-m"), QString::number(max)});
  for (const Op::QXPath& p : qAsConst(paths)) op->addArg(p.qxEscapedPath());
  op->addListener(this, "opened");
  op->setIsTagged(true);
  c->scheduleTask(op);
}

void OpenedFilesAgent::openedTaggedData(const Op::Operation&, const Op::TagDict& dict) {
  const QString recordUser = dict.value(QStringLiteral("User"));
  if (!user.isEmpty() && serverProtocol().serverVersion() <= kUserFlagLevel) {
    Op::Context* c = context();
    if (!c || c->compareSpecNames(recordUser, user) != 0) return;
  }
  const auto depotFile = dict.constFind(QStringLiteral("depotFile"));
  if (depotFile == dict.constEnd()) return;
  const QString file = Core::EscapedPath::QXEscapedToUnescaped(*depotFile);
  files << file;
  const QString change = dict.value(QStringLiteral("Change"));
  if (!change.isEmpty() && !changes.contains(change)) changes << change;
  emit fileOpened(file);
  if (sendPathsAndAction)
    emit fileOpened(file, Core::EscapedPath::QXEscapedToUnescaped(dict.value(QStringLiteral("clientFile"))),
                    Op::StringToFileOpenAction(dict.value(QStringLiteral("action"))), recordUser,
                    dict.value(QStringLiteral("Client")));
}

void OpenedFilesAgent::openedMessage(const Op::Operation& operation, const Op::Message& message) {
  if (message.isBad()) emit this->message(message, &operation);
}

void OpenedFilesAgent::openedDone(const Op::Operation& operation) { finish(operation.succeeded()); }

QVector<Ptr<File>> OpenedFilesAgent::fileVector() const {
  QVector<Ptr<File>> out;
  Stash* s = stash();
  if (!s) return out;
  for (const QString& f : files) out << s->createFile(f);
  return out;
}

QVector<Ptr<PendingChange>> OpenedFilesAgent::pendingChangeVector() const {
  QVector<Ptr<PendingChange>> out;
  Stash* s = stash();
  if (!s) return out;
  for (const QString& n : changes)
    out << Ptr<PendingChange>(qobject_cast<PendingChange*>(s->formForID(PENDING_CHANGE, n).get()));
  return out;
}

}  // namespace Obj
