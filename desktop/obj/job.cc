/*
 * Defines the job form, the lists that fetch jobs from the server, and a check for a single job by
 * name. Both lists build a "jobs" operation and identify rows by the key field that JobKeyField()
 * finds in the job spec. The check runs its own operation: startAsync() sends it, jobsTaggedData()
 * looks at the rows and jobsDone() reports the result.
 */
#include "desktop/obj/job.h"

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

// What the job spec's name field is numbered.
const int kJobNameCode = 101;

}  // namespace

Job::Job(Stash* stash, const QString& name) : Form(JOB, stash) { setName(name); }

QString Job::description() const { return value(QStringLiteral("Description")).toString(); }

QString Job::status() const { return value(QStringLiteral("Status")).toString(); }

// An empty name is refused too. The three dots count only as a run: "job.1" passes, while
// "job...1" and "job*" do not.
bool Job::IsPossibleJobName(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1String("..."))) return false;
  for (const QChar c : name) {
    if (c.isSpace()) return false;
    switch (c.unicode()) {
      case '"':
      case '\'':
      case '|':
      case '&':
      case '^':
      case '*':
      case '(':
      case ')':
      case '=': return false;
      default: break;
    }
  }
  return true;
}

QString JobKeyField(Stash* stash) { return stash ? stash->formDesc(JOB).element(kJobNameCode).name() : QString(); }

// ---- per-server list

JobFormListMgr::JobFormListMgr(Stash* stash) : FormListMgr(nullptr, JobKeyField(stash)) {
  setLimit(stash ? stash->listFetchCount() : 0);
}

void JobFormListMgr::inList(const QString& name, Stash* stash, QObject* receiver, const char* member) {
  auto* callback = new JobInListCallbackMgr(this, name, stash);
  // Connected before start(), because startAsync() can finish without asking the server. The
  // member is a string made with SLOT() or SIGNAL() whose arguments must fit (bool, QString).
  if (receiver && member) connect(callback, SIGNAL(result(bool, QString)), receiver, member);
  callback->start();
}

// The list starts out marked valid although no job has been fetched yet.
JobFormList::JobFormList(Stash* stash) : FormList(JOB, new JobFormListMgr(stash), stash) { markValid(true); }

Op::Operation* JobFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_JOBS);
  op->addArg(QStringLiteral("-r"));
  manager()->addLimit(op);
  return op;
}

Ptr<Form> JobFormList::buildForm(const QString& name) const { return Ptr<Form>(new Job(stash(), name)); }

Ptr<Job> JobFormList::jobForID(const QString& name) const {
  // The cast gives null when the form found is not a Job, so callers must test the result.
  return Ptr<Job>(qobject_cast<Job*>(manager()->formForID(name).get()));
}

// ---- existence test

JobInListCallbackMgr::JobInListCallbackMgr(FormListMgr* manager, const QString& name, Stash* stash)
    : AbstractInListCallbackMgr(manager, stash, name) {}

void JobInListCallbackMgr::startAsync() {
  Op::Context* c = stash ? stash->context() : nullptr;
  // The name becomes part of a search expression: one that could widen or
  // rewrite the search is no job name.
  if (!c || !Job::IsPossibleJobName(name)) {
    // Without a connection, or with a name that cannot be a job, the answer is no and nothing is
    // sent.
    finish(false);
    return;
  }
  // The key names the field in the search and is used again to read the reply, so it is kept in a
  // member. The manager's key comes first, then the one from the job spec, then the plain "Job".
  key = manager ? manager->identifierKey() : QString();
  if (key.isEmpty()) key = JobKeyField(stash);
  if (key.isEmpty()) key = QStringLiteral("Job");
  Op::Operation* op = Op::Operation::Create(Op::OP_JOBS);
  op->addArgs({QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-e"), key + QLatin1Char('=') + name});
  // Tagged output delivers each row as named fields, which jobsTaggedData() needs to look up the
  // key.
  op->setIsTagged(true);
  op->addListener(this, "jobs");
  c->scheduleTask(op);
}

void JobInListCallbackMgr::jobsTaggedData(const Op::Operation&, const Op::TagDict& row) {
  Op::Context* c = stash ? stash->context() : nullptr;
  const QString value = row.value(key);
  // A matching row alone is not proof: the value must also equal the name under the comparison the
  // context uses for spec names.
  if (c && !value.isEmpty() && c->compareSpecNames(value, name) == 0) found = true;
}

void JobInListCallbackMgr::jobsDone(const Op::Operation&) { finish(found); }

// ---- filtered list

JobFilterFormList::JobFilterFormList(Stash* stash)
    : FormListSelfDirtying(JOB, new FormListMgr(nullptr, JobKeyField(stash)), stash) {
  manager()->resetLimit();
}

Op::Operation* JobFilterFormList::buildOperation() const {
  FormListMgr* m = manager();
  Op::Operation* op = Op::Operation::Create(Op::OP_JOBS);
  op->addArg(QStringLiteral("-r"));
  m->addLimit(op);
  m->addJobViewFilter(op);
  if (filter()->testServerOption(FormListFilter::ServerOptionFollowsIntegrations)) op->addArg(QStringLiteral("-i"));
  // Paths are positional arguments, so they go last, after the options.
  m->addFilesFilter(op);
  return op;
}

Ptr<Job> JobFilterFormList::jobForID(const QString& name) const {
  return Ptr<Job>(qobject_cast<Job*>(formForID(name).get()));
}

}  // namespace Obj
