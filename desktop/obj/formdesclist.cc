#include "desktop/obj/formdesclist.h"

#include <QtDebug>

#include "desktop/obj/clock.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"
#include "desktop/op/taskwaiter.h"

namespace Op {

namespace {

[[maybe_unused]] const int kMetaType = qRegisterMetaType<Op::FormType>("Op::FormType");

const char* const kWords[FORM_COUNT] = {"change", "branch", "label",  "client", "user",     "job",
                                        "group",  "protect", "stream", "depot",  "triggers", "typemap"};

// Stands in for the user form while no user is configured to ask with.
const char kUserSpecdef[] =
    "User;code:651;rq;ro;seq:1;len:32;;Email;code:652;fmt:R;rq;seq:3;len:32;;Update;code:653;fmt:L;"
    "type:date;ro;seq:2;len:20;;Access;code:654;fmt:L;type:date;ro;len:20;;FullName;code:655;fmt:R;"
    "type:line;rq;len:32;;JobView;code:656;type:line;len:64;;Password;code:657;len:32;;Reviews;"
    "code:658;type:wlist;len:64;;";
const char kUserComments[] =
    "# A Vostrell User Specification.\n"
    "#\n"
    "#  User:        The user's user name.\n"
    "#  Email:       The user's email address; for email review.\n"
    "#  Update:      The date this specification was last modified.\n"
    "#  Access:      The date this user was last active.  Read only.\n"
    "#  FullName:    The user's real name.\n"
    "#  JobView:     Selects jobs for inclusion during changelist creation.\n"
    "#  Password:    If set, user must have matching $QXPASSWD on client.\n"
    "#  Reviews:     Listing of depot files to be reviewed by user.\n";

bool IsFormType(int type) { return type >= 0 && type < FORM_COUNT; }

}  // namespace

FormDescList::FormDescList(QObject* parent) : QObject(parent), entries(FORM_COUNT) {}

FormDescList::~FormDescList() = default;

int FormDescList::nameToType(const QString& word) {
  for (int t = 0; t < FORM_COUNT; ++t)
    if (word == QLatin1String(kWords[t])) return t;
  return -1;
}

QString FormDescList::typeToName(FormType type) {
  return IsFormType(type) ? QString::fromLatin1(kWords[type]) : QString();
}

bool FormDescList::failedRecently(const Entry& e) const {
  return e.failedAt >= 0 && Obj::Clock::Now() - e.failedAt < RefetchIntervalMs;
}

FormDesc FormDescList::formDesc(Context* context, FormType type) const {
  if (!IsFormType(type) || !context) return FormDesc();
  if (type == FORM_STREAM && !context->serverProtocol().isStreamCapable()) return FormDesc();
  const Entry& e = entries[type];
  if (!e.loaded && !failedRecently(e)) fetchFormDesc(context, type, true);
  return entries[type].desc;
}

void FormDescList::refreshFormDesc(Context* context, FormType type, int maxAgeMs) {
  if (!IsFormType(type) || !context) return;
  Entry& e = entries[type];
  if (e.fetching) return;
  if (maxAgeMs < 0) e.loaded = false;
  if (!e.loaded) {
    if (!failedRecently(e)) fetchFormDesc(context, type, false);
    return;
  }
  if (maxAgeMs >= RefetchIntervalMs && Obj::Clock::Now() - e.fetchedAt >= maxAgeMs)
    fetchFormDesc(context, type, false);
}

void FormDescList::fetchFormDesc(Context* context, FormType type, bool wait) const {
  if (!context) return;
  if (context->configuration().user().isEmpty()) {
    if (type == FORM_USER && entries[FORM_USER].desc.isNull()) {
      setSpecDef(FORM_USER, kUserSpecdef, kUserComments);
      qDebug("Unable to fetch specdef without a user.");
    }
    return;
  }
  if (context->status() == CS_Unavailable) return;
  Operation* op = Operation::Create(OP_SPEC);
  op->addArg(QStringLiteral("-o"));
  if (IsFormType(type)) op->addArg(QString::fromLatin1(kWords[type]));
  connect(op, &Operation::taggedData, this, &FormDescList::specTaggedData);
  connect(op, &Operation::done, this, &FormDescList::specDone);
  op->setIsTagged(true);
  if (IsFormType(type)) {
    entries[type].fetching = true;
    entries[type].received = false;
  }
  if (wait)
    TaskWaiter waiter(op, context);
  else
    context->scheduleTask(op);
}

int FormDescList::typeOf(const Operation& operation) {
  const QStringList args = operation.args();
  return args.size() > 1 ? nameToType(args[1]) : -1;
}

void FormDescList::specTaggedData(const Operation& operation, const TagDict& record) {
  const int type = typeOf(operation);
  if (type < 0) return;
  Entry& e = entries[type];
  const FormDesc before = e.desc;
  e.desc.set(record);
  e.loaded = true;
  e.fetching = false;
  e.received = true;
  e.fetchedAt = Obj::Clock::Now();
  e.failedAt = -1;
  if (e.desc != before) emit formDescUpdated(static_cast<FormType>(type));
}

void FormDescList::specDone(const Operation& operation) {
  const int type = typeOf(operation);
  if (type < 0) return;
  Entry& e = entries[type];
  // Whatever the answer: a fetch that never ends would block refreshes for
  // good and make every request wait on a new one.
  e.fetching = false;
  if (!e.received) e.failedAt = Obj::Clock::Now();
}

void FormDescList::setSpecDef(FormType type, const char* specdef, const char* comments) const {
  if (!IsFormType(type)) return;
  Entry& e = entries[type];
  const FormDesc before = e.desc;
  e.desc.setSpecdef(specdef, comments);
  if (e.desc != before) emit const_cast<FormDescList*>(this)->formDescUpdated(type);
}

void FormDescList::clear() {
  for (Entry& e : entries) e = Entry();
}

}  // namespace Op
