#include "desktop/obj/change.h"

#include <vector>

#include "desktop/core/primitives/qxserverpath.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"

namespace Obj {

Change::Change(Stash* stash, const QString& number) : Changelist(CHANGE, stash, number) {}

ObjectHash Change::objectList(Stash* stash) {
  dirtyIfPartiallyValid();
  ObjectHash out;
  out.reserve(qMax(1, fileCount() + jobCount()));
  if (!stash) return out;
  for (const QString& entry : fileList()) {
    const Ptr<FileRevision> r = stash->findFileRevision(entry);
    if (!r) {
      validate(stash, 0, true);
      return ObjectHash();
    }
    out.insert(r->hashKey(), Ptr<Object>(r));
  }
  const Ptr<FormList> list = stash->formListForType(JOB);
  if (auto* jobs = qobject_cast<JobFormList*>(list.get())) {
    for (const QString& name : jobList())
      if (const Ptr<Job> job = jobs->jobForID(name)) out.insert(job->hashKey(), Ptr<Object>(job));
  }
  return out;
}

QHash<QString, Ptr<FileRevision>> Change::revisionList(Stash* stash) {
  dirtyIfPartiallyValid();
  QHash<QString, Ptr<FileRevision>> out;
  if (fileCount() == 0 || !stash) return out;
  out.reserve(fileCount());
  for (const QString& entry : fileList()) {
    const Ptr<FileRevision> r = stash->findFileRevision(entry);
    if (!r) {
      validate(stash, 0, true);
      return QHash<QString, Ptr<FileRevision>>();
    }
    out.insert(r->hashKey(), r);
  }
  return out;
}

Ptr<Directory> Change::commonDirectory() {
  std::vector<primitive::QXServerPath> paths;
  for (const QString& entry : value(QStringLiteral("Files")).toStringList()) {
    const QByteArray bytes = entry.toUtf8();
    if (primitive::QXServerPath::CouldBe(bytes.toStdString())) paths.emplace_back(bytes.constData());
  }
  const std::string common = primitive::QXServerPath::CommonPath(paths, false);
  Stash* s = stash();
  return s ? s->createDirectory(QString::fromLatin1(common.c_str())) : Ptr<Directory>();
}

// ---- per-server lists

bool ChangeFormListMgr::inListCache(const QString& name) const {
  const FormList* list = formList();
  if (list && list->objectType() != CHANGE && name == PendingChange::DefaultName()) return true;
  return FormListMgr::inListCache(name);
}

ChangeFormList::ChangeFormList(ObjectType type, Stash* stash)
    : FormList(type, new ChangeFormListMgr(nullptr, QStringLiteral("Change")), stash) {
  markValid(true);
}

void ChangeFormList::setShelvedChangesOnly() {
  Stash* s = stash();
  if (objectType() == PENDING_CHANGE && s && s->serverVersion() > 27) shelvedOnly = true;
}

Ptr<Form> ChangeFormList::formForID(const QString& name) const {
  if (objectType() != CHANGE && name == PendingChange::DefaultName()) {
    Stash* s = stash();
    return s ? Ptr<Form>(s->defaultChange()) : Ptr<Form>();
  }
  return FormList::formForID(name);
}

Ptr<Change> ChangeFormList::changeForID(const QString& name) const {
  return Ptr<Change>(qobject_cast<Change*>(formForID(name).get()));
}

Ptr<PendingChange> ChangeFormList::pendingChangeForID(const QString& name) const {
  return Ptr<PendingChange>(qobject_cast<PendingChange*>(formForID(name).get()));
}

Ptr<Form> ChangeFormList::buildForm(const QString& name) const {
  if (objectType() == CHANGE) return Ptr<Form>(new Change(stash(), name));
  return Ptr<Form>(PendingChange::Create(stash(), name));
}

Op::Operation* ChangeFormList::buildOperation() const {
  const bool submitted = objectType() == CHANGE;
  Op::Operation* op = Op::Operation::Create(Op::OP_CHANGES);
  op->addArg(QStringLiteral("-s"));
  op->addArg(submitted ? QStringLiteral("submitted") : shelvedOnly ? QStringLiteral("shelved") : QStringLiteral("pending"));
  op->addArg(QStringLiteral("-l"));
  if (submitted) manager()->addLimit(op);
  return op;
}

}  // namespace Obj
