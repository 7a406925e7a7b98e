/*
 * Runs the server's spec commands for forms: one agent fetches a form with -o, one deletes with -d
 * and one saves with -i. A run calls start(), builds its command through SpecOperation and
 * schedules it on the context. Messages and the command's end then reach the slots that begin with
 * the word given to addListener, such as updateMessage and updateDone, and the last step calls
 * finish(). A run that cannot begin still calls start() before finish(false). Success depends on
 * the messages received as well as on the command's own result.
 */
#include "desktop/agents/formagents.h"

#include <QMetaMethod>
#include <QTimer>

#include "desktop/obj/dirtyagent.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/configuration.h"
#include "desktop/op/context.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/protectssniffer.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// The length of "Change " before the number in a change confirmation.
const int kChangeWordLength = 7;

// No context, or any other permission level, counts as no administrator, so the -f options stay
// off.
bool IsAdmin(const Op::Context* c) {
  if (!c) return false;
  const Op::MaxPerm p = c->maximumPermission();
  return p == Op::MaxPermAdmin || p == Op::MaxPermSuper;
}

// The spec command of the type, with the agent's error dialog setting;
// null for a type without one.
Op::Operation* SpecOperation(ObjectType type, const Agent& agent) {
  const int command = Form::FormUpdateCommandForType(type);
  if (command < 0) return nullptr;
  Op::Operation* op = Op::Operation::Create(static_cast<Op::OperationType>(command));
  if (op) op->setSuppressErrorDialog(agent.suppressErrorDialog());
  return op;
}

// Whether the form belongs to someone other than the connection's user.
bool OwnedByOther(const Form& form, const Op::Context& c) {
  return c.compareSpecNames(form.ownerOrUser(), c.configuration().user()) != 0;
}

// The types whose spec is a single table without a name.
bool IsTableType(ObjectType type) {
  // For these types FormEditAgent passes no -f and accepts a save for which the server reported no
  // name. The create agent tests its own list, which does not hold DEPOT, so a depot is fetched by
  // name.
  return type == PROTECT || type == DEPOT || type == TRIGGERS || type == TYPEMAP;
}

// Removes one connection that Op::Operation::addListener made.
void DisconnectListener(const Op::Operation* op, const char* signal, const QObject* listener, const char* slot) {
  const QMetaObject* them = listener->metaObject();
  // The lookups need normalised signatures, without const and &; a string that matches nothing
  // gives -1, and the connection stays in place.
  const int s = Op::Operation::staticMetaObject.indexOfSignal(signal);
  const int m = them->indexOfSlot(slot);
  if (s < 0 || m < 0) return;
  QObject::disconnect(op, Op::Operation::staticMetaObject.method(s), listener, them->method(m));
}

}  // namespace

// ---- create

FormCreateAgent::~FormCreateAgent() = default;

// An empty name is replaced by the type's placeholder for a new form. The result is null without a
// store, or for a type with neither a list nor a spec command, and run() then fails.
Ptr<Form> FormCreateAgent::setFormType(ObjectType type, const QString& name) {
  QString id = name;
  if (id.isEmpty()) {
    if (type == PENDING_CHANGE)
      id = PendingChange::DefaultName();
    else if (type == JOB)
      id = Form::NewFormName();
    else if (type == STREAM)
      id = QLatin1String(NEW_STREAM_VALUE);
    else
      id = QLatin1String(NEW_FORM_VALUE);
  }
  Stash* s = stash();
  const Ptr<FormList> list = s ? s->formListForType(type) : Ptr<FormList>();
  if (list) {
    mForm = list->newFormWithID(id);
  } else if (s && Form::FormUpdateCommandForType(type) >= 0) {
    // The single tables (protections, triggers, typemap) have no list.
    auto* f = new Form(type, s);
    f->setName(id);
    mForm = Ptr<Form>(f);
  } else {
    mForm = Ptr<Form>();
  }
  return mForm;
}

