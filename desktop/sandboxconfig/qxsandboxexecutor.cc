#include "desktop/sandboxconfig/qxsandboxexecutor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "desktop/core/util/platform.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/settings/platform.h"
#include "support/errorid.h"

const QString QXSandboxExecutor::newline = QStringLiteral("\n");
const QString QXSandboxExecutor::rootTag = QStringLiteral("... root ");
const QString QXSandboxExecutor::qxsandboxPortTag = QStringLiteral("... brokerPort localhost:");
const QString QXSandboxExecutor::qxdPortTag = QStringLiteral("... qxdport localhost:");
const QString QXSandboxExecutor::none = QStringLiteral("none");
const QString QXSandboxExecutor::qxSandboxUser = QStringLiteral("qxsandbox");
const QString QXSandboxExecutor::defaultSubfolder = QStringLiteral(".qxsandbox");
const QString QXSandboxExecutor::schedulerCounter = QStringLiteral("qxsandbox_schedule_copy");
const QString QXSandboxExecutor::centralWorkspaceCounter = QStringLiteral("qxsandbox_central_workspace");

namespace {

[[maybe_unused]] const int kSandboxInfoType = qRegisterMetaType<SandboxInfo>("SandboxInfo");

// The broker's codes of the messages we look for in its detailed output.
const int kNoServerProgramCode = 805385537;  // "qxsandbox-qxd not found."
const int kAlreadyRunningCode = 285225985;   // "QXSandbox already running on port: %port%"
const int kPortInUseCode = 824259910;        // "TCP listen on port %qxport% failed: port is already in use."
// "The broker on this sandbox's port %port% serves another sandbox, ..."
const int kBrokerOfAnotherSandboxCode = 838940529;
// "Another server, not this sandbox's local server, answers on its port
// %port%; ...", which "start -p" moves the local server away from.
const int kLocalPortHeldCode = ErrorCode(E_FAILED, 1, GenericNone, 13, 827);

QXSandboxExecutor::Limits currentLimits;

enum class RunOutcome { Missing, NotStarted, Succeeded, Failed, Hung };

struct BrokerRun {
  RunOutcome outcome = RunOutcome::Missing;
  QString output;  // standard output then standard error
};

// Only an executable file is run, and only as itself with its arguments.
bool IsProgram(const QString& program) {
  const QFileInfo info(program);
  return info.isFile() && info.isExecutable();
}

BrokerRun RunBroker(const QString& program, const QStringList& args, int finishMs) {
  BrokerRun run;
  if (!IsProgram(program)) return run;
  QProcess child;
  child.start(program, args, QIODevice::ReadWrite);
  if (!child.waitForStarted(currentLimits.startMs)) {
    run.outcome = RunOutcome::NotStarted;
    return run;
  }
  child.closeWriteChannel();
  child.waitForFinished(finishMs);
  if (child.state() != QProcess::NotRunning) {
    child.kill();
    child.waitForFinished(currentLimits.startMs);
    run.outcome = RunOutcome::Hung;
    return run;
  }
  run.outcome = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                    ? RunOutcome::Succeeded
                    : RunOutcome::Failed;
  run.output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  return run;
}

bool HasCode(const QString& output, int code) {
  return output.contains(QXSandboxExecutor::newline + QString::number(code) + QLatin1Char(' '));
}

// The output without the code lines of the broker's detailed format;
// with whole, only lines that hold nothing but the code go.
QString WithoutCodeLines(const QString& output, bool whole = false) {
  static const QRegularExpression codeLine(QStringLiteral("\\d+ \\(.+ \\d+ .+ .+ \\d\\)"));
  static const QRegularExpression onlyCode(QStringLiteral("^\\d+ \\(.+ \\d+ .+ .+ \\d\\)$"));
  QStringList kept;
  for (const QString& line : output.split(QXSandboxExecutor::newline))
    if (!(whole ? onlyCode : codeLine).match(line).hasMatch()) kept << line;
  return kept.join(QXSandboxExecutor::newline);
}

// An empty program path means none was found beside this program: the
// text names that folder.
QString NotFoundText(const QString& program) {
  const QString where =
      program.isEmpty() ? Platform::ToNativeSeparators(Platform::ApplicationDirPath()) : program;
  return QXSandboxExecutor::tr(
             "The Vostrell Sandbox application not found in the expected location: %1. Please "
             "re-install.")
      .arg(where);
}

QString FailedToStartText() {
  return QXSandboxExecutor::tr("Vostrell Sandbox application failed to start.");
}

QString FailedToRestartText() {
  return QXSandboxExecutor::tr("Vostrell Sandbox application failed to restart.");
}

// What a run that did not start or end says: the program missing, not
// started, or hung in its mode.
QString UnrunText(const BrokerRun& run, const QString& program, const char* mode) {
  if (run.outcome == RunOutcome::Missing) return NotFoundText(program);
  if (run.outcome == RunOutcome::NotStarted) return FailedToStartText();
  return QXSandboxExecutor::tr("Vostrell Sandbox application might be hung (\"%1\" command has not completed).")
      .arg(QLatin1String(mode));
}

}  // namespace

