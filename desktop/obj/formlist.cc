#include "desktop/obj/formlist.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include "desktop/core/util/processeventstimer.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/postfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

const char* const kFormOpProperty = "Obj::FormListMgr::FormOp";

const int kFormOpMetaType = qRegisterMetaType<FormOp>("FormOp");

FormListMgr::PostFilterMaker sPostFilterMaker = &MakeQueryPostFilters;

FormOp ReadFormOp(const Op::Operation& op) { return op.property(kFormOpProperty).value<FormOp>(); }

void WriteFormOp(const Op::Operation& op, const FormOp& formOp) {
  const_cast<Op::Operation&>(op).setProperty(kFormOpProperty, QVariant::fromValue(formOp));
}

bool IsLimitMessage(const Op::Message& m) {
  return m.checkId(MsgDm::MaxResults) || m.checkId(MsgDm::MaxScanRows) || m.checkId(MsgDm::MaxLockTime);
}

}  // namespace

// ---- manager

FormListMgr::FormListMgr(FormList* list, const QString& identifierKey)
    : mList(list), current(new FormHash), idKey(identifierKey), mFilter(new FormListFilter(this)) {
  (void)kFormOpMetaType;
  connect(mFilter, &FormListFilter::dataChanged, this, &FormListMgr::onFilterChanged);
}

FormListMgr::~FormListMgr() {
  delete current;
  delete previous;
}

void FormListMgr::LetEventsRun(ProcessEventsTimer& timer) {
  if (timer.elapsed() < 50) return;
  QCoreApplication::processEvents();
  timer.restart();
}

void FormListMgr::SetPostFilterMaker(PostFilterMaker maker) { sPostFilterMaker = maker; }

Stash* FormListMgr::stash() const { return mList ? mList->stash() : nullptr; }

void FormListMgr::resetLimit() {
  Stash* s = stash();
  mLimit = s ? static_cast<unsigned>(s->listFetchCount()) : 0;
}

Ptr<Form> FormListMgr::buildForm(const QString& name) const {
  return mList ? mList->buildForm(name) : Ptr<Form>();
}

Op::Operation* FormListMgr::buildOperation() { return mList ? mList->buildOperation() : nullptr; }

void FormListMgr::updateStarted() {
  if (mList) mList->updateStarted();
}

void FormListMgr::updateDone(bool ok, bool final) {
  if (mList) mList->onFormListMgrUpdateDone(ok, final);
}

QString FormListMgr::keyFor(const QString& name) const {
  QString key = Form::HashKey(name, stash());
  if (mList && mList->objectType() == GROUP) key += Form::GroupKeyModifier();
  return key;
}

void FormListMgr::insertForm(const Ptr<Form>& form) {
  if (!form) return;
  form->markListed();
  current->insert(keyFor(form->name()), form);
}

Ptr<Form> FormListMgr::listedForm(const QString& name) {
  Ptr<Form> form = locateForm(name);
  if (form) form->markListed();
  return form;
}

void FormListMgr::clearList() {
  current->clear();
  if (previous) previous->clear();
}

void FormListMgr::copyFormsToPrevious() {
  delete previous;
  previous = current;
  current = new FormHash;
}

void FormListMgr::issueRequest(Stash* stash, bool replace, bool extendMode) {
  extend = extendMode;
  rows = 0;
  if (mList && mList->objectType() == JOB && idKey.isEmpty() && stash)
    idKey = stash->formDesc(JOB).element(101).name();
  Op::Operation* op = buildOperation();
  if (!op) {
    if (replace) {
      copyFormsToPrevious();
      complete = true;
    }
    return;
  }
  op->setIsTagged(true);
  op->addListener(this, "process");
  FormOp formOp;
  formOp.replace = replace;
  op->setProperty(kFormOpProperty, QVariant::fromValue(formOp));
  for (const ErrorId* id : {&MsgDm::MaxResults, &MsgDm::MaxScanRows, &MsgDm::MaxLockTime})
    op->setSuppressErrorDialogForMessage(id->code);
  Op::Context* c = stash ? stash->context() : nullptr;
  if (!c) {
    delete op;
    updateDone(false, true);
    return;
  }
  if (op->type() == Op::OP_DEPOTS)
    c->scheduleTask(op, true);
  else
    c->scheduleTask(op);
}

