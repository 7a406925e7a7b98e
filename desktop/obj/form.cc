/*
 * Loads server specs into forms and keeps them current, with the field values held in handler.
 * performUpdate queues the command that prints the spec, and the update slots take its answer:
 * updateStart resets the failure flag, updateTaggedData stores the fields, updateDone decides
 * whether the spec exists and marks the form valid or not. List rows come in through updateData
 * and may leave a form only partially valid; reading a field it lacks through value then queues a
 * full reload. The rest maps object types to commands and names, and registers the types.
 */
#include "desktop/obj/form.h"

#include <QCoreApplication>
#include <QTimer>

#include "desktop/obj/branch.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/protect.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"

namespace Obj {

const char* const NEW_FORM_VALUE = "x_new_spec_name_x";
const char* const NEW_STREAM_VALUE = "//x_depot_name_x/x_new_stream_name";

namespace {

// Field codes of the server's spec definitions that lists leave out.
QList<int> ChangeExclusions(Stash*) { return {207, 205}; }
QList<int> ClientExclusions(Stash*) { return {313, 310, 309}; }
QList<int> LabelExclusions(Stash*) { return {312}; }
QList<int> StreamExclusions(Stash*) { return {706, 705, 703, 710, 711, 712, 713}; }

// Without a stash or a context the answer is false, so the lists then take the form meant for
// ordinary users.
bool IsSuper(Stash* stash) {
  Op::Context* c = stash ? stash->context() : nullptr;
  return c && c->maximumPermission() == Op::MaxPermSuper;
}

QList<int> UserExclusions(Stash* stash) {
  if (IsSuper(stash)) return {656};
  return {656, 657};
}

// Both conditions must hold: a super user on server version 29 gets no extra column.
QStringList UserAdditions(Stash* stash) {
  if (IsSuper(stash) && stash->serverVersion() >= 30) return {QStringLiteral("passwordChange")};
  return {};
}

}  // namespace

// On a server that ignores case "Main" and "main" share the key "main". Without a stash the name
// is lowered too.
QString Form::HashKey(const QString& name, Stash* stash) {
  return stash && stash->isServerCaseSenstive() ? name : name.toLower();
}

// Returns -1 for a type that has no spec command; performUpdate takes any negative value as a
// failed update.
int Form::FormUpdateCommandForType(ObjectType type) {
  switch (type) {
    case BRANCH: return Op::OP_BRANCH;
    case CHANGE:
    case PENDING_CHANGE: return Op::OP_CHANGE;
    case CLIENT: return Op::OP_CLIENT;
    case DEPOT: return Op::OP_DEPOT;
    case GROUP: return Op::OP_GROUP;
    case JOB: return Op::OP_JOB;
    case LABEL: return Op::OP_LABEL;
    case PROTECT: return Op::OP_PROTECT;
    case STREAM: return Op::OP_STREAM;
    case TRIGGERS: return Op::OP_TRIGGERS;
    case TYPEMAP: return Op::OP_TYPEMAP;
    case USER: return Op::OP_USER;
    default: return -1;
  }
}

QString Form::FormTypeID(ObjectType type) {
  switch (type) {
    case BRANCH: return QStringLiteral("Branch");
    case CHANGE:
    case PENDING_CHANGE: return QStringLiteral("Change");
    case CLIENT: return QStringLiteral("Client");
    case DEPOT: return QStringLiteral("Depot");
    case GROUP: return QStringLiteral("Group");
    case JOB: return QStringLiteral("Job");
    case LABEL: return QStringLiteral("Label");
    case STREAM: return QStringLiteral("Stream");
    case USER: return QStringLiteral("User");
    default: return QStringLiteral("Unknown");
  }
}

QString Form::FormTypeString(ObjectType type) {
  // Indexed by the ObjectType value, so the words must stay in the order of the enumerators, with
  // USER last.
  static const char* const words[] = {"Branch", "Change",  "Client", "Depot",    "Group",   "Job",  "Label",
                                      "Pending Change", "Protect", "Stream", "Triggers", "TypeMap", "User"};
  // The unsigned cast makes a negative value very large, so one comparison rejects both ends
  // before the table is read.
  if (static_cast<unsigned>(type) > USER) return QStringLiteral("Unknown");
  return QLatin1String(words[type]);
}

QString Form::TranslatedNewFormName() { return QCoreApplication::translate("Obj::Form", "New"); }

// A missing field may only mean that a list row did not carry it, so the miss queues a full load.
// The caller still gets the invalid value now and has to read again after the update.
QVariant Form::value(const QString& key) const {
  const QVariant v = handler.value(key);
  if (!v.isValid() && objectType() != JOB) dirtyIfPartiallyValid();
  return v;
}

Op::FormDesc Form::formDesc() const {
  Stash* s = stash();
  return s ? s->formDesc(objectType()) : Op::FormDesc();
}

QString Form::formatted() const { return handler.formatted(formDesc(), context()); }

QString Form::formatted(const QHash<QString, QVariant>& values) const {
  return handler.formatted(values, formDesc(), context());
}

// The form's own fields win over the properties of Object. When neither has a value, own is
// returned, since it may be null yet valid, which tells a known but empty field from an unknown
// name.
QVariant Form::readQueryProperty(const char* name) const {
  const Op::FormDesc desc = formDesc();
  const QVariant own = handler.readQueryProperty(name, desc);
  if (!own.isNull()) return own;
  const QVariant base = Object::readQueryProperty(name);
  return base.isValid() ? base : own;
}

QList<QByteArray> Form::propertyNames() const {
  return Object::propertyNames() + handler.propertyNames(formDesc());
}

QString Form::owner() const {
  return Stash::SstringCache()->getCachedString(value(QStringLiteral("Owner")).toString());
}

QString Form::user() const {
  return Stash::SstringCache()->getCachedString(value(QStringLiteral("User")).toString());
}

// Asks handler directly, because value would queue a reload of a partially valid form merely for
// lacking "Owner" when it has "User".
QString Form::ownerOrUser() const {
  QVariant v = handler.value(QStringLiteral("Owner"));
  if (!v.isValid()) v = handler.value(QStringLiteral("User"));
  if (!v.isValid()) return QString();
  return Stash::SstringCache()->getCachedString(v.toString());
}

QString Form::update() const { return value(QStringLiteral("Update")).toString(); }

QString Form::description() const { return value(QStringLiteral("Description")).toString(); }

// A form once fully loaded is not demoted by a later row. The call goes to Object::markValid, not
// to the override below, so emitFormUpdated is not called and mListed stays as it was.
void Form::markPartiallyValid() {
  if (!mFullyLoaded) mPartiallyValid = true;
  Object::markValid(true);
}

void Form::dirtyIfPartiallyValid() const {
  if (!mPartiallyValid) return;
  // Cleared before the timer is set, so several missing fields read in a row queue one reload. The
  // timer defers it to the event loop, out of the const read in progress, and Qt drops it if the
  // form is destroyed first.
  mPartiallyValid = false;
  QTimer::singleShot(0, const_cast<Form*>(this), SLOT(dirtySelf()));
}

void Form::dirtySelf() { dirty(stash()); }

void Form::markValid(bool valid) {
  // Whoever hears of the update may drop the last other reference, and the
  // form is still used below.
  Ptr<Object> keep;
  // With a count of zero no Ptr owns the form yet, and letting keep take and release it would
  // bring the count back to zero.
  if (refCount() > 0) keep.reset(this);
  // Valid and existing: the server's answer, so its lists hold the form.
  if (valid && mExists) mListed = true;
  Object::markValid(valid);
  if (Stash* s = stash()) s->emitFormUpdated(this, valid);
}

void Form::performUpdate(Stash* stash) {
  if (!mExists) return;
  const ObjectType type = objectType();
  if ((type == JOB && (mName.isEmpty() || mName == NewFormName())) || mName == QLatin1String("none")) {
    // Valid without asking the server, which does not list it.
    const bool listed = mListed;
    markValid(true);
    mListed = listed;
    return;
  }
  Op::Context* c = stash ? stash->context() : context();
  const int command = FormUpdateCommandForType(type);
  // An unknown command and a missing context both end as a null operation, which marks the form
  // invalid instead of leaving the update open.
  Op::Operation* op = command < 0 || !c ? nullptr : Op::Operation::Create(static_cast<Op::OperationType>(command));
  if (!op) {
    markValid(false);
    return;
  }
  op->addArg(QStringLiteral("-o"));
  if (type == STREAM) {
    op->addArg(QStringLiteral("-v"));
    op->addArg(mName);
  } else if (type != PROTECT && type != TRIGGERS && type != TYPEMAP) {
    // Protect, triggers and typemap exist once per server and take no name. A client "ws" is asked
    // for with -o ws, a stream with -o -v and its path.
    op->addArg(mName);
  }
  op->addListener(this, "update");
  op->setIsTagged(true);
  c->scheduleTask(op);
}

void Form::updateStart(const Op::Operation&) {
  mUpdateFailed = false;
  updateStarted();
}

void Form::updateTaggedData(const Op::Operation&, const Op::TagDict& record) {
  if (record.isEmpty())
    mUpdateFailed = true;
  else
    handler.updateForm(record, formDesc(), context());
  clearPartiallyValid();
}

// Once failed, an update stays failed: a later note must not hide the error.
void Form::updateMessage(const Op::Operation&, const Op::Message& message) {
  if (message.isBad()) mUpdateFailed = true;
}

// For a name that does not exist the server prints a template rather than an error, so existence
// is judged by a date that only a saved spec has. The types in the first group skip that test, and
// the default change has no date to look for.
void Form::updateDone(const Op::Operation& operation) {
  const ObjectType type = objectType();
  bool present = true;
  switch (type) {
    case DEPOT:
    case GROUP:
    case JOB:
    case PROTECT:
    case TRIGGERS:
    case TYPEMAP: break;
    case CHANGE:
    case PENDING_CHANGE:
      present = mName == QLatin1String("default") || !handler.value(QStringLiteral("Date")).toString().isNull();
      break;
    default: present = !update().isNull(); break;
  }
  if (!present) {
    if (type == USER) {
      if (Stash* s = stash()) {
        if (Ptr<FormList> users = s->formListForType(USER)) users->validate(s, 2000, true);
      }
    }
    // Has to precede markValid, which would otherwise record the form as listed by the server.
    setExists(false);
  }
  // An operation can succeed and still have delivered an empty record or a bad message, so both
  // signs are needed.
  markValid(operation.succeeded() && !mUpdateFailed);
}

namespace {

// The row's date is normalised first, since the form keeps its dates in that shape. An empty form
// date equals nothing, not even an empty row date, so such a row gets merged.
bool IsDateEqual(const QString& rowDate, const QString& formDate, const Op::Context* c) {
  if (formDate.isEmpty()) return false;
  QString normal = rowDate;
  if (!normal.isEmpty() && c)
    normal = Op::FormHandler::NormalizeDate(rowDate, c->serverTimeZoneOffset(), c->isServerTimeZone());
  return normal == formDate;
}

}  // namespace

// Merges one list row, depending on the state of the form. During an update only the owner or user
// is taken, as the full answer is on its way. A valid form whose date matches the row is left
// alone; otherwise the row is merged and the form becomes partially valid unless it was fully
// loaded.
void Form::updateData(const Op::TagDict& row) {
  const ObjectType type = objectType();
  if (isUpdating()) {
    const bool owned = type == CLIENT || type == BRANCH || type == LABEL || type == DEPOT || type == STREAM;
    const QString key = owned ? QStringLiteral("Owner") : QStringLiteral("User");
    QString v = row.value(key);
    // Some rows spell the key in lower case, such as "user" for "User".
    if (v.isEmpty()) v = row.value(key.toLower());
    if (!v.isEmpty()) setValue(key, v);
    return;
  }
  if (isValid()) {
    const Op::Context* c = context();
    switch (type) {
      case BRANCH:
      case CLIENT:
      case LABEL:
      case STREAM:
      case USER:
        if (IsDateEqual(row.value(QStringLiteral("Update")), update(), c)) return;
        break;
      case CHANGE:
      case DEPOT:
      case PENDING_CHANGE: {
        // Compared before the date, because the return on an equal date would otherwise skip a
        // changed type.
        if (type == CHANGE) {
          const QString t = row.value(QStringLiteral("Type"));
          if (!t.isEmpty() && t != handler.value(QStringLiteral("Type")).toString())
            setValue(QStringLiteral("Type"), t);
        }
        if (IsDateEqual(row.value(QStringLiteral("Date")), handler.value(QStringLiteral("Date")).toString(), c))
          return;
        // A description of exactly 250 characters may have been cut short by the server, so the
        // form is reloaded rather than given the shortened text. One of 249 is merged as it is.
        if (type != DEPOT && row.value(QStringLiteral("desc")).size() == 250) {
          dirty(stash());
          return;
        }
        break;
      }
      default: break;
    }
  }
  handler.updateForm(row, formDesc(), context());
  markPartiallyValid();
}

namespace Registration {

// Each spec class takes its rows with its own meta-object, so labels and
// keys answer before any object of the class exists.
void RegisterFormTypes(ObjectTypeRegistry* r) {
  // The last two arguments are the functions for excluded and added fields, null where a type has
  // none. They are passed as functions because the answer can depend on the stash, as for users,
  // whose columns vary with permission and server version.
  r->registerFormType(BRANCH, &Branch::staticMetaObject, nullptr, nullptr);
  r->registerFormType(GROUP, &Group::staticMetaObject, nullptr, nullptr);
  r->registerFormType(JOB, &Job::staticMetaObject, nullptr, nullptr);
  r->registerFormType(DEPOT, &Depot::staticMetaObject, nullptr, nullptr);
  r->registerFormType(PROTECT, &Protect::staticMetaObject, nullptr, nullptr);
  r->registerFormType(CHANGE, &Change::staticMetaObject, &ChangeExclusions, nullptr);
  r->registerFormType(PENDING_CHANGE, &PendingChange::staticMetaObject, &ChangeExclusions, nullptr);
  r->registerFormType(CLIENT, &Client::staticMetaObject, &ClientExclusions, nullptr);
  r->registerFormType(LABEL, &Label::staticMetaObject, &LabelExclusions, nullptr);
  r->registerFormType(STREAM, &Stream::staticMetaObject, &StreamExclusions, nullptr);
  r->registerFormType(USER, &User::staticMetaObject, &UserExclusions, &UserAdditions);
}

}  // namespace Registration
}  // namespace Obj
