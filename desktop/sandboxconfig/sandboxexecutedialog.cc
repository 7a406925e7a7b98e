#include "desktop/sandboxconfig/sandboxexecutedialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QHostAddress>
#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "desktop/gui/pmessagebox.h"
#include "desktop/op/context.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/localport.h"
#include "desktop/sandboxconfig/mirrorviewline.h"
#include "desktop/sandboxconfig/pagelayout.h"
#include "desktop/sandboxconfig/qxsandboxexecutor.h"
#include "desktop/sandboxconfig/serverwait.h"
#include "desktop/sandboxconfig/serverwatch.h"
#include "desktop/settings/platform.h"
#include "support/errorid.h"
#include "support/msgdm.h"
#include "support/msgrpc.h"

namespace {

// The broker's "Depot path '%path%' does not exist, or is empty.": a copy
// of an empty path is no reason to stop.
constexpr int kEmptyDepotPathCode = 822162435;
// The server's "No such counter": deleting a counter that was never set.
constexpr int kNoSuchCounterCode = 822220830;
// The broker's "Integration source must exist.": of the local copy, when
// the copies before it brought nothing into the mirror.
constexpr int kNoSourceCode = 805385621;
// The broker's "Mirror stream %stream% was left half made when its first
// copy was cut short; 'qx integ %source% %target%' finishes it.", told by
// its settle as a step's contact begins (the broker's subsystem is 13).
constexpr int kFirstMirrorUnfinishedCode = ErrorCode(E_WARN, 3, GenericNone, 13, 826);
// How long a killed broker child may take to end.
constexpr int kKillMs = 5000;

// A message's text without the line break that formatting ends an error
// with: the boxes add their own.
QString TextOf(const Op::Message& msg) {
  QString text = msg.formatted();
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

const QString kInit = QStringLiteral("init");
const QString kDelete = QStringLiteral("delete");

}  // namespace

UIMessageErrorsBox::UIMessageErrorsBox(QWidget* parent) : QDialog(parent) {
  list = new QListWidget(this);
  list->setObjectName(QStringLiteral("messageList"));
  // A long message is read whole in its lines, never scrolled sideways.
  list->setWordWrap(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(false);
  QPushButton* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(QMessageBox::standardIcon(QMessageBox::Critical));
  QGridLayout* grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(list, 0, 1);
  grid->addWidget(ok, 1, 1, Qt::AlignHCenter);
  setMinimumSize(400, 400);
}

void UIMessageErrorsBox::addMessage(const QString& text) { list->addItem(text); }

void UIMessageErrorsBox::setFailed(bool failed) {
  failedShown = failed;
  icon->setPixmap(QMessageBox::standardIcon(failed ? QMessageBox::Critical : QMessageBox::Warning));
}

QStringList UIMessageErrorsBox::messages() const {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

UISandboxConfigExecuteDialog::UISandboxConfigExecuteDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), watch(new ServerWatch(this)) {
  connect(watch, &ServerWatch::silent, this, &UISandboxConfigExecuteDialog::serverSilent);
  waitTick = new QTimer(this);
  waitTick->setInterval(1000);
  connect(waitTick, &QTimer::timeout, this, &UISandboxConfigExecuteDialog::showWaitingFor);
  connect(watch, &ServerWatch::waiting, this, [this](const QStringList& ports) {
    waitPorts = ports;
    showWaitingFor();
    waitTick->start();
  });
  connect(watch, &ServerWatch::resumed, this, [this] { showWaiting(QString()); });
}

void UISandboxConfigExecuteDialog::showWaitingFor() {
  showWaiting(tr("No word of this step for %1 s: waiting for the server %2 to answer.")
                  .arg(watch->quietForMs() / 1000)
                  .arg(waitPorts.join(QStringLiteral(", "))));
}

void UISandboxConfigExecuteDialog::showWaiting(const QString& text) {
  if (text.isEmpty()) waitTick->stop();
  if (!waitLabel) return;
  waitLabel->setText(text);
  waitLabel->setVisible(!text.isEmpty());
  // A wrapped line is given the height its width needs: the dialog grows
  // for it, never narrower.
  if (QLayout* grid = layout()) {
    grid->activate();
    const int needed = grid->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
  }
}

UISandboxConfigExecuteDialog::~UISandboxConfigExecuteDialog() {
  for (QProcess* p : processes.keys()) {
    p->disconnect(this);
    p->kill();
    p->waitForFinished(kKillMs);
  }
  for (const auto& context : contexts) {
    context->cancelTasks();
    context->shutdown(kKillMs);
  }
}

void UISandboxConfigExecuteDialog::init(const QList<QStringList>& stepList,
                                        const QList<QStringList>& rollbackList,
                                        const QString& root, const QString& port,
                                        const QString& charsetName) {
  steps = stepList;
  rollbackSteps = rollbackList;
  stepCount = steps.size();
  sandboxRoot = root;
  sandboxPort = port;
  charset = charsetName;

  setObjectName(QStringLiteral("UISandboxConfigExecuteDialog"));
  setWindowTitle(QStringLiteral("QXSandboxConfig"));
  setMinimumWidth(300);
  // A long path in a step's label is elided, not a wider dialog.
  commandLabel = new ElidedLabel(this);
  commandLabel->setObjectName(QStringLiteral("commandLabel"));
  QProgressBar* busy = new QProgressBar(this);
  busy->setRange(0, 0);
  QPushButton* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(cancel, &QPushButton::clicked, this, &UISandboxConfigExecuteDialog::reject);
  // Which server a quiet step waits for, while it does.
  waitLabel = new QLabel(this);
  waitLabel->setObjectName(QStringLiteral("waitLabel"));
  waitLabel->setWordWrap(true);
  waitLabel->hide();
  QGridLayout* grid = new QGridLayout(this);
  grid->setColumnStretch(0, 100);
  grid->addWidget(commandLabel, 0, 0, 1, 2);
  grid->addWidget(busy, 1, 0);
  grid->addWidget(cancel, 1, 1);
  grid->addWidget(waitLabel, 2, 0, 1, 2);
}

void UISandboxConfigExecuteDialog::setWorkspaceFolder(const QString& folder) {
  workspaceFolder = folder;
}

void UISandboxConfigExecuteDialog::setRecord(const SetupRecord& given) {
  record = std::make_unique<SetupRecord>(given);
}

void UISandboxConfigExecuteDialog::setWatchedServers(const QStringList& ports) { watch->setServers(ports); }

void UISandboxConfigExecuteDialog::setCentralServer(const Op::Configuration& central) {
  centralServer = central;
  setWatchedServers({central.port()});
}

QString UISandboxConfigExecuteDialog::explained(const Missing& missing) {
  if (centralServer.port().isEmpty() || missing.centralPath.isEmpty()) return missing.text;
  Op::Context context;
  context.setConfiguration(centralServer);
  Op::Operation* files = Op::Operation::Create(Op::OP_FILES, QString());
  files->setLogInfo(false);
  files->addArgs({QStringLiteral("-m"), QStringLiteral("1"), missing.centralPath});
  QString refused;
  QObject receiver;
  connect(files, &Op::Operation::message, &receiver, [&refused](const Op::Operation&, const Op::Message& msg) {
    if (msg.checkId(MsgDm::ExPROTNAME) || msg.checkId(MsgDm::ExPROTNAME2)) refused = TextOf(msg);
  });
  ServerWait::Run(files, &context);
  context.shutdown(kKillMs);
  if (refused.isEmpty()) return missing.text;
  return tr("%1: the central server %2 does not let %3 read it: %4")
      .arg(missing.label, centralServer.port(), centralServer.user(), refused);
}

void UISandboxConfigExecuteDialog::serverSilent(const QString& text) {
  if (cancelled || !runningOp) return;
  // The step is given up: what it still says or ends with counts no more.
  Op::Operation* op = runningOp;
  runningOp = nullptr;
  abandoned = op;
  watch->stop();
  if (runningContext) runningContext->cancelTask(op);
  delete errorsBox;
  errorsBox = nullptr;
  errorCount = 0;
  fail(tr("Command %1 failed with error: %2").arg(commandLabel->text(), text));
}

void UISandboxConfigExecuteDialog::stepEnded() {
  if (!record || cancelled || recordAt < 0 || recordAt >= record->steps.size()) return;
  record->steps[recordAt].done = true;
  recordAt = -1;
  // A record that could not be brought up to date makes an edit run this
  // step again, which finds it done.
  QString ignored;
  record->write(ignored);
}

void UISandboxConfigExecuteDialog::removeRecord() {
  if (record) SetupRecord::Remove(record->root);
  record.reset();
}

bool UISandboxConfigExecuteDialog::holdWhileAsking(std::function<void()> step) {
  if (!asking) return false;
  held = std::move(step);
  return true;
}

void UISandboxConfigExecuteDialog::removeOwnWorkspaceFolder() {
  if (workspaceExisted || workspaceFolder.isEmpty()) return;
  QDir folder(workspaceFolder);
  if (folder.exists()) {
    // Besides the sandbox itself, the broker's init writes only the
    // configuration file that QXCONFIG names into the workspace.
    const QString configName = qEnvironmentVariable("QXCONFIG");
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
      const QFileInfo info(folder.filePath(name));
      if (configName.isEmpty() || name != configName || !info.isFile() || info.isSymLink()) return;
    }
    if (!configName.isEmpty()) folder.remove(configName);
    if (!QDir().rmdir(workspaceFolder)) return;
  }
  // Also when the workspace folder was never made: the run's record made
  // the first of them.
  for (const QString& parent : madeParents)
    if (!QDir().rmdir(parent)) return;
}

void UISandboxConfigExecuteDialog::readOwnFiles() {
  if (ownFilesRead || !initRan || rootExisted || workspaceExisted || initClient.isEmpty()) return;
  ownFilesRead = true;
  for (const auto& context : contexts) context->wait(kKillMs);
  QString error;
  if (!QXSandboxExecutor::mappedFiles(sandboxPort, initUser, initClient, ownFiles, error))
    ownFiles.clear();
}

void UISandboxConfigExecuteDialog::removeOwnFiles() {
  if (workspaceExisted || workspaceFolder.isEmpty()) return;
  const QString top = QFileInfo(workspaceFolder).canonicalFilePath();
  if (top.isEmpty()) return;
  for (const MappedFile& f : ownFiles) {
    const QFileInfo info(f.localPath);
    // Only a plain file below the folder whose content is the server's: a
    // user's change or a link stays.
    if (info.isSymLink() || !info.isFile() || f.digest.isEmpty()) continue;
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder != top && !folder.startsWith(top + QLatin1Char('/'))) continue;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file)) continue;
    file.close();
    if (QString::fromLatin1(md5.result().toHex()).compare(f.digest, Qt::CaseInsensitive) != 0) continue;
    file.remove();
  }
  // Every folder below was made by the run (the workspace folder was not
  // there before it), those a sync cut short made before their first file
  // too: the empty ones go, deepest first, as rmdir leaves one that still
  // holds something. Links are not followed.
  QStringList folders;
  for (QDirIterator it(top, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    folders << it.next();
  std::sort(folders.begin(), folders.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& folder : folders) QDir().rmdir(folder);
  removeOwnWorkspaceFolder();
}

void UISandboxConfigExecuteDialog::showEvent(QShowEvent*) {
  if (!started) {
    started = true;
    rootExisted = !sandboxRoot.isEmpty() && QFileInfo::exists(sandboxRoot);
    workspaceExisted = workspaceFolder.isEmpty() || QFileInfo::exists(workspaceFolder);
    if (!workspaceExisted) {
      QString parent = QFileInfo(QDir::cleanPath(workspaceFolder)).path();
      while (!QFileInfo::exists(parent) && QFileInfo(parent).path() != parent) {
        madeParents << parent;
        parent = QFileInfo(parent).path();
      }
    }
    // Nothing is changed before the record of what will be is whole.
    QString error;
    if (record && !record->write(error)) {
      record.reset();
      QTimer::singleShot(0, this, [this, error] {
        showBox(QMessageBox::Critical,
                tr("The set-up could not be recorded, so nothing was changed:\n%1").arg(error));
        removeOwnWorkspaceFolder();
        closeRejected();
      });
      return;
    }
  }
  QTimer::singleShot(0, this, &UISandboxConfigExecuteDialog::nextCommand);
}

void UISandboxConfigExecuteDialog::showBox(int icon, const QString& text) {
  PMessageBox box(static_cast<QMessageBox::Icon>(icon), Platform::ApplicationName(), text,
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

void UISandboxConfigExecuteDialog::closeRejected() {
  disconnect(this, nullptr, nullptr, nullptr);
  QDialog::reject();
}

void UISandboxConfigExecuteDialog::runRollback() {
  cancelled = true;
  watch->stop();
  runningOp = nullptr;
  held = nullptr;
  // Errors of a step the cancel cut short are no outcome of the run.
  delete errorsBox;
  errorsBox = nullptr;
  errorCount = 0;
  for (const auto& context : contexts) context->cancelTasks();
  readOwnFiles();
  for (QProcess* p : processes.keys()) {
    p->disconnect(this);
    p->kill();
    p->waitForFinished(kKillMs);
    p->deleteLater();
  }
  processes.clear();
  steps = rollbackSteps;
  QTimer::singleShot(0, this, &UISandboxConfigExecuteDialog::nextCommand);
}

void UISandboxConfigExecuteDialog::fail(const QString& text) {
  if (holdWhileAsking([this, text] { fail(text); })) return;
  showBox(QMessageBox::Critical, text);
  offerRollback();
}

void UISandboxConfigExecuteDialog::offerRollback() {
  // An init refused before it made anything (a port taken meanwhile)
  // leaves no sandbox to ask about.
  const bool made = initDone || (!rootExisted && QFileInfo::exists(sandboxRoot));
  if (initRan && !made) {
    removeRecord();
    removeOwnWorkspaceFolder();
    closeRejected();
    return;
  }
  if (initRan && !cancelled && !rollbackSteps.isEmpty()) {
    PMessageBox ask(QMessageBox::Question, Platform::ApplicationName(),
                    tr("The sandbox was not set up completely. Remove it again?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::Yes);
    if (ask.exec() == QMessageBox::Yes) {
      runRollback();
      return;
    }
    showBox(QMessageBox::Information,
            tr("The sandbox %1 was left as it is, at %2. \"qxsandbox delete -y -r %1\" removes it.")
                .arg(sandboxRoot, sandboxPort));
  }
  // An edit's failed steps were told; only a half-made new sandbox keeps
  // its record, for the edit that finishes it.
  if (!initRan) removeRecord();
  closeRejected();
}

QString UISandboxConfigExecuteDialog::rollbackOutcome() const {
  if (!initRan || rootExisted) return QString();
  if (!rollbackDeleted) return tr("The sandbox %1 could not be removed:\n%2").arg(sandboxRoot, rollbackSaid);
  QString text = tr("The sandbox %1 was removed.").arg(sandboxRoot);
  if (!workspaceExisted && !workspaceFolder.isEmpty())
    text += QLatin1Char(' ') + (QFileInfo::exists(workspaceFolder)
                                    ? tr("Its workspace folder %1 is left: it holds what this run did not put there.")
                                    : tr("Its workspace folder %1 was removed too."))
                                   .arg(workspaceFolder);
  return text;
}

std::shared_ptr<Op::Context> UISandboxConfigExecuteDialog::contextFor(
    const Op::Configuration& configuration) {
  auto found = contexts.find(configuration);
  if (found != contexts.end()) return found.value();
  // No prompter: a refused login is a failed step with the server's words.
  auto context = std::make_shared<Op::Context>();
  contexts.insert(configuration, context);
  context->setConfiguration(configuration);
  // Cancel stays open meanwhile and ends the wait at once; its rollback
  // cancels this too. A sandbox that does not answer fails the step.
  bool answered = false;
  QObject receiver;
  Op::Operation* info = Op::Operation::Create(Op::OP_INFO);
  connect(info, &Op::Operation::finished, &receiver, [&answered] { answered = true; });
  // What the connection said when it could not be made, which the
  // engine's cancel of the step's task does not say.
  const QString port = configuration.port();
  connect(info, &Op::Operation::message, &receiver, [this, port](const Op::Operation&, const Op::Message& m) {
    // The cancel of a wait that ran out is no word of the connection.
    if (m.isError() && !m.checkId(Op::MsgQXQt::OperationCancelledByUser) && !connectFailures.contains(port))
      connectFailures.insert(port, TextOf(m));
  });
  context->scheduleTask(info);
  if (ServerWait::Until(context.get(), [&] { return answered || cancelled; }) == ServerWait::TimedOut) {
    contexts.remove(configuration);
    return nullptr;
  }
  return context;
}

void UISandboxConfigExecuteDialog::nextCommand() {
  if (holdWhileAsking([this] { nextCommand(); })) return;
  if (steps.isEmpty()) {
    if (cancelled) {
      // A sandbox left after all still has its set-up to finish.
      if (!initRan || rollbackDeleted) removeRecord();
      removeOwnFiles();
      // What the rollback removed or left, before the window goes.
      QStringList said = warnings;
      const QString outcome = rollbackOutcome();
      if (!outcome.isEmpty()) said << outcome;
      if (!said.isEmpty())
        showBox(warnings.isEmpty() && rollbackDeleted ? QMessageBox::Information : QMessageBox::Warning,
                said.join(QStringLiteral("\n")));
      QDialog::reject();
    } else {
      accept();
    }
    return;
  }
  const QStringList step = steps.takeFirst();
  showWaiting(QString());
  if (!cancelled) recordAt = stepCount - steps.size() - 1;
  const QString label = CommandStep::Label(step);
  const QString kind = CommandStep::Kind(step);
  const QStringList args = CommandStep::Arguments(step);
  commandLabel->setText(
      tr("Step %1 of %2: %3").arg(stepCount - steps.size()).arg(stepCount).arg(label));

  if (kind == CommandStep::BrokerKind) {
    if (cancelled && args.value(0) == kDelete && rootExisted) {
      warnings << tr("The sandbox %1 was there before this run and was not deleted.")
                      .arg(sandboxRoot);
      QTimer::singleShot(0, this, &UISandboxConfigExecuteDialog::nextCommand);
      return;
    }
    if (args.value(0) == kInit) {
      initRan = true;
      for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-u")) initUser = args.at(i + 1);
        if (args.at(i) == QLatin1String("-c")) initClient = args.at(i + 1);
      }
    }
    QProcess* process = new QProcess(this);
    processes.insert(process, args.join(QLatin1Char(' ')));
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &UISandboxConfigExecuteDialog::processFinished);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart && processes.contains(process))
        processFailed(process, process->errorString());
    });
    process->start(Platform::QXSandboxPath(), args, QIODevice::ReadWrite);
    return;
  }

  if (kind != CommandStep::ServerKind) {
    fail(tr("Command %1 failed with error: unknown kind %2").arg(commandLabel->text(), kind));
    return;
  }
  const CommandStep::ServerCommand command = CommandStep::ParseServer(step);
  Op::Configuration configuration;
  if (!command.port.isEmpty()) configuration.setPort(command.port);
  if (!command.user.isEmpty()) configuration.setUser(command.user);
  if (!command.client.isEmpty()) configuration.setClient(command.client);
  if (!command.charset.isEmpty()) configuration.setCharset(command.charset);
  const Op::OperationType type = Op::Operation::translateOpType(command.command);
  if (type == Op::OP_NULL) {
    fail(tr("Command %1 failed with error: unknown command %2")
             .arg(commandLabel->text(), command.command));
    return;
  }
  const bool wasCancelled = cancelled;
  const std::shared_ptr<Op::Context> context = contextFor(configuration);
  // A Cancel confirmed while the first round trip ran: the rollback runs.
  if (cancelled != wasCancelled) return;
  if (!context) {
    fail(tr("Command %1 failed with error: %2")
             .arg(commandLabel->text(), ServerWait::TimeoutText(configuration.port())));
    return;
  }
  Op::Operation* op = Op::Operation::Create(type, QString());
  op->addArgs(command.args);
  connect(op, &Op::Operation::finished, this, &UISandboxConfigExecuteDialog::opFinished);
  connect(op, &Op::Operation::message, this, &UISandboxConfigExecuteDialog::message);
  runningOp = op;
  runningContext = context;
  runningArgs = command.args;
  runningPort = configuration.port();
  brokerLostTold = false;
  context->scheduleTask(op);
  watch->start();
}