void FormListMgr::addLimit(Op::Operation* op) {
  Stash* s = stash();
  const unsigned fetch = s ? static_cast<unsigned>(s->listFetchCount()) : 0;
  const unsigned held = static_cast<unsigned>(current->size());
  if (fetch == 0) {
    mLimit = 0;
    return;
  }
  if (fetch > mLimit)
    mLimit = fetch < held ? held + 1 : fetch;
  else if (extend)
    mLimit += fetch;
  else if (limitHit && fetch < mLimit)
    mLimit -= fetch;
  if (mLimit != 0) {
    op->addArg(QStringLiteral("-m"));
    op->addArg(QString::number(mLimit));
  }
}

void FormListMgr::processStart(const Op::Operation& operation) {
  FormOp formOp = ReadFormOp(operation);
  const unsigned held = static_cast<unsigned>(current->size());
  const unsigned first = mLimit >= held ? mLimit : held + 1;
  formOp.rowsToNextPartial = static_cast<int>(qMax(100u, first));
  formOp.partialsGiven = 0;
  WriteFormOp(operation, formOp);
  if (formOp.replace) {
    copyFormsToPrevious();
    complete = false;
  }
  limitHit = false;
  processing = true;
  updateStarted();
}

void FormListMgr::processTaggedData(const Op::Operation& operation, const Op::TagDict& record) {
  const QString id = record.value(idKey);
  if (!updateProcess(record)) {
    if (id.isEmpty()) return;
    if (Ptr<Form> form = listedForm(id)) form->updateData(record);
  }
  FormOp formOp = ReadFormOp(operation);
  if (partialsPermitted && --formOp.rowsToNextPartial <= 0) {
    updateDone(true, false);
    ++formOp.partialsGiven;
    formOp.rowsToNextPartial = 1000 * formOp.partialsGiven * formOp.partialsGiven;
  }
  WriteFormOp(operation, formOp);
  ++rows;
  lastIdentifier = id;
}

void FormListMgr::processMessage(const Op::Operation&, const Op::Message& message) {
  if (IsLimitMessage(message)) limitHit = true;
}

void FormListMgr::processDone(const Op::Operation& operation) {
  const bool ok = limitHit || operation.succeeded();
  processing = false;
  complete = mLimit == 0 || (ok && rows < mLimit);
  updateDone(ok, true);
}

Ptr<Form> FormListMgr::locateForm(const QString& name) {
  if (name.isEmpty()) return Ptr<Form>();
  const QString key = keyFor(name);
  bool gone = false;
  auto it = current->find(key);
  if (it != current->end()) {
    if (it.value()->exists()) return it.value();
    current->erase(it);
    gone = true;
  }
  Ptr<Form> form;
  if (previous) {
    auto p = previous->find(key);
    if (p != previous->end()) {
      if (!gone && p.value()->exists()) form = p.value();
      previous->erase(p);
    }
  }
  if (!form) form = buildForm(name);
  if (!form) return Ptr<Form>();
  current->insert(key, form);
  if (current->size() >= current->capacity() && current->capacity() < 60000)
    current->reserve(current->capacity() * 10);
  return form;
}

const QList<Ptr<FormListPostFilter>>& FormListMgr::postFilterList() const {
  if (!postFiltersBuilt) {
    postFilters.clear();
    if (sPostFilterMaker && mList) postFilters = sPostFilterMaker(mList->objectType(), mFilter->query());
    postFilters << ownPostFilters;
    postFiltersBuilt = true;
  }
  return postFilters;
}

void FormListMgr::addPostFilter(const Ptr<FormListPostFilter>& filter) {
  if (!filter) return;
  ownPostFilters << filter;
  postFilters.clear();
  postFiltersBuilt = false;
}

FormHash FormListMgr::list() const {
  if (current->isEmpty()) return *current;
  QList<Ptr<FormListPostFilter>> active;
  for (const Ptr<FormListPostFilter>& f : postFilterList())
    if (f->filterListBegin(stash(), mFilter)) active << f;
  if (active.isEmpty()) return *current;
  FormHash out;
  ProcessEventsTimer timer;
  for (auto it = current->cbegin(); it != current->cend(); ++it) {
    LetEventsRun(timer);
    bool keep = true;
    for (const Ptr<FormListPostFilter>& f : active) {
      if (!f->matchForm(it.value())) {
        keep = false;
        break;
      }
    }
    if (keep) out.insert(it.value()->hashKey(), it.value());
  }
  return out;
}

QStringList FormListMgr::identifiers() const {
  QStringList out;
  out.reserve(current->size());
  ProcessEventsTimer timer;
  for (auto it = current->cbegin(); it != current->cend(); ++it) {
    LetEventsRun(timer);
    out << it.value()->name();
  }
  return out;
}