void FormCreateAgent::run() {
  start();
  Op::Context* c = context();
  if (!mForm || !c) {
    finish(false);
    return;
  }
  const ObjectType type = mForm->objectType();
  // A template must be a named form of the same type, although only clients and labels pass it on
  // with -t.
  if (mTemplate && (mTemplate->objectType() != type || mTemplate->name().isEmpty())) {
    finish(false);
    return;
  }
  Op::Operation* op = SpecOperation(type, *this);
  if (!op) {
    finish(false);
    return;
  }
  op->addArg(type == STREAM ? QStringLiteral("-ov") : QStringLiteral("-o"));
  if (mTemplate && (type == CLIENT || type == LABEL)) op->addArgs({QStringLiteral("-t"), mTemplate->name()});
  // The server names jobs and changes itself, and the single tables take
  // no name at all.
  if (type != JOB && type != PENDING_CHANGE && type != PROTECT && type != TRIGGERS && type != TYPEMAP)
    op->addArg(mForm->name());
  op->setIsTagged(true);
  op->addListener(this, "update");
  op->addListener(mForm.get(), "update");
  // The form fills itself from the rows; the messages and the end are ours.
  DisconnectListener(op, "message(Op::Operation,Op::Message)", mForm.get(),
                     "updateMessage(Op::Operation,Op::Message)");
  DisconnectListener(op, "done(Op::Operation)", mForm.get(), "updateDone(Op::Operation)");
  mLastError = Op::Message();
  c->scheduleTask(op);
}

void FormCreateAgent::updateMessage(const Op::Operation& operation, const Op::Message& message) {
  // The last bad message is kept, and one is enough to fail the fetch even when the command itself
  // reports success.
  if (message.isBad()) mLastError = message;
  emit this->message(message, &operation);
}

void FormCreateAgent::updateDone(const Op::Operation& operation) {
  // A command that failed without a message of its own still fails.
  if (mLastError.isEmpty() && !operation.succeeded()) mLastError = operation.errorMessage();
  if (mForm) mForm->markValid(mLastError.isEmpty());
  // After the form's own handling of the same end.
  QTimer::singleShot(0, this, &FormCreateAgent::result);
}

void FormCreateAgent::result() { finish(mLastError.isEmpty() && mForm && !mForm->updateFailed()); }

// ---- delete

FormDeleteAgent::~FormDeleteAgent() = default;

// The permission is read at this call, not in run(), so a request made without a context or the
// needed level is dropped.
void FormDeleteAgent::setForceDelete(bool on) { force = on && IsAdmin(context()); }

void FormDeleteAgent::run() {
  start();
  Op::Context* c = context();
  if (!mForm || !c ||
      (mForm->objectType() == PENDING_CHANGE && mForm->name() == PendingChange::DefaultName())) {
    finish(false);
    return;
  }
  const ObjectType type = mForm->objectType();
  Op::Operation* op = SpecOperation(type, *this);
  if (!op) {
    finish(false);
    return;
  }
  op->addArg(QStringLiteral("-d"));
  // Administrators delete their own forms without -f, and groups and depots go without it whoever
  // owns them.
  if (force && type != GROUP && type != DEPOT && OwnedByOther(*mForm, *c)) op->addArg(QStringLiteral("-f"));
  op->addArg(mForm->name());
  op->addListener(this, "delete");
  op->setLogInfo(true);
  const bool ownUser = type == USER && c->compareSpecNames(mForm->name(), c->configuration().user()) == 0;
  if (!ownUser) {
    auto* dirty = new DirtyAgent(this, op);
    if (Stash* s = stash()) dirty->addDirtyObject(s->formListForType(type));
  }
  c->scheduleTask(op);
}

void FormDeleteAgent::quickDelete(const QString& name, ObjectType type) {
  // Makes deleteDone leave mForm alone and announce no deleted form, since the spec was given by
  // name and mForm need not be that spec.
  quick = true;
  start();
  Op::Context* c = context();
  Op::Operation* op = c ? SpecOperation(type, *this) : nullptr;
  if (!op) {
    finish(false);
    return;
  }
  op->addArgs({QStringLiteral("-d"), name});
  op->addListener(this, "delete");
  c->scheduleTask(op);
}