QXSandboxExecutor::Limits QXSandboxExecutor::limits() { return currentLimits; }

void QXSandboxExecutor::SetLimitsForTesting(const Limits& l) { currentLimits = l; }

bool QXSandboxExecutor::sandboxes(const QString& program, QList<SandboxInfo>& list,
                                  SBError& error) {
  const BrokerRun run = RunBroker(program, {QStringLiteral("list"), QStringLiteral("-e")},
                                  currentLimits.listMs);
  switch (run.outcome) {
    case RunOutcome::Missing:
      error.code = SBError::BrokerUnusable;
      error.message = NotFoundText(program);
      return false;
    case RunOutcome::NotStarted:
      error.code = SBError::RequestFailed;
      error.message = FailedToStartText();
      return false;
    case RunOutcome::Hung:
      // A slow machine is no reason to give up on sandboxes altogether.
      error.code = SBError::RequestFailed;
      error.message =
          tr("Vostrell Sandbox application might be hung (\"list\" command has not completed).");
      return false;
    case RunOutcome::Failed:
      error.code = HasCode(run.output, kNoServerProgramCode) ? SBError::BrokerUnusable
                                                             : SBError::RequestFailed;
      error.message = WithoutCodeLines(run.output);
      return false;
    case RunOutcome::Succeeded:
      break;
  }
  parseList(run.output, list);
  return true;
}

void QXSandboxExecutor::parseList(const QString& output, QList<SandboxInfo>& list) {
  const QString trimmed = output.trimmed();
  if (trimmed.isEmpty()) return;
  static const QString kInfo = QStringLiteral("info:");
  bool open = false;
  SandboxInfo record;
  auto port = [](const QString& line, const QString& tag) {
    bool ok = false;
    const int n = line.midRef(tag.size()).toInt(&ok);
    return ok ? n : 0;
  };
  for (const QString& line : trimmed.split(newline)) {
    if (line.isEmpty()) {
      if (open) list.append(record);
      open = false;
    } else if (line.trimmed() == kInfo) {
      record = SandboxInfo();
      open = true;
    } else if (!open) {
      continue;
    } else if (line.startsWith(rootTag)) {
      record.root = cleanSandboxPath(line.mid(rootTag.size()));
    } else if (line.startsWith(qxsandboxPortTag)) {
      record.brokerPort = port(line, qxsandboxPortTag);
    } else if (line.startsWith(qxdPortTag)) {
      record.qxdPort = port(line, qxdPortTag);
    }
  }
  if (open) list.append(record);
}

bool QXSandboxExecutor::sandboxByLocation(const QString& program, const QString& root,
                                          SandboxInfo& info, SBError& error) {
  QString found;
  return sandboxByLocations(program, QStringList{root}, info, found, error);
}