void UISandboxConfigExecuteDialog::processFinished(int exitCode, QProcess::ExitStatus exitStatus) {
  QProcess* process = qobject_cast<QProcess*>(sender());
  if (!process || !processes.contains(process)) return;
  QString output = QString::fromUtf8(process->readAllStandardOutput());
  output += QString::fromUtf8(process->readAllStandardError());
  const bool succeeded = exitCode == 0 && exitStatus == QProcess::NormalExit;
  const QString mode = processes.value(process).section(QLatin1Char(' '), 0, 0);
  if (mode == kInit) initDone = succeeded;
  if (cancelled && mode == kDelete) {
    rollbackDeleted = succeeded;
    rollbackSaid = output.trimmed();
  }
  if (succeeded) stepEnded();
  if (succeeded || cancelled) {
    processes.remove(process);
    process->deleteLater();
    nextCommand();
    return;
  }
  // A step that ends without a word (killed, or a silent exit) is told how
  // it ended, not with an empty reason.
  const QString command = processes.value(process);
  const QString ended = exitStatus == QProcess::CrashExit
                            ? tr("Command %1 stopped before it said why: its process was ended by a signal.\n").arg(command)
                            : tr("Command %1 failed with exit status %2 and said nothing.\n").arg(command).arg(exitCode);
  processFailed(process, output, ended);
}

