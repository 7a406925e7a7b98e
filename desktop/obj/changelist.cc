#include "desktop/obj/changelist.h"

#include <QCoreApplication>

#include "desktop/core/util/escapedpath.h"
#include "desktop/obj/change.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/job.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgdm.h"

namespace Obj {

void GrowingYield::step() {
  // The longest the GUI thread goes without a turn.
  static const qint64 kMaxStallMs = 50;
  if (--countdown <= 0) {
    ++passes;
    countdown = passes * passes * 1000;
  } else if (sinceYield.elapsed() < kMaxStallMs) {
    return;
  }
  QCoreApplication::processEvents();
  sinceYield.restart();
}

Changelist::Changelist(ObjectType type, Stash* stash, const QString& name) : Form(type, stash) { setName(name); }

QString Changelist::ChangeTypeToString(ChangelistType type) {
  switch (type) {
    case ChangelistTypeNone: return QString();
    case ChangelistTypeRestricted: return QStringLiteral("restricted");
    default: return QStringLiteral("public");
  }
}

ChangelistType Changelist::ChangeTypeFromString(const QString& text) {
  if (text.isEmpty()) return ChangelistTypeNone;
  if (text == QLatin1String("restricted")) return ChangelistTypeRestricted;
  return ChangelistTypePublic;
}

ChangelistType Changelist::changeType() const {
  return ChangeTypeFromString(value(QStringLiteral("Type")).toString());
}

QString Changelist::date() const { return value(QStringLiteral("Date")).toString(); }

QString Changelist::shortDescription() const { return description().left(80); }

int Changelist::changeNum() const { return name().toInt(); }

bool Changelist::exists() const {
  if (!Form::exists()) return false;
  // A change not read yet is not known to be gone: the lists would drop
  // and rebuild it at every lookup until its first refresh.
  const QString status = heldValue(QStringLiteral("Status")).toString();
  return status.isEmpty() || status == QLatin1String("submitted");
}

bool Changelist::addFileUnescaped(const QString& path) {
  if (files.contains(path)) return false;
  files.insert(path);
  return true;
}

bool Changelist::addFileEscaped(const QString& path) {
  return addFileUnescaped(Core::EscapedPath::QXEscapedToUnescaped(path));
}

bool Changelist::removeFileUnescaped(const QString& path) { return files.remove(path); }

void Changelist::setFileListEscaped(const QStringList& paths) {
  files.clear();
  for (const QString& p : paths) addFileEscaped(p);
}

bool Changelist::addJob(const QString& job) {
  if (jobs.contains(job)) return false;
  jobs.insert(job);
  return true;
}

bool Changelist::removeJob(const QString& job) { return jobs.remove(job); }

void Changelist::setJobList(const QStringList& list) {
  jobs.clear();
  for (const QString& j : list) jobs.insert(j);
}

bool Changelist::showFiles() const {
  Stash* s = stash();
  return fileCount() <= (s ? s->maxChangelistFileCount() : 1000);
}

bool Changelist::fetchedLists() const { return isValid() && !isPartiallyValid(); }

QHash<QString, Ptr<Job>> Changelist::jobHash(Stash* stash) {
  dirtyIfPartiallyValid();
  QHash<QString, Ptr<Job>> out;
  out.reserve(qMax(1, jobCount()));
  const Ptr<FormList> list = stash ? stash->formListForType(JOB) : Ptr<FormList>();
  auto* jobList = qobject_cast<JobFormList*>(list.get());
  if (!jobList) return out;
  for (const QString& name : jobs) {
    const Ptr<Job> job = jobList->jobForID(name);
    if (!job) continue;
    out.insert(job->hashKey(), job);
    if (!job->isValid() && !job->isUpdating()) job->validate(stash, 0, true);
  }
  return out;
}

void Changelist::performUpdate(Stash* stash) {
  Op::Context* c = stash ? stash->context() : context();
  if (!c) {
    markValid(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_DESCRIBE);
  op->setIsTagged(true);
  op->addArgs({QStringLiteral("-s"), name()});
  op->addListener(this, "process");
  c->scheduleTask(op);
}

void Changelist::processTaggedData(const Op::Operation&, const Op::TagDict& record) {
  if (record.value(QStringLiteral("Change")) != name()) return;
  // Pending events run during a long read; a holder letting go then must
  // not take the object away under the loop.
  Ptr<Changelist> hold(refCount() > 0 ? this : nullptr);
  Stash* s = stash();
  Op::Context* c = context();
  const unsigned long number = name().toULong();
  const ObjectType type = objectType();
  setValue(QStringLiteral("Change"), record.value(QStringLiteral("Change")));
  QString user = record.value(QStringLiteral("User"));
  if (!user.isEmpty()) setValue(QStringLiteral("User"), user);
  QString client = record.value(QStringLiteral("Client"));
  if (!client.isEmpty()) setValue(QStringLiteral("Client"), client);
  const QString rawDate = record.value(QStringLiteral("Date"));
  QString date;
  if (!rawDate.isEmpty()) {
    date = Op::FormHandler::NormalizeDate(rawDate, c ? c->serverTimeZoneOffset() : 0, c && c->isServerTimeZone());
    setValue(QStringLiteral("Date"), date);
  }
  QString description = record.value(QStringLiteral("Description"));
  if (!description.isEmpty()) setValue(QStringLiteral("Description"), description);
  QString firstLine = description.section(QLatin1Char('\n'), 0, 0);
  const QString status = record.value(QStringLiteral("Status"));
  if (!status.isEmpty()) setValue(QStringLiteral("Status"), status);
  QString changeType = record.value(QStringLiteral("changeType"));
  if (changeType.isEmpty()) changeType = record.value(QStringLiteral("Type"));
  if (!changeType.isEmpty()) setValue(QStringLiteral("Type"), changeType);

  const int limit = s ? s->maxChangelistFileCount() : 1000;
  const bool tooLarge = record.contains(QStringLiteral("depotFile") + QString::number(limit));
  QSet<QString> readFiles;
  GrowingYield yield;
  for (int i = 0;; ++i) {
    const QString index = QString::number(i);
    const QString path =
        Core::EscapedPath::QXEscapedToUnescaped(record.value(QStringLiteral("depotFile") + index));
    if (path.isEmpty()) break;
    const QString rev = record.value(QStringLiteral("rev") + index);
    if (rev.isEmpty() || type != CHANGE)
      readFiles.insert(path);
    else
      readFiles.insert(path + QLatin1Char('#') + rev);
    if (!rev.isEmpty() && !tooLarge && type == CHANGE && s) {
      if (Ptr<FileRevision> r = s->createFileRevision(path, rev)) {
        r->update(record, i);
        r->setBasicInfo(number, date, user, client, description, firstLine);
      }
    }
    yield.step();
  }
  files = readFiles;
  setJobList(record.valuesForNumberedKey(QStringLiteral("job")));
}

void Changelist::processMessage(const Op::Operation&, const Op::Message& message) {
  if (message.checkId(MsgDm::BadChange) || message.checkId(MsgDm::ExCHANGE)) setExists(false);
}

void Changelist::processDone(const Op::Operation& operation) {
  Ptr<Changelist> hold(refCount() > 0 ? this : nullptr);
  const bool ok = operation.succeeded();
  if (!exists()) {
    markValid(true);
    return;
  }
  if (ok) clearPartiallyValid();
  QStringList fileValues = files.values();
  fileValues.sort();
  QStringList jobValues = jobs.values();
  jobValues.sort();
  setValue(QStringLiteral("Files"), fileValues);
  setValue(QStringLiteral("Jobs"), jobValues);
  markValid(ok);
}

// ---- filtered list

ChangePathFormList::ChangePathFormList(ObjectType type, Stash* stash)
    : FormListSelfDirtying(type, new FormListMgr(nullptr, QStringLiteral("Change")), stash) {}

void ChangePathFormList::setShelvedChangesOnly() {
  Stash* s = stash();
  if (objectType() == PENDING_CHANGE && s && s->serverVersion() > 27) shelvedOnly = true;
}

Ptr<Change> ChangePathFormList::changeForID(const QString& name) const {
  return Ptr<Change>(qobject_cast<Change*>(formForID(name).get()));
}

Op::Operation* ChangePathFormList::buildOperation() const {
  FormListMgr* m = manager();
  const bool submitted = objectType() == CHANGE;
  Op::Operation* op = Op::Operation::Create(Op::OP_CHANGES);
  op->addArg(QStringLiteral("-s"));
  op->addArg(submitted ? QStringLiteral("submitted") : shelvedOnly ? QStringLiteral("shelved") : QStringLiteral("pending"));
  op->addArg(QStringLiteral("-l"));
  if (submitted) m->addLimit(op);
  m->addUserFilter(op);
  m->addClientFilter(op);
  if (filter()->testServerOption(FormListFilter::ServerOptionFollowsIntegrations)) op->addArg(QStringLiteral("-i"));
  m->addFilesFilter(op);
  return op;
}

}  // namespace Obj
