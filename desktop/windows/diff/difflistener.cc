/*
 * Runs one server command for a diff and turns its output into rows and pane states of the agent.
 * run builds the operation, attaches the listener and schedules it; the operation then calls
 * start, the output methods and done. start and done bracket the agent's count of pending work, so
 * both must reach it even after a cancel, while output is dropped then. A listener serves one
 * operation and deletes itself in done, so it must live on the heap.
 */
#include "desktop/windows/diff/difflistener.h"

#include <QCoreApplication>

#include "desktop/core/util/debuglog.h"
#include "desktop/windows/diff/diffagent.h"
#include "support/msgdm.h"

using namespace Obj::Diff;

namespace {

const char kCategory[] = "DiffListener";
DebugLog::Category* Category() {
  static DebugLog::Category* category = DebugLog::GetCategory(kCategory);
  return category;
}
// Registered at start, so that the category can be switched on before a diff.
DebugLog::Category* const gRegistered = Category();

// A missing workspace or depot file: its row leaves the local pane. The
// texts are what other sources of the message say.
bool IsMissingFile(const Op::Message& message, const QString& text) {
  if (message.checkId(Op::MsgQXQt::DiffMissingFile)) return true;
  return text.contains(QLatin1String("Diff error: missing file")) || text.contains(QLatin1String("open for read:"));
}

}  // namespace

// Has no parent, because done disposes of it. The diff type is read from the agent once, here, so
// a later change there does not affect message.
DiffListener::DiffListener(DiffAgent* agent, DiffScope scope, int leftPane, int rightPane, int localPane)
    : QObject(nullptr),
      leftPane(leftPane),
      rightPane(rightPane),
      localPane(localPane),
      scope(scope),
      diffType(agent ? agent->status()->diffType() : UNKNOWN),
      agent(agent) {}

// False means that nothing was scheduled: done will not come, so the listener will not delete
// itself.
bool DiffListener::run(Op::Context* context, DiffType type, Op::LimitType limit, bool reconcile) {
  if (!context) return false;
  Op::Operation* op = BuildOperation(scope, context, type, limit, paths, branchName, streamName, reconcile);
  if (!op) return false;
  op->addListener(this, nullptr);
  if (agent) connect(op, &Op::Operation::message, agent, &DiffAgent::listenerMessage);
  context->scheduleTask(op);
  return true;
}

// Returns null when scope and input do not fit: a branch or stream outside the mapped scope, no
// paths without a mapping, or a scope not handled below.
Op::Operation* DiffListener::BuildOperation(DiffScope scope, const Op::Context* context, DiffType type,
                                            Op::LimitType limit, const QStringList& paths, const QString& branch,
                                            const QString& stream, bool reconcile) {
  Op::OperationType opType = Op::OP_NULL;
  bool tagged = false;
  QStringList args;
  if (!branch.isEmpty() || !stream.isEmpty()) {
    if (scope != SERVER_SERVER_MAPPED) return nullptr;
    opType = Op::OP_DIFF2;
    tagged = true;
    // A branch takes precedence if both names are given. Paths are optional with a mapping and
    // follow its name.
    args << (branch.isEmpty() ? QStringLiteral("-F") : QStringLiteral("-b")) << (branch.isEmpty() ? stream : branch);
  } else if (paths.isEmpty()) {
    return nullptr;
  } else if (scope == LOCAL_SERVER_SAME_PATH) {
    // A missing context counts as level 0 and so selects the plain diff. With reconcile set, level
    // 31 still runs a diff with "-f", while 32 runs a reconcile with "-n -ead -f".
    const int level = context ? context->serverProtocol().serverVersion() : 0;
    if (reconcile && level > 31) {
      opType = Op::OP_RECONCILE;
      tagged = true;
      args << QStringLiteral("-n") << QStringLiteral("-ead") << QStringLiteral("-f");
    } else {
      opType = Op::OP_DIFF;
      args << QStringLiteral("-f");
      if (type == Obj::Diff::FILE) {
        args << QStringLiteral("-se");
      } else if (type == FOLDER &&
                 (limit == Op::HeadLimit || limit == Op::HaveLimit || limit == Op::RevisionLimit)) {
        args << QStringLiteral("-sl");
        tagged = true;
      }
    }
  } else if (scope == SERVER_SERVER || scope == SERVER_SERVER_MAPPED) {
    opType = Op::OP_DIFF2;
    tagged = true;
  } else {
    return nullptr;
  }
  Op::Operation* op = Op::Operation::Create(opType, QString());
  if (!op) return nullptr;
  op->setIsTagged(tagged);
  // Options have to precede the paths, hence the order of the sum.
  for (const QString& a : args + paths) op->addArg(a);
  return op;
}

// A missing agent counts as cancelled, so the output methods may use the pointer unchecked after
// this test.
bool DiffListener::cancelled() const { return !agent || agent->mCancelled; }

void DiffListener::start(const Op::Operation&) {
  // Counted also after a cancel: done takes it off again.
  if (agent) ++agent->mPendingAgents;
}

void DiffListener::text(const Op::Operation&, const QString&) {
  if (cancelled()) return;
  // The text itself is not read: that any arrives is enough to mark the two panes as differing.
  if (scope != SERVER_SERVER) agent->setContentDiff(leftPane, rightPane);
}

void DiffListener::taggedData(const Op::Operation&, const Op::TagDict& record) {
  if (cancelled()) return;
  agent->processTaggedData(&record, localPane, leftPane, rightPane);
}

void DiffListener::message(const Op::Operation&, const Op::Message& msg) {
  if (cancelled()) return;
  if (!msg.isBad()) {
    agent->processData(msg.formatted(), scope, localPane, leftPane, rightPane);
    if (diffType == Obj::Diff::FILE) agent->setContentDiff(leftPane, rightPane);
    return;
  }
  // Kept for done, which passes it to the agent; a later bad message replaces an earlier one.
  errorText = msg.formatted();
  // Leaves before the missing-file test, so this error changes no row and is only remembered.
  if (msg.checkId(MsgDm::ExHAVE)) {
    if (Category() && Category()->passes(1))
      DebugLog::Write(1, kCategory, QStringLiteral("DiffListener::error(): Diff Not in client error\n"));
    return;
  }
  if (IsMissingFile(msg, errorText)) agent->setNoneDiff(scope, localPane);
}

void DiffListener::done(const Op::Operation& operation) {
  const bool ok = operation.succeeded();
  // A failure without any message still needs a text for the agent.
  if (!ok && errorText.isEmpty()) errorText = QCoreApplication::translate("DiffListener", "Stopped diff.");
  if (agent) agent->listenerDone(ok, scope, leftPane, rightPane, localPane, errorText);
  // Deletion is deferred because the operation is still in the middle of calling this listener.
  deleteLater();
}
