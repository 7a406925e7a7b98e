/*
 * Runs the "fix" and "fixes" commands and turns their answers into signals. Each run starts the
 * agent, queues one tagged operation on the context and returns; the answers arrive later in the
 * process slots, whose shared prefix is the name given to addListener. Every path ends in finish,
 * either at once when the command cannot be run or from processDone. FixAgent also refreshes the
 * cached jobs and change before it finishes, while FixesAgent only reports.
 */
#include "desktop/obj/fixagent.h"

#include "desktop/obj/change.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// Above this many paths the arguments of "fixes" stay out of the log.
const int kMaxLoggedPaths = 5;

}  // namespace

// ---- fix

FixAgent::~FixAgent() = default;

// The options must precede the job names on the command line. With status "closed", change 1234
// and two jobs the arguments are -s closed -c 1234 job1 job2.
void FixAgent::run() {
  start();
  Op::Context* c = context();
  if (changelist.isEmpty() || jobs.isEmpty() || changelist == PendingChange::DefaultName() || !c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_FIX);
  if (remove) op->addArg(QStringLiteral("-d"));
  if (!status.isEmpty()) op->addArgs({QStringLiteral("-s"), status});
  op->addArgs({QStringLiteral("-c"), changelist});
  op->addArgs(jobs);
  op->setIsTagged(true);
  op->addListener(this, "process");
  c->scheduleTask(op);
}

// Strips the leading word and compares the rest with the change asked for: for changelist 1234,
// "change 1234" gives "1234", while "change 99" or a bare "1234" gives an empty string.
QString FixAgent::confirmedChange(const Op::Message& message) const {
  static const QString kPrefix = QStringLiteral("change ");
  const QString arg = message.args().value(QStringLiteral("change"));
  if (!arg.startsWith(kPrefix)) return QString();
  const QString number = arg.mid(kPrefix.size());
  return number == changelist ? number : QString();
}

void FixAgent::processMessage(const Op::Operation& operation, const Op::Message& message) {
  const QString job = message.args().value(QStringLiteral("job"));
  // This message is reported with the fixed status "closed", whereas FixAdd takes the status from
  // its own arguments.
  if (message.checkId(MsgDm::FixAddDefault)) {
    emit jobFixed(job, confirmedChange(message), QStringLiteral("closed"));
  } else if (message.checkId(MsgDm::FixAdd)) {
    emit jobFixed(job, confirmedChange(message), message.args().value(QStringLiteral("status")));
  } else if (message.checkId(MsgDm::FixDelete)) {
    emit jobRemoved(job, confirmedChange(message));
  } else {
    // The parameter hides the signal of the same name, hence the explicit this.
    emit this->message(message, &operation);
  }
}

// Handles answers that come as records instead of messages. The change is passed on as received,
// without the comparison confirmedChange makes, and other actions are ignored.
void FixAgent::processTaggedData(const Op::Operation&, const Op::TagDict& dict) {
  const QString action = dict.value(QStringLiteral("action"));
  const QString job = dict.value(QStringLiteral("job"));
  const QString change = dict.value(QStringLiteral("change"));
  if (action == QLatin1String("unfixed"))
    emit jobRemoved(job, change);
  else if (action == QLatin1String("fixed"))
    emit jobFixed(job, change, dict.value(QStringLiteral("status")));
}

// Only objects already in a list cache are brought up to date. Pending changes are looked at
// first, and the submitted list is tried only when the number is not cached there.
void FixAgent::processDone(const Op::Operation& op) {
  Stash* s = stash();
  if (!op.succeeded() || !s) {
    finish(false);
    return;
  }
  if (Ptr<FormList> list = s->formListForType(JOB)) {
    for (const QString& name : jobs)
      if (list->inListCache(name))
        if (Ptr<Form> job = list->formForID(name)) job->dirty(s);
  }
  // These two pointers hold the lists while the raw pointers cast from them are in use. A missing
  // list casts to null, which the tests below allow for.
  const Ptr<FormList> pendingList = s->formListForType(PENDING_CHANGE);
  const Ptr<FormList> submittedList = s->formListForType(CHANGE);
  auto* pending = qobject_cast<ChangeFormList*>(pendingList.get());
  auto* submitted = qobject_cast<ChangeFormList*>(submittedList.get());
  if (pending && pending->inListCache(changelist)) {
    if (const Ptr<PendingChange> change = pending->pendingChangeForID(changelist)) {
      for (const QString& name : jobs) {
        if (remove)
          change->jobRemoved(name);
        else
          change->jobAdded(name);
      }
    }
  } else if (submitted && submitted->inListCache(changelist)) {
    if (const Ptr<Change> change = submitted->changeForID(changelist)) change->validate(s, 100, true);
  }
  finish(true);
}

// ---- fixes

FixesAgent::~FixesAgent() = default;

// Each filter is optional and they can be combined; with none set the command goes out without
// restriction. Five paths are still logged, six are not.
void FixesAgent::run() {
  start();
  Op::Context* c = context();
  if (!c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_FIXES);
  if (includeIntegrated) op->addArg(QStringLiteral("-i"));
  if (!job.isEmpty()) op->addArgs({QStringLiteral("-j"), job});
  if (!changelist.isEmpty()) op->addArgs({QStringLiteral("-c"), changelist});
  for (const Op::QXPath& p : paths) op->addArg(p.qxEscapedPath());
  if (paths.size() > kMaxLoggedPaths) op->setSuppressArgumentsInLog(true);
  op->setIsTagged(true);
  op->addListener(this, "process");
  c->scheduleTask(op);
}

void FixesAgent::processMessage(const Op::Operation& operation, const Op::Message& message) {
  emit this->message(message, &operation);
}

// Emits one signal per record. The keys are capitalised here, unlike the lower-case ones FixAgent
// reads.
void FixesAgent::processTaggedData(const Op::Operation&, const Op::TagDict& dict) {
  emit jobFix(dict.value(QStringLiteral("Job")), dict.value(QStringLiteral("Change")),
              dict.value(QStringLiteral("Status")));
}

void FixesAgent::processDone(const Op::Operation& operation) { finish(operation.succeeded()); }

}  // namespace Obj