void FormDeleteAgent::deleteMessage(const Op::Operation& operation, const Op::Message& message) {
  if (message.checkId(MsgDm::ChangeDeleteSuccess) || message.checkId(MsgDm::UserDelete) ||
      message.checkId(MsgDm::GroupDeleted) || message.checkId(MsgDm::JobDelete) ||
      message.checkId(MsgDm::DepotDelete) || message.checkId(MsgDm::DomainDelete)) {
    deleted = true;
    return;
  }
  emit this->message(message, &operation);
}

void FormDeleteAgent::deleteDone(const Op::Operation& operation) {
  // Both are needed: a command that ends without error but confirmed no deletion counts as failed.
  const bool ok = operation.succeeded() && deleted;
  if (ok && !quick && mForm) {
    mForm->setExists(false);
    if (Stash* s = stash()) s->emitFormDeleted(mForm.get());
  }
  finish(ok);
}

// ---- edit

FormEditAgent::~FormEditAgent() = default;

void FormEditAgent::setForm(const Ptr<Form>& f) {
  if (!f) return;
  if (mForm) disconnect(mForm.get(), qOverload<>(&Object::updated), this, &FormEditAgent::handleFormUpdated);
  mForm = f;
  formText = f->formatted();
  // Switched off while connecting, so that listening does not by itself make the form validate.
  f->setValidateOnConnection(false);
  connect(f.get(), qOverload<>(&Object::updated), this, &FormEditAgent::handleFormUpdated);
  f->setValidateOnConnection(true);
}

void FormEditAgent::setAllowAdminEdit(bool on) { allowAdminEdit = on && IsAdmin(context()); }

void FormEditAgent::run() {
  if (!mForm || !mForm->exists()) {
    // save() calls start() itself, so only the exits that do not reach it do so here.
    start();
    finish(false);
    return;
  }
  if (mForm->objectType() == PENDING_CHANGE) {
    if (mForm->name() == PendingChange::DefaultName()) {
      start();
      finish(false);
      return;
    }
    // The server sets a change's job status itself.
    mForm->removeValue(QStringLiteral("JobStatus"));
  }
  save(mForm->formatted());
}

// Given values win over held ones: a form holding Owner x and Description a, saved with
// Description b, is sent with x and b.
void FormEditAgent::save(const QHash<QString, QVariant>& values) {
  if (!mForm) {
    start();
    finish(false);
    return;
  }
  // The form's text formats only the values it is given: the form's own
  // go with them, or every field left out would be saved empty.
  QHash<QString, QVariant> merged;
  for (const Op::FormDesc::Element& e : mForm->formDesc().elements()) {
    const QVariant v = mForm->heldValue(e.name());
    if (v.isValid()) merged.insert(e.name(), v);
  }
  for (auto it = values.constBegin(); it != values.constEnd(); ++it) merged.insert(it.key(), it.value());
  save(mForm->formatted(merged));
}

// The other ways to save end here. Empty text, no form, no context or a type without a spec
// command fails before anything is sent.
void FormEditAgent::save(const QString& text) {
  start();
  failed = false;
  Op::Context* c = context();
  Op::Operation* op = text.isEmpty() || !mForm || !c ? nullptr : SpecOperation(mForm->objectType(), *this);
  if (!op) {
    finish(false);
    return;
  }
  const ObjectType type = mForm->objectType();
  const QString name = mForm->name();
  if (dropAfter) op->setDropConnectionAfter(true);
  op->addArg(QStringLiteral("-i"));
  op->setInput(QStringLiteral("inputForm"), text);
  // At most one of the two options is passed: an administrator saving someone else's group uses
  // -f, and -a is considered only when -f does not apply.
  if (allowAdminEdit && !IsTableType(type) && OwnedByOther(*mForm, *c))
    op->addArg(QStringLiteral("-f"));
  else if (allowOwnerEdit && type == GROUP)
    op->addArg(QStringLiteral("-a"));
  if (type == STREAM) {
    const auto* stream = qobject_cast<const Stream*>(mForm.get());
    const QString kind = stream ? stream->streamType() : mForm->value("Type").toString();
    if (!kind.isEmpty()) op->addArgs({QStringLiteral("-t"), kind});
  }
  op->addListener(this, "process");
  auto* dirty = new DirtyAgent(this, op);
  Stash* s = stash();
  if (refresh == Agent::DirtyTouched && s) {
    const Ptr<FormList> list = s->formListForType(type);
    // The server names new changes and jobs. Saving change 1234 marks only the form; saving a new
    // change marks the default change, whose files it may take, and the list, which gains an
    // entry.
    if (type == PENDING_CHANGE || type == JOB) {
      if (name != Form::NewFormName())
        dirty->addDirtyObject(mForm);
      else if (type == PENDING_CHANGE)
        dirty->addDirtyObject(s->defaultChange());
      if (name.isEmpty() || name == Form::NewFormName() || name == PendingChange::DefaultName())
        dirty->addDirtyObject(list);
    } else {
      if (name != QLatin1String(NEW_FORM_VALUE)) dirty->addDirtyObject(mForm);
      // A name the list does not hold yet means a new entry, so the list is marked too; a known
      // client marks only itself unless dirtyList is set.
      if (dirtyList || (list && !list->inListCache(name))) dirty->addDirtyObject(list);
    }
  }
  op->setLogInfo(true);
  c->scheduleTask(op);
}

