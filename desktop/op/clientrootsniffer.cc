#include "desktop/op/clientrootsniffer.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "desktop/op/resultitem.h"
#include "desktop/op/task.h"
#include "support/msgdm.h"

namespace Op {

const QString CLIENT = QStringLiteral("Client");
const QString HOST = QStringLiteral("Host");
const QString ROOT = QStringLiteral("Root");
const QString ALTROOT = QStringLiteral("AltRoots");
const QString VIEW = QStringLiteral("View");
const QString ISUNLOADED = QStringLiteral("IsUnloaded");

namespace {

[[maybe_unused]] DebugLog::Category* const snifferLog =
    DebugLog::GetCategory("Op.ClientRootSniffer");

const int kMetaTypes[] = {qRegisterMetaType<Op::ClientChangeEvent>("Op::ClientChangeEvent"),
                          qRegisterMetaType<Op::ClientView>("Op::ClientView")};

// A problem of the workspace as a message of the command that read it.
ResultItem problem(const ErrorId& id, const QStringList& args, bool unicode) {
  const StringTranslator translator(unicode);
  Error e;
  Error& set = e.Set(id);
  for (const QString& arg : args) set << translator.fromQString(arg).constData();
  return ResultItem(Op::Message(&e, translator));
}

}  // namespace

ClientChangeEvent::ClientChangeEvent(const ClientView& o, const ClientView& n)
    : oldClientName(o.clientName()),
      newClientName(n.clientName()),
      oldRootDirectory(o.rootDirectory()),
      newRootDirectory(n.rootDirectory()),
      oldView(o.view()),
      newView(n.view()) {}

ClientRootSniffer::ClientRootSniffer(Context* context) : Sniffer(context) { (void)kMetaTypes; }

void ClientRootSniffer::connectOperation(const Operation& op) {
  if (op.type() != OP_CLIENT) return;
  const QStringList args = op.args();
  if (args.isEmpty()) return;
  if (args.first() == QLatin1String("-i")) {
    connect(&op, &Operation::message, this, &ClientRootSniffer::clientSavedMessage);
    return;
  }
  const QString client = context()->configuration().client();
  if (args.first() == QLatin1String("-o") && !client.isEmpty() &&
      (args.size() == 1 || args.at(1) == client))
    connect(&op, &Operation::taggedData, this, &ClientRootSniffer::onClientUpdatedMessage);
}

void ClientRootSniffer::clientSavedMessage(const Operation& saving, const Op::Message& message) {
  if (!message.checkId(MsgDm::DomainSave)) return;
  const QHash<QString, QString> args = message.args();
  if (args.value(QStringLiteral("domainType")) != CLIENT ||
      args.value(QStringLiteral("domainName")) != context()->configuration().client())
    return;
  Operation* reread = Operation::Create(OP_CLIENT);
  reread->addArg(QStringLiteral("-o"));
  reread->setIsTagged(true);
  // What the read-back finds wrong is the save's news: no dialog where the
  // save shows none (an applet page's with its error dialogs off).
  reread->setSuppressErrorDialog(saving.suppressErrorDialog());
  context()->scheduleTask(reread);
}

void ClientRootSniffer::onClientUpdatedMessage(const Operation& op, const TagDict& record) {
  Task* task = qobject_cast<Task*>(const_cast<Operation*>(&op));
  if (!task) return;
  const bool unicode = context()->serverProtocol().isUnicode();
  const QString configured = context()->configuration().client();
  const QString host = record.value(HOST);
  if (!host.isEmpty() && host.compare(context()->host(), Qt::CaseInsensitive) != 0) {
    task->appendResult(problem(MsgDm::LockedHost, {configured, host}, unicode));
    return;
  }
  if (!current.isNull()) previous = current;
  current = ClientView(record.value(CLIENT), record.value(ROOT),
                       record.valuesForNumberedKey(ALTROOT), record.valuesForNumberedKey(VIEW));
  if (current.isNull()) {
    task->prependResult(problem(MsgQXQt::NoValidRoot, {configured, context()->host()}, unicode));
    return;
  }
  if (record.contains(ISUNLOADED) && record.value(ISUNLOADED).toInt() != 0) {
    current.setIsUnloaded(true);
    task->prependResult(problem(MsgDm::DomainIsUnloaded, {CLIENT, configured}, unicode));
    return;
  }
  const ClientChangeEvent event(previous, current);
  if (event.anyDifference()) emit clientChanged(event);
}

void ClientRootSniffer::configurationChanging(const Configuration& newConfiguration,
                                              const Configuration& oldConfiguration) {
  if (oldConfiguration.isEqual(newConfiguration, true)) return;
  previous = current;
  current = ClientView();
}

}  // namespace Op