void FormListMgr::onFilterChanged(const QStringSet&) {
  if (mLimit != 0) resetLimit();
  postFilters.clear();
  postFiltersBuilt = false;
}

bool FormListMgr::inListCache(const QString& name) const {
  const auto it = current->constFind(keyFor(name));
  return it != current->cend() && it.value()->isListed();
}

void FormListMgr::inList(const QString& name, Stash* stash, QObject* receiver, const char* member) {
  auto* callback = new InListCallbackMgr(this, stash, name);
  if (receiver && member) connect(callback, SIGNAL(result(bool, QString)), receiver, member);
  callback->start();
}

QVariant FormListMgr::retrieveFilterValue(const QString& key, Query::ComparisonType comparison) const {
  const Query q = mFilter->query().subQueryForPropertyName(key);
  if (q.type() != Query::TypeComparison || q.negatesResult() || q.comparison() != comparison) return QVariant();
  Stash* s = stash();
  Op::Context* c = s ? s->context() : nullptr;
  const Query substituted = c ? q.queryBySubstitutingVariables(c->querySubstitutionVariables()) : q;
  return substituted.rightExpression().value();
}

QString FormListMgr::retrieveUserFilterValue() const {
  const ObjectType t = mList ? mList->objectType() : UNKNOWN;
  const bool owned = t == BRANCH || t == CLIENT || t == DEPOT || t == LABEL || t == STREAM;
  return retrieveFilterValue(owned ? QStringLiteral("Owner") : QStringLiteral("User"),
                             Query::ComparisonTypeEqualTo)
      .toString();
}

void FormListMgr::addUserFilter(Op::Operation* op) const {
  const QString user = retrieveUserFilterValue();
  if (user.isNull()) return;
  op->addArg(QStringLiteral("-u"));
  op->addArg(user);
}

void FormListMgr::addClientFilter(Op::Operation* op) const {
  const QVariant v = retrieveFilterValue(QStringLiteral("Client"), Query::ComparisonTypeEqualTo);
  if (v.isNull()) return;
  op->addArg(QStringLiteral("-c"));
  op->addArg(v.toString());
}

void FormListMgr::addJobViewFilter(Op::Operation* op) const {
  const QString v = retrieveFilterValue(QStringLiteral("JobView"), Query::ComparisonTypeEqualTo).toString();
  if (v.isEmpty()) return;
  op->addArg(QStringLiteral("-e"));
  op->addArg(v);
}

void FormListMgr::addStreamFilter(Op::Operation* op) const {
  const QVariant v = retrieveFilterValue(QStringLiteral("Stream"), Query::ComparisonTypeEqualTo);
  if (v.isNull() && mFilter->query().subQueryForPropertyName(QStringLiteral("Stream")).isNull()) return;
  op->addArg(QStringLiteral("-S"));
  op->addArg(v.toString());
}

void FormListMgr::addNameFilter(Op::Operation* op) const {
  auto plain = [](const Query& q) {
    return !q.isNull() && q.rightExpression().type() == QueryExpression::TypeConstantValue;
  };
  Query q = mFilter->query().subQueryForPropertyName(idKey);
  if (!plain(q)) {
    Stash* s = stash();
    Op::Context* c = s ? s->context() : nullptr;
    if (c) q = mFilter->query().queryBySubstitutingVariables(c->querySubstitutionVariables()).subQueryForPropertyName(idKey);
    if (!plain(q)) return;
  }
  Stash* s = stash();
  const bool exact = (s ? s->serverVersion() : 0) < 31 || q.caseSensitivity() == Qt::CaseSensitive;
  QString value = q.rightExpression().value().toString();
  const QString& star = Core::Wildcard::Star();
  switch (q.comparison()) {
    case Query::ComparisonTypeBeginsWith: value += star; break;
    case Query::ComparisonTypeEndsWith: value.prepend(star); break;
    case Query::ComparisonTypeContains: value = star + value + star; break;
    case Query::ComparisonTypeEqualTo: break;
    default: return;
  }
  op->addArg(exact ? QStringLiteral("-e") : QStringLiteral("-E"));
  op->addArg(value);
}

void FormListMgr::addFilesFilter(Op::Operation* op) const {
  for (const Op::QXPath& p : mFilter->paths())
    if (!p.isEmpty() && !p.isDepotRoot()) op->addArg(p.qxEscapedPath());
}

// ---- in-list checks

void AbstractInListCallbackMgr::start() {
  if (name.isEmpty()) {
    finish(false);
  } else if (manager && manager->inListCache(name)) {
    finish(true);
  } else {
    startAsync();
  }
}