bool UISandboxConfigExecuteDialog::PortHeld(int port) { return port > 0 && !BrokerCouldListen(port); }

QString UISandboxConfigExecuteDialog::BrokerLostText(const QString& port, const QString& root) {
  // What is known now: whether anything still accepts there.
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port.section(QLatin1Char(':'), -1).toInt()));
  const bool accepts = probe.waitForConnected(kKillMs);
  const QString what = accepts ? tr("The sandbox's broker at %1 ended this step's connection.").arg(port)
                               : tr("The sandbox's broker at %1 stopped during this step.").arg(port);
  return what + QLatin1Char(' ') +
         tr("If you keep the sandbox, \"qxsandbox-config -d %1\" starts it again and finishes its set-up.").arg(root);
}

void UISandboxConfigExecuteDialog::processFailed(QProcess* process, const QString& output, const QString& ended) {
  const QString command = processes.take(process);
  process->disconnect(this);
  process->deleteLater();
  if (cancelled) {
    // A failing rollback step does not stop the rollback.
    QTimer::singleShot(0, this, &UISandboxConfigExecuteDialog::nextCommand);
    return;
  }
  // An init that found its port taken since the properties were checked
  // made nothing: the wizard lets the user choose another port.
  const bool made = !rootExisted && QFileInfo::exists(sandboxRoot);
  const int port = sandboxPort.section(QLatin1Char(':'), -1).toInt();
  // Another sandbox's port is refused by init even while that one is
  // stopped and nothing holds it (the broker's "The port ... is already in
  // use by another qxsandbox, ...").
  if (command.section(QLatin1Char(' '), 0, 0) == kInit && !made &&
      (PortHeld(port) || output.contains(QStringLiteral(" is already in use by another qxsandbox, ")))) {
    portWasTaken = true;
    // The sandbox init names when the port is another listed one's, one
    // whose init is under way among them, which the list leaves out.
    static const QRegularExpression named(QStringLiteral(" is already in use by another qxsandbox, (.+): choose another\\."));
    portHolder = named.match(output).captured(1);
    removeRecord();
    removeOwnWorkspaceFolder();
    closeRejected();
    return;
  }
  if (output.trimmed().isEmpty() && !ended.isEmpty()) {
    fail(ended);
    return;
  }
  fail(tr("Command %1 failed with error: %2\n").arg(command, output));
}