namespace {
// The sandbox of list at root, as the local file system compares paths;
// null when none is there.
const SandboxInfo* SandboxAt(const QList<SandboxInfo>& list, const QString& root) {
  const Qt::CaseSensitivity cs = CoreStringUtil::ToCaseSensitivity(Platform::AreLocalFilesCaseSensitive());
  for (const SandboxInfo& s : list)
    if (QString::compare(s.root, root, cs) == 0) return &s;
  return nullptr;
}
}  // namespace

bool QXSandboxExecutor::isGone(const QString& program, const QString& root) {
  QList<SandboxInfo> list;
  SBError error;
  return sandboxes(program, list, error) && !SandboxAt(list, root);
}

QString QXSandboxExecutor::goneText(const QString& root) {
  return tr("The sandbox %1 is no longer there: it was deleted after this wizard opened it, so it cannot be "
            "edited.")
      .arg(root);
}

bool QXSandboxExecutor::sandboxByLocations(const QString& program, const QStringList& roots,
                                           SandboxInfo& info, QString& found, SBError& error) {
  QList<SandboxInfo> list;
  if (!sandboxes(program, list, error)) return false;
  for (const QString& root : roots)
    if (const SandboxInfo* s = SandboxAt(list, root)) {
      info = *s;
      found = root;
      return true;
    }
  const QString root = roots.value(0);
  error.code = SBError::RequestFailed;
  if (!QFileInfo::exists(root)) {
    error.message = tr("The specified qxsandbox location %1 does not exist.").arg(root);
    return false;
  }
  // What a start of it would say (a move, a copy, none there) is the
  // broker's to decide and word; nothing is started.
  const BrokerRun run = RunBroker(
      program, {QStringLiteral("start"), QStringLiteral("-n"), QStringLiteral("-e"), QStringLiteral("-r"), root},
      currentLimits.runMs);
  const QString said = WithoutCodeLines(run.output, true).trimmed();
  if (run.outcome == RunOutcome::Missing || run.outcome == RunOutcome::NotStarted || run.outcome == RunOutcome::Hung)
    error.message = UnrunText(run, program, "start");
  else if (run.outcome == RunOutcome::Failed && !said.isEmpty())
    error.message = said;
  else if (said.isEmpty())
    error.message = tr("The specified qxsandbox location %1 is not a sandbox: qxsandbox lists none there.").arg(root);
  else
    error.message = said + newline + tr("Start it once with 'qxsandbox start -r %1', then edit it here.").arg(root);
  return false;
}

QString QXSandboxExecutor::cutInitAmong(const QStringList& roots) {
  // The broker's name for it; it lists such a sandbox among the invalid.
  static const QString kInitRecord = QStringLiteral("qxsandbox.init.lock");
  for (const QString& root : roots)
    if (!root.isEmpty() && QFileInfo(QDir(root).filePath(kInitRecord)).isFile()) return root;
  return QString();
}

bool QXSandboxExecutor::sandboxByPort(const QString& program, int brokerPort, SandboxInfo& info,
                                      SBError& error) {
  QList<SandboxInfo> list;
  if (!sandboxes(program, list, error)) return false;
  for (const SandboxInfo& s : list)
    if (s.brokerPort == brokerPort) {
      info = s;
      return true;
    }
  error.code = SBError::RequestFailed;
  error.message = tr("The specified qxsandbox port %1 does not exist.").arg(brokerPort);
  return false;
}

QString QXSandboxExecutor::sandboxUsingPort(const QString& program, int port, const QString& except) {
  QList<SandboxInfo> list;
  SBError ignored;
  if (port <= 0 || !sandboxes(program, list, ignored)) return QString();
  for (const SandboxInfo& s : list)
    if ((s.brokerPort == port || s.qxdPort == port) && QDir::cleanPath(s.root) != QDir::cleanPath(except))
      return s.root;
  return QString();
}

