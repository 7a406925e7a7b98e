/*
 * Builds the server commands that list streams and turns their answers into stream forms. The two
 * lists share the helpers at the top, which add the row limit, silence the known stream errors and
 * look up a stream by path; they differ in buildOperation(), where one adds its filter and depot
 * as arguments. Whether one path exists is answered apart from the lists: inList() starts a
 * callback object that runs its own query, notes a matching row and gives its result when the
 * query is done.
 */
#include "desktop/obj/streamlist.h"

#include "desktop/core/util/path.h"
#include "desktop/core/util/processeventstimer.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"
#include "desktop/op/queryjobviewconverter.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

void SuppressStreamErrors(Op::Operation* op) {
  for (const ErrorId& id : StreamFormList::InvalidStreamErrorIDList()) op->setSuppressErrorDialogForMessage(id.code);
}

Op::Operation* NewStreamsOperation(FormListMgr* manager) {
  Op::Operation* op = Op::Operation::Create(Op::OP_STREAMS);
  manager->addLimit(op);
  return op;
}

Ptr<Stream> StreamOf(const FormList* list, const QString& path) {
  if (path.isEmpty()) return Ptr<Stream>();
  const Ptr<Form> f = list->formForID(path);
  return Ptr<Stream>(qobject_cast<Stream*>(f.get()));
}

QSet<QString> DisplayNamesOf(const FormList* list) {
  // The cast holds because both list classes pass a StreamFormListMgr to their base; a list with
  // another manager must not come here.
  return static_cast<StreamFormListMgr*>(list->manager())->displayNames();
}

}  // namespace

QSet<QString> StreamFormListMgr::displayNames() const {
  QSet<QString> out;
  // A copy: other updates may run while events are let through.
  const FormHash forms = currentForms();
  ProcessEventsTimer timer;
  for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
    if (auto* s = qobject_cast<Stream*>(it.value().get())) out.insert(s->displayName());
    LetEventsRun(timer);
  }
  return out;
}

StreamFormList::StreamFormList(Stash* stash) : FormList(STREAM, new StreamFormListMgr(nullptr), stash) {}

QList<ErrorId> StreamFormList::InvalidStreamErrorIDList() {
  return {MsgDm::ImportNotUnder, MsgDm::InvalidParent,    MsgDm::StreamOverflow, MsgDm::MissingStream,
          MsgDm::InvalidStreamFmt, MsgDm::StreamPathRooted, MsgDm::StreamPathSlash};
}

Op::Operation* StreamFormList::buildOperation() const {
  Op::Operation* op = NewStreamsOperation(manager());
  SuppressStreamErrors(op);
  return op;
}

Ptr<Form> StreamFormList::buildForm(const QString& name) const { return Ptr<Form>(new Stream(stash(), name)); }

Ptr<Stream> StreamFormList::streamForID(const QString& path) const { return StreamOf(this, path); }

QSet<QString> StreamFormList::displayNames() const { return DisplayNamesOf(this); }

StreamFilterFormList::StreamFilterFormList(Stash* stash)
    : FormListSelfDirtying(STREAM, new StreamFormListMgr(nullptr), stash) {}

Op::Operation* StreamFilterFormList::buildOperation() const {
  Op::Operation* op = NewStreamsOperation(manager());
  Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  const Query asSet = filter()->query();
  Query q = c ? asSet.queryBySubstitutingVariables(c->querySubstitutionVariables()) : asSet;
  const Query parent = q.subQueryForPropertyName(QStringLiteral("Parent"));
  // Streams without a parent hold the word "none", so an equality test with an empty value is
  // rewritten to it. A negated test, another comparison or a value that allows empty stays as
  // written.
  if (!parent.isNull() && parent.comparison() == Query::ComparisonTypeEqualTo && !parent.negatesResult() &&
      parent.rightExpression().value().toString().isEmpty() && !parent.rightExpression().allowEmpty())
    q.setSubQueryForPropertyName(QStringLiteral("Parent"), Query::ComparisonTypeEqualTo,
                                 QVariant(QStringLiteral("none")));
  const Op::FormDesc desc = s ? s->formDesc(STREAM) : Op::FormDesc();
  const QString expression = Op::QueryJobViewConverter::JobViewFromQuery(q, &desc);
  // Without an expression "-F" is left out too, as it would take the next argument for its value.
  if (!expression.isEmpty()) {
    op->addArg(QStringLiteral("-F"));
    op->addArg(expression);
  }
  SuppressStreamErrors(op);
  // The depot as the filter holds it: a variable there is a name as written.
  const QString depot = asSet.subQueryForPropertyName(QStringLiteral("Depot")).rightExpression().value().toString();
  if (!depot.isEmpty()) {
    op->addArg(Core::Path::DepotRootPath() + depot + QStringLiteral("/..."));
    // This refusal is told through filterFailed() instead of a dialog, and only an operation with
    // a depot path is listened to for it.
    op->setSuppressErrorDialogForMessage(MsgDm::ReferClient.code);
    connect(op, &Op::Operation::message, this, &StreamFilterFormList::processMessage);
  }
  return op;
}

Ptr<Stream> StreamFilterFormList::streamForID(const QString& path) const { return StreamOf(this, path); }

QSet<QString> StreamFilterFormList::displayNames() const { return DisplayNamesOf(this); }

void StreamFilterFormList::processMessage(const Op::Operation&, const Op::Message& message) {
  if (message.code() == MsgDm::ReferClient.code) emit filterFailed();
}

void StreamFormListMgr::inList(const QString& name, Stash* stash, QObject* receiver, const char* member) {
  auto* callback = new StreamInListCallbackMgr(this, stash, name);
  // Connected before start(), because startAsync() can finish without a query and the result would
  // then go unheard.
  if (receiver && member) connect(callback, SIGNAL(result(bool, QString)), receiver, member);
  callback->start();
}

// One forbidden piece anywhere is enough: "//depot/main@5" fails on "@" and "//depot/..." on
// "...".
bool StreamInListCallbackMgr::IsPossibleStreamPath(const QString& path) {
  if (!path.startsWith(Core::Path::DepotRootPath())) return false;
  for (const char* pattern : {"*", "...", "%%", "@", "#"})
    if (path.contains(QLatin1String(pattern))) return false;
  return true;
}

void StreamInListCallbackMgr::startAsync() {
  Op::Context* c = stash ? stash->context() : nullptr;
  if (!c || !IsPossibleStreamPath(name)) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_STREAMS);
  // One row is enough to settle whether the stream exists.
  op->addArgs({QStringLiteral("-m"), QStringLiteral("1"), name});
  op->setIsTagged(true);
  SuppressStreamErrors(op);
  op->addListener(this, "streams");
  c->scheduleTask(op);
}

void StreamInListCallbackMgr::streamsTaggedData(const Op::Operation&, const Op::TagDict& row) {
  Op::Context* c = stash ? stash->context() : nullptr;
  const QString value = row.value(QStringLiteral("Stream"));
  // The context compares the names, not a plain string test, and a row for another stream leaves
  // found as it was.
  if (!c || value.isEmpty() || c->compareSpecNames(value, name) != 0) return;
  found = true;
  if (Ptr<Form> form = manager ? manager->formForID(name) : Ptr<Form>()) {
    form->updateData(row);
    manager->insertForm(form);
  }
}

// With no matching row found is still false, so a query that returns nothing answers no.
void StreamInListCallbackMgr::streamsDone(const Op::Operation&) { finish(found); }

}  // namespace Obj