void UISandboxConfigExecuteDialog::message(const Op::Operation& op, const Op::Message& msg) {
  if (&op == abandoned) return;
  watch->heard();
  // The change a copy made, for the record.
  if (record && !cancelled && recordAt >= 0 && recordAt < record->steps.size()) {
    const int change = msg.args().value(QStringLiteral("change")).toInt();
    if (change > 0) record->steps[recordAt].change = change;
  }
  if (!msg.isError() && !msg.isWarning()) return;
  // Once Cancel is confirmed the rollback alone decides.
  if (cancelled) return;
  if (msg.code() == kEmptyDepotPathCode) {
    // The rest may still be copied, but the sandbox lacks what was chosen.
    missingFolders << Missing{tr("%1: %2").arg(commandLabel->text(), TextOf(msg)), commandLabel->text(),
                              MirrorViewLine::Parse(runningArgs.value(0)).withoutDepot()};
    return;
  }
  if (msg.code() == kNoSuchCounterCode) return;
  // A sync that found the workspace holding it all has nothing to fail.
  if (msg.checkId(MsgDm::ExUPTODATE)) return;
  if (msg.code() == kFirstMirrorUnfinishedCode && CuresHalfMade(runningArgs, msg)) {
    // The copy under way is the one that finishes it: told once it did.
    curing = msg.args().value(QStringLiteral("stream"));
    curingText = TextOf(msg);
    return;
  }
  // The sandbox's own broker went away under the step, which the
  // connection tells once for the command and once for its end; or the
  // engine cancelled the tasks of a connection it could not make (the user
  // cancelled nothing: a confirmed Cancel returned above). Either is said
  // once, as what it is.
  const bool brokerClosed = msg.checkId(MsgRpc::Closed) && runningPort == sandboxPort;
  if (brokerClosed || msg.checkId(Op::MsgQXQt::OperationCancelledByUser)) {
    if (brokerLostTold) return;
    brokerLostTold = true;
    createMessageErrorsBox(tr("Command %1").arg(commandLabel->text()));
    const QString said = connectFailures.value(runningPort);
    errorsBox->addMessage(sandboxGone()    ? QXSandboxExecutor::goneText(sandboxRoot)
                          : brokerClosed   ? BrokerLostText(sandboxPort, sandboxRoot)
                          : said.isEmpty() ? tr("The server %1 could not be reached.").arg(runningPort)
                                           : said);
    ++errorCount;
    return;
  }
  if (msg.code() == kNoSourceCode && !missingFolders.isEmpty()) {
    // Not a failure of its own: the folders the central server gave
    // nothing for are, as the end of the run tells in its words. The step
    // did not end for the record.
    stepUnended = true;
    return;
  }
  createMessageErrorsBox(tr("Command %1").arg(commandLabel->text()));
  errorsBox->addMessage(TextOf(msg));
  if (msg.isError()) ++errorCount;
}

