#include "desktop/agents/syncagent.h"

#include <QRegularExpression>

#include "desktop/agents/workspacepath.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/clientview.h"
#include "desktop/op/context.h"
#include "support/msgclient.h"
#include "support/msgdm.h"
#include "support/msgrpc.h"

namespace Obj {

namespace {

// From this level "list" makes in-memory labels.
const int kInMemoryLabelLevel = 32;
// Up to this level a sync limit is the task's input, not "-m".
const int kLimitAsInputLevel = 27;
// More paths than this stay out of the log.
const int kLoggedArguments = 5;

// Messages carry revisions as "#n" ("#none" for none), tagged rows as "n".
int Revision(QString text) {
  if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
  bool ok = false;
  const int rev = text.toInt(&ok);
  return ok ? rev : 0;
}

QString Unescaped(const QHash<QString, QString>& args, const char* name) {
  return Core::EscapedPath::QXEscapedToUnescaped(args.value(QLatin1String(name)));
}

}  // namespace

SyncAgent::SyncAgent(Agency* agency, ProgressUI* progressUI) : AgentSingleShot(agency), mProgressUI(progressUI) {
  if (mProgressUI) connect(this, &SyncAgent::progress, this, &SyncAgent::progressUI);
}

void SyncAgent::run() {
  mOpenedFilesSkipped = false;
  mLabel.clear();
  mRealRun = true;
  run(false, QString());
}

void SyncAgent::preview() {
  mLabel.clear();
  mRealRun = false;
  run(true, QString());
}

void SyncAgent::run(bool preview, const QString& label) {
  mPreview = preview;
  const int level = serverProtocol().serverVersion();
  const int n = mPathArguments.size();
  Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  if (n == 0 || !c) {
    AgentSingleShot::start();
    if (n == 0) qWarning("no files specified for sync");
    end(false);
    return;
  }
  if (n >= 2 && level >= kInMemoryLabelLevel && !c->isTalkingToReplica() && label.isEmpty() &&
      !mBypassInMemoryLabels && !mListGaveNoLabel) {
    // The label lives only on the connection that made it.
    c->setOnlyOneConnection(true);
    Op::Operation* list = Op::Operation::Create(Op::OP_LIST);
    for (const Op::QXPath& p : qAsConst(mPathArguments)) list->addArg(p.qxEscapedPath());
    list->addListener(this, "list");
    list->setIsTagged(true);
    c->scheduleTask(list);
    return;
  }
  AgentSingleShot::start();
  Op::Operation* op = Op::Operation::Create(Op::OP_SYNC);
  if (syncLimit != -1) {
    if (level <= kLimitAsInputLevel)
      op->setInput(QStringLiteral("syncLimit"), QString::number(syncLimit));
    else
      op->addArgs({QStringLiteral("-m"), QString::number(syncLimit)});
  }
  if (mForceSync) op->addArg(QStringLiteral("-f"));
  if (preview) op->addArg(QStringLiteral("-n"));
  if (mBypassClientUpdate) op->addArg(QStringLiteral("-k"));
  if (mBypassServerUpdate) op->addArg(QStringLiteral("-p"));
  if (label.isEmpty()) {
    for (const Op::QXPath& p : qAsConst(mPathArguments)) op->addArg(p.qxEscapedPath());
    if (n > kLoggedArguments) op->setSuppressArgumentsInLog(true);
  } else {
    op->addArg(QLatin1Char('@') + label + QLatin1Char(',') + label);
  }
  op->addListener(this, "sync");
  if (!preview) op->setLogInfo(true);
  if (suppressClobberErrors) op->setSuppressErrorDialogForMessage(MsgClient::ClobberFile.code);
  op->setSuppressErrorDialogForMessage(MsgRpc::MaxWait.code);
  op->setIsTagged(true);
  c->scheduleTask(op);
}

void SyncAgent::syncStart(const Op::Operation&) {
  // Held to one connection until the sync runs on the one with the label;
  // restored earlier, the pool could lend the sync another connection.
  if (Op::Context* c = context()) c->resetMaxConnections(true);
  emit start();
}

void SyncAgent::listTaggedData(const Op::Operation&, const Op::TagDict& record) {
  mLabel = record.value(QStringLiteral("label"));
}

void SyncAgent::listDone(const Op::Operation& operation) {
  if (!operation.succeeded()) {
    if (Op::Context* c = context()) c->resetMaxConnections(true);
    AgentSingleShot::start();
    end(false);
    return;
  }
  if (mLabel.isEmpty()) {
    // Without a label the list phase would repeat for ever.
    mListGaveNoLabel = true;
    if (Op::Context* c = context()) c->resetMaxConnections(true);
  }
  run(mPreview, mLabel);
}

void SyncAgent::syncTaggedData(const Op::Operation&, const Op::TagDict& record) {
  const QString depotFile = record.value(QStringLiteral("depotFile"));
  if (depotFile.isEmpty()) return;
  const QString file = Core::EscapedPath::QXEscapedToUnescaped(depotFile);
  const QString action = record.value(QStringLiteral("action"));
  const int rev = Revision(record.value(QStringLiteral("rev")));
  const QString clientFile = record.value(QStringLiteral("clientFile"));
  if (action == QLatin1String("added"))
    emit fileAdded(file, rev, clientFile);
  else if (action == QLatin1String("deleted"))
    emit fileDeleted(file, rev, clientFile);
  else
    emit fileUpdated(file, rev, clientFile);
}

void SyncAgent::syncProgress(const Op::Operation&, int current, int total) { emit progress(current, total); }

bool SyncAgent::insideWorkspace(const QString& localPath) const { return InsideWorkspace(context(), localPath); }

void SyncAgent::syncMessage(const Op::Operation& operation, const Op::Message& m) {
  const QHash<QString, QString> args = m.args();
  if (m.isBad()) {
    if (m.checkId(MsgDm::SyncUptodate)) {
      emit fileUnchanged(Unescaped(args, "depotFile"), UpToDate);
    } else if (m.checkId(MsgDm::ExUPTODATE)) {
      QString argc = args.value(QStringLiteral("argc"));
      static const QRegularExpression kRevision(QStringLiteral("[#@]\\S+$"));
      const QRegularExpressionMatch match = kRevision.match(argc);
      if (match.hasMatch()) argc.truncate(match.capturedStart());
      emit fileUnchanged(Core::EscapedPath::QXEscapedToUnescaped(argc), UpToDate);
    } else if (m.checkId(MsgClient::ClobberFile)) {
      const QString file = Platform::ConvertDriveLetter(Unescaped(args, "file"));
      // Callers may overwrite these files: only ones in the workspace.
      if (insideWorkspace(file)) clobberedFiles << file;
    } else if (m.checkId(MsgRpc::MaxWait)) {
      mRestartPending = true;
      mMaxWaitMessage = m;
    } else {
      emit message(m, &operation);
    }
    return;
  }
  const QString depotFile = Unescaped(args, "depotFile");
  if (m.checkId(MsgDm::SyncUpdate) || m.checkId(MsgDm::SyncRefresh)) {
    emit fileUpdated(depotFile, Revision(args.value(QStringLiteral("depotRev"))), Unescaped(args, "localPath"));
  } else if (m.checkId(MsgDm::SyncAdd)) {
    emit fileAdded(depotFile, Revision(args.value(QStringLiteral("depotRev"))), Unescaped(args, "localPath"));
  } else if (m.checkId(MsgDm::SyncDelete)) {
    // This message names the workspace's revision, not the depot's.
    emit fileDeleted(depotFile, Revision(args.value(QStringLiteral("haveRev"))), Unescaped(args, "localPath"));
  } else if (m.checkId(MsgDm::SyncCantDelete) || m.checkId(MsgDm::SyncCantReplace) ||
             m.checkId(MsgDm::SyncIntegUpdate) || m.checkId(MsgDm::SyncIntegDelete) ||
             m.checkId(MsgDm::SyncIntegBackwards)) {
    const QString action = args.value(QStringLiteral("action"));
    const bool forDelete = action == QLatin1String("delete") || action == QLatin1String("move/delete");
    emit fileUnchanged(depotFile, forDelete ? OpenedForDelete : OpenedNotChanged);
    mOpenedFilesSkipped = true;
  }
}

void SyncAgent::syncDone(const Op::Operation& operation) {
  if (mRestartPending) {
    mRestartPending = false;
    if (mRestarts < kMaxRestarts) {
      ++mRestarts;
      restart();
      if (mRealRun)
        run();
      else
        preview();
      return;
    }
    emit message(mMaxWaitMessage, &operation);
    end(false);
    return;
  }
  const bool ok = operation.succeeded();
  // Taken first: once finished, the agent may be released from its store.
  Stash* s = stash();
  end(ok);
  if (!mPreview && mOpenedFilesSkipped && s)
    if (Ptr<FormList> pending = s->formListForType(PENDING_CHANGE)) pending->dirty(s);
}

void SyncAgent::end(bool success) {
  doneUI(success);
  finish(success);
}

void SyncAgent::progressUI(int current, int total) {
  if (mProgressUI) mProgressUI->updateProgress(current, total);
}

void SyncAgent::doneUI(bool success) {
  if (mProgressUI) mProgressUI->progressDone(success);
}

void SyncAgent::disconnectProgressUI() {
  if (!mProgressUI) return;
  mProgressUI->progressDetached();
  disconnect(this, &SyncAgent::progress, this, &SyncAgent::progressUI);
}

}  // namespace Obj