namespace {

// A "start -e" of the sandbox with the further arguments.
bool Start(const QString& program, const SandboxInfo& sandbox, const QStringList& more, QString& error,
           bool* portTaken) {
  if (portTaken) *portTaken = false;
  const BrokerRun run =
      RunBroker(program,
                QStringList{QStringLiteral("start"), QStringLiteral("-e"), QStringLiteral("-r"), sandbox.root} + more,
                QXSandboxExecutor::limits().runMs);
  switch (run.outcome) {
    case RunOutcome::Missing:
    case RunOutcome::NotStarted:
    case RunOutcome::Hung:
      error = UnrunText(run, program, "start");
      return false;
    case RunOutcome::Failed:
      // The user reads the broker's words, not its message codes.
      error = WithoutCodeLines(run.output, true).trimmed();
      // Another sandbox's broker holds the port as another program would,
      // and another server the local server's, which a move leaves too.
      if (portTaken)
        *portTaken = HasCode(run.output, kPortInUseCode) || HasCode(run.output, kBrokerOfAnotherSandboxCode) ||
                     HasCode(run.output, kLocalPortHeldCode);
      return HasCode(run.output, kAlreadyRunningCode);
    case RunOutcome::Succeeded:
      break;
  }
  return true;
}

}  // namespace

bool QXSandboxExecutor::test(const QString& program, const SandboxInfo& sandbox, QString& error,
                             bool* portTaken) {
  return Start(program, sandbox, {}, error, portTaken);
}

bool QXSandboxExecutor::moveTo(const QString& program, const SandboxInfo& sandbox, int brokerPort, QString& error,
                               bool* portTaken) {
  return Start(program, sandbox, {QStringLiteral("-p"), QString::number(brokerPort)}, error, portTaken);
}

bool QXSandboxExecutor::restartDetached(const QString& program, const QString& root,
                                        QString& error) {
  const BrokerRun stop =
      RunBroker(program, {QStringLiteral("stop"), QStringLiteral("-r"), root}, currentLimits.runMs);
  if (stop.outcome == RunOutcome::Missing) {
    error = NotFoundText(program);
    return false;
  }
  if (stop.outcome == RunOutcome::NotStarted) {
    error = FailedToRestartText();
    return false;
  }
  // Whatever the stop said, the sandbox is started again.
  if (stop.outcome == RunOutcome::Failed) error = stop.output;
  // The detached broker outlives us; our standard output is the calling
  // program's answer and must not get its lines.
  QProcess starter;
  starter.setProgram(program);
  starter.setArguments({QStringLiteral("start"), QStringLiteral("-r"), root});
  starter.setStandardInputFile(QProcess::nullDevice());
  starter.setStandardOutputFile(QProcess::nullDevice());
  starter.setStandardErrorFile(QProcess::nullDevice());
  if (!starter.startDetached()) {
    error = FailedToRestartText();
    return false;
  }
  return true;
}

bool QXSandboxExecutor::remove(const QString& program, const QString& root, QString& error) {
  // A sandbox that no longer runs is deleted all the same.
  RunBroker(program, {QStringLiteral("stop"), QStringLiteral("-r"), root}, currentLimits.runMs);
  const BrokerRun run = RunBroker(
      program, {QStringLiteral("delete"), QStringLiteral("-y"), QStringLiteral("-r"), root}, currentLimits.runMs);
  switch (run.outcome) {
    case RunOutcome::Succeeded:
      return true;
    case RunOutcome::Missing:
    case RunOutcome::NotStarted:
    case RunOutcome::Hung:
      error = UnrunText(run, program, "delete");
      return false;
    case RunOutcome::Failed:
      error = WithoutCodeLines(run.output).trimmed();
      return false;
  }
  return false;
}

QString QXSandboxExecutor::cleanSandboxPath(const QString& path) {
  QString native = Platform::ToNativeSeparators(path);
  if (native.endsWith(Platform::Separator())) native.chop(1);
  return native;
}

QString QXSandboxExecutor::qxsandboxRootDirectory(QString directory) {
  const QString beside = Platform::FromNativeSeparators(directory) + QStringLiteral("/../") +
                         defaultSubfolder;
  return Platform::ToNativeSeparators(QDir::cleanPath(beside));
}