bool UISandboxConfigExecuteDialog::sandboxGone() const {
  // Only a sandbox there before this run (an edit's) can have been deleted
  // under it.
  return runningPort == sandboxPort && rootExisted && QXSandboxExecutor::isGone(Platform::QXSandboxPath(), sandboxRoot);
}

bool UISandboxConfigExecuteDialog::CuresHalfMade(const QStringList& copyArgs, const Op::Message& msg) {
  // Its target is the copy's target and the paths it leaves out, as the
  // copy step gives them after it.
  const QString target = msg.args().value(QStringLiteral("target"));
  return !copyArgs.isEmpty() && msg.args().value(QStringLiteral("source")) == copyArgs.value(0) &&
         target == copyArgs.mid(1).join(QLatin1Char(' '));
}

void UISandboxConfigExecuteDialog::createMessageErrorsBox(const QString& title) {
  if (errorsBox) return;
  errorsBox = new UIMessageErrorsBox(this);
  errorsBox->setWindowTitle(title);
}

void UISandboxConfigExecuteDialog::opFinished() {
  // One given up at its server's silence ended after all.
  if (sender() && sender() == abandoned) return;
  QPointer<QObject> op(sender());
  if (holdWhileAsking([this, op] {
        if (op) opFinished();
      }))
    return;
  watch->stop();
  runningOp = nullptr;
  if (cancelled) return;
  const QString cured = curing;
  curing.clear();
  if (errorsBox) {
    // The step failed after all: what the broker said of the mirror still
    // holds.
    if (errorCount != 0 && !cured.isEmpty()) errorsBox->addMessage(curingText);
    errorsBox->setFailed(errorCount != 0);
    errorsBox->exec();
    delete errorsBox;
    errorsBox = nullptr;
    if (errorCount != 0) {
      offerRollback();
      return;
    }
  }
  if (!cured.isEmpty())
    notes << tr("The mirror stream %1, which a cut-short first copy had left half made, was finished.").arg(cured);
  if (stepUnended)
    recordAt = -1;
  else
    stepEnded();
  stepUnended = false;
  QTimer::singleShot(0, this, &UISandboxConfigExecuteDialog::nextCommand);
}