void AbstractInListCallbackMgr::finish(bool inList) {
  emit result(inList, name);
  deleteLater();
}

void InListCallbackMgr::startAsync() {
  form = manager && stash ? manager->formForID(name) : Ptr<Form>();
  if (!form) {
    finish(false);
    return;
  }
  connect(stash.data(), &Stash::formUpdated, this, &InListCallbackMgr::onFormUpdated);
  form->validate(stash, 0, true);
}

void InListCallbackMgr::onFormUpdated(Obj::Form* updated, bool) {
  if (!form || updated != form.get()) return;
  const bool exists = form->exists();
  if (!exists && manager) manager->removeForm(manager->keyFor(form->name()));
  if (stash) disconnect(stash.data(), &Stash::formUpdated, this, &InListCallbackMgr::onFormUpdated);
  finish(exists);
}

// ---- lists

FormList::FormList(ObjectType type, FormListMgr* manager, Stash* stash)
    : Object(type, stash), mgr(manager ? manager : new FormListMgr(nullptr, Form::FormTypeID(type))) {
  mgr->mList = this;
}

FormList::~FormList() { delete mgr; }

QString FormList::Name(ObjectType type, bool plural) {
  const char* text = nullptr;
  switch (type) {
    case BRANCH: text = plural ? QT_TR_NOOP("Branch Mappings") : QT_TR_NOOP("Branch Mapping"); break;
    case CHANGE: text = plural ? QT_TR_NOOP("Submitted Changelists") : QT_TR_NOOP("Submitted Changelist"); break;
    case CLIENT: text = plural ? QT_TR_NOOP("Workspaces") : QT_TR_NOOP("Workspace"); break;
    case GROUP: text = plural ? QT_TR_NOOP("Groups") : QT_TR_NOOP("Group"); break;
    case JOB: text = plural ? QT_TR_NOOP("Jobs") : QT_TR_NOOP("Job"); break;
    case LABEL: text = plural ? QT_TR_NOOP("Labels") : QT_TR_NOOP("Label"); break;
    case PENDING_CHANGE: text = plural ? QT_TR_NOOP("Pending Changelists") : QT_TR_NOOP("Pending Changelist"); break;
    case STREAM: text = plural ? QT_TR_NOOP("Streams") : QT_TR_NOOP("Stream"); break;
    case USER: text = plural ? QT_TR_NOOP("Users") : QT_TR_NOOP("User"); break;
    default: return QString();
  }
  return QCoreApplication::translate("Obj::FormList", text);
}

void FormList::extendList(Stash* stash) {
  updateRequested();
  mgr->extendList(stash);
}

Ptr<Form> FormList::formForID(const QString& name) const {
  if (objectType() == CHANGE) {
    bool ok = false;
    if (name.toUInt(&ok) == 0 || !ok) return Ptr<Form>();
  }
  return mgr->formForID(name);
}

void FormList::clearList() {
  mgr->clearList();
  markValid(false);
}

Ptr<Form> FormList::buildForm(const QString& name) const {
  Stash* s = stash();
  return s ? s->formForID(objectType(), name) : Ptr<Form>();
}

void FormList::onFormListMgrUpdateDone(bool ok, bool final) {
  // A list dirtied during its fetch refetches once that fetch is over, not
  // at a partial notice while the rows still arrive.
  if (!final && state() == Redirtied) return;
  markValid(ok);
}

// ---- self-dirtying lists

Ptr<FormList> FormListSelfDirtying::unfilteredList() const {
  Stash* s = stash();
  return s ? s->formListForType(objectType()) : Ptr<FormList>();
}

void FormListSelfDirtying::connectNotify(const QMetaMethod& signal) {
  if (!connected) {
    mainList = unfilteredList();
    if (mainList && mainList.get() != this) {
      mainList->setValidateOnConnection(false);
      connect(mainList.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
      mainList->setValidateOnConnection(true);
      connected = true;
    }
  }
  FormList::connectNotify(signal);
}

void FormListSelfDirtying::disconnectNotify(const QMetaMethod& signal) {
  FormList::disconnectNotify(signal);
  if (!connected) return;
  // A receiver's destructor calls this with Qt's connection lock held:
  // disconnecting, letting the main list go, or even asking which signals
  // are still connected (a lock of the same pool) would take it again.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!connected || ownSignalsConnected()) return;
        if (mainList) disconnect(mainList.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
        mainList.reset();
        connected = false;
      },
      Qt::QueuedConnection);
}

void FormListSelfDirtying::handleUpdate() {
  if (mainList && mainList->isProcessing()) return;
  dirty(stash());
}

}  // namespace Obj