// The reply supplies the spec's name, which matters when the server chose it. A reply that nothing
// changed carries the name too, so saving an unaltered form still counts as a success.
void FormEditAgent::processMessage(const Op::Operation& operation, const Op::Message& message) {
  emit this->message(message, &operation);
  const QHash<QString, QString> args = message.args();
  if (message.checkId(MsgDm::UserNoChange) || message.checkId(MsgDm::UserSave) || message.checkId(MsgDm::UserDelete)) {
    mNewName = args.value(QStringLiteral("user"));
  } else if (message.checkId(MsgDm::JobNoChange) || message.checkId(MsgDm::JobSave) ||
             message.checkId(MsgDm::JobDelete)) {
    mNewName = args.value(QStringLiteral("job"));
  } else if (message.checkId(MsgDm::DomainNoChange) || message.checkId(MsgDm::DomainSave) ||
             message.checkId(MsgDm::DomainDelete)) {
    mNewName = args.value(QStringLiteral("domainName"));
  } else if (message.checkId(MsgDm::GroupUpdated) || message.checkId(MsgDm::GroupCreated) ||
             message.checkId(MsgDm::GroupDeleted)) {
    mNewName = args.value(QStringLiteral("group"));
  } else if (message.checkId(MsgDm::ChangeUpdated) || message.checkId(MsgDm::ChangeCreated) ||
             message.checkId(MsgDm::ChangeDeleteSuccess)) {
    // From an argument such as Change 1234 this keeps 1234.
    mNewName = args.value(QStringLiteral("change")).mid(kChangeWordLength);
  } else if (message.checkId(MsgDm::DepotNoChange) || message.checkId(MsgDm::DepotSave) ||
             message.checkId(MsgDm::DepotDelete)) {
    mNewName = args.value(QStringLiteral("depotName"));
  } else if (message.checkId(MsgDm::GroupNotUpdated)) {
    failed = true;
  }
}

void FormEditAgent::processDone(const Op::Operation& op) {
  bool ok = op.succeeded() && !failed;
  // Other types need a name from the server's reply; without one the save counts as failed even if
  // the command succeeded.
  if (mForm && !IsTableType(mForm->objectType())) ok = ok && !mNewName.isEmpty();
  if (ok && mForm) formText = mForm->formatted();
  // Sent after a failure too, so receivers must look at ok.
  if (Stash* s = stash()) s->emitFormSaved(mForm.get(), ok, mNewName);
  finish(ok);
}

void FormEditAgent::handleFormUpdated() {
  // Updates that arrive during the agent's own run are not reported, and the baseline in formText
  // stays as it was.
  if (isStarted() || !mForm) return;
  const QString now = mForm->formatted();
  if (now == formText) return;
  // A null baseline means the form had no text yet, so its first text is a load, not a change, and
  // is stored without a signal.
  const bool first = formText.isNull();
  formText = now;
  if (!first) emit formChanged();
}

}  // namespace Obj