void UISandboxConfigExecuteDialog::reject() {
  if (asking) return;
  PMessageBox ask(QMessageBox::Question, Platform::ApplicationName(),
                  tr("Do you really want to cancel this process?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  asking = true;
  const bool yes = ask.exec() == QMessageBox::Yes;
  asking = false;
  if (yes) {
    // Even when every step has ended meanwhile: a confirmed Cancel is
    // never a success.
    runRollback();
    return;
  }
  std::function<void()> next = std::move(held);
  held = nullptr;
  if (next) next();
}

void UISandboxConfigExecuteDialog::accept() {
  if (!warnings.isEmpty()) showBox(QMessageBox::Warning, warnings.join(QStringLiteral("\n")));
  if (!notes.isEmpty()) showBox(QMessageBox::Information, notes.join(QStringLiteral("\n")));
  // A folder the central server did not give is no success.
  if (!missingFolders.isEmpty()) {
    QStringList texts;
    for (const Missing& m : missingFolders) texts << explained(m);
    fail(tr("These folders were not copied into the sandbox:\n%1").arg(texts.join(QLatin1Char('\n'))));
    return;
  }
  Op::Configuration configuration;
  QString error;
  const bool read = getSandboxConfig(configuration, error);
  // A Cancel confirmed while the settings were read: the rollback decides.
  if (cancelled) return;
  if (!read) {
    fail(tr("An unexpected error has occurred after the successful QXSandbox initialization.\n") +
         error);
    return;
  }
  removeRecord();
  emit sandboxInitilized(configuration);
  QDialog::accept();
}

bool UISandboxConfigExecuteDialog::getSandboxConfig(Op::Configuration& configuration,
                                                    QString& error) {
  configuration.setPort(sandboxPort);
  configuration.setCharset(charset);
  QString user, client;
  if (!QXSandboxExecutor::defaultUserClient(configuration.port(), user, client, error))
    return false;
  configuration.setUser(user);
  configuration.setClient(client);
  return true;
}
