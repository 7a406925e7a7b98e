/*
 * Keeps the rows of a tree model in step with one form list. A refresh asks the list to validate;
 * the list's updated signal leads to handleListUpdated, which reconciles the forms into rows and
 * then announces listUpdated. No updates arrive until connectToList has run, which the constructor
 * doesn't do. The refreshing flag spans this work and holds off extendList and, outside shutdown,
 * the model's own deletion.
 */
#include "desktop/obj/speclistmodel.h"

#include "desktop/core/util/debuglog.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"

namespace Obj {

namespace {

[[maybe_unused]] DebugLog::Category* const sLog = DebugLog::GetCategory("Obj.SpecListModel");

// Null for a null stash or a type not named here. The model's methods test for that and answer
// empty or do nothing.
Ptr<FormList> ListForType(Stash* stash, ObjectType type) {
  if (!stash) return Ptr<FormList>();
  switch (type) {
    case BRANCH:
    case CHANGE:
    case CLIENT:
    case JOB:
    case LABEL:
    case PENDING_CHANGE:
    case STREAM:
      return stash->filterFormListForType(type);
    case DEPOT:
    case GROUP:
    case USER:
      return stash->formListForType(type);
    default:
      return Ptr<FormList>();
  }
}

}  // namespace

SpecListModel::SpecListModel(Stash* stash, ObjectType type, QObject* owner)
    : SpecObjectModel(stash, type, nullptr), formList(ListForType(stash, type)) {
  // Overrides, for these two types, the true set by the base constructor.
  setDeleteNonExistingObjects(type != GROUP && type != PENDING_CHANGE);
  if (owner) connect(owner, &QObject::destroyed, this, &SpecListModel::parentDestroyed);
}

FormListFilter* SpecListModel::filter() { return formList ? formList->filter() : nullptr; }

const FormListFilter* SpecListModel::filter() const { return formList ? formList->filter() : nullptr; }

bool SpecListModel::inListCache(const QString& name) { return formList && formList->inListCache(name); }

Ptr<Form> SpecListModel::getForm(const QString& name) {
  return formList ? formList->formForID(name) : Ptr<Form>();
}

Ptr<Form> SpecListModel::newForm(const QString& name) {
  return formList ? formList->newFormWithID(name) : Ptr<Form>();
}

QStringList SpecListModel::identifiers() const { return formList ? formList->identifiers() : QStringList(); }

bool SpecListModel::listFinishedUpdating() const { return formList && formList->hasFinishedLoading(); }

void SpecListModel::setLimit(int limit) {
  if (formList) formList->setLimit(limit);
}

void SpecListModel::setAutoConnect(bool on) {
  if (formList) formList->setValidateOnConnection(on);
}

void SpecListModel::setList(Ptr<FormList> list) {
  // disconnectFromList works on formList, so it must run before the swap; afterwards the old
  // list's signals could no longer be cut. connectToList then fills the rows at once if the new
  // list is already valid.
  clear();
  disconnectFromList();
  formList = list;
  connectToList();
}

Ptr<Form> SpecListModel::formForRow(int row) const {
  const Ptr<Object> o = object(index(row, 0, QModelIndex()), nullptr);
  return Ptr<Form>(qobject_cast<Form*>(o.get()));
}

void SpecListModel::extendList() {
  if (clearingModel() || refreshing || !formList) return;
  if (formList->isValid() && !formList->hasFinishedLoading()) formList->extendList(stash());
}

bool SpecListModel::canFetchMore(const QModelIndex&) const { return formList && !formList->hasFinishedLoading(); }

bool SpecListModel::emptyModel() const {
  return formList ? formList->count() == 0 : SpecObjectModel::emptyModel();
}

void SpecListModel::refreshAll(int maxAgeMs) {
  if (stash()) stash()->refreshFormDesc(listType(), maxAgeMs);
  refreshList(0);
}

void SpecListModel::refreshList(int maxAgeMs) { refreshListReturnSuccess(maxAgeMs); }

bool SpecListModel::refreshListReturnSuccess(int maxAgeMs) {
  if (!formList) return false;
  refreshing = true;
  if (stash()) stash()->refreshFormDesc(listType(), maxAgeMs);
  bool asked = false;
  // A list that is already updating isn't asked again, and the caller gets false.
  if (!formList->isUpdating()) {
    formList->validate(stash(), maxAgeMs, false);
    asked = true;
  }
  refreshing = false;
  // The owner may have gone during validate; parentDestroyed then left the deletion to this line.
  if (ownerDestroyed) deleteLater();
  return asked;
}

void SpecListModel::connectToList() {
  if (connectedToList || !formList) return;
  connect(formList.get(), qOverload<>(&Object::updated), this, &SpecListModel::handleListUpdated);
  connect(formList.get(), &FormList::filterFailed, this, &BaseObjectModel::clear);
  connectedToList = true;
  // A list that is already valid may not signal again soon, so an empty model takes its forms now.
  if (formList->isValid() && rowCount() == 0) handleListUpdated();
}

void SpecListModel::disconnectFromList() {
  if (!connectedToList || !formList) return;
  disconnect(formList.get(), qOverload<>(&Object::updated), this, &SpecListModel::handleListUpdated);
  disconnect(formList.get(), &FormList::filterFailed, this, &BaseObjectModel::clear);
  connectedToList = false;
}

void SpecListModel::handleListUpdated() {
  DebugLog::Indent indent;
  refreshing = true;
  FormHash forms = formList ? formList->list() : FormHash();
  reconcileList<Form>(forms);
  updateInternalState();
}

void SpecListModel::updateInternalState() {
  // Still flagged as refreshing: if a slot destroys the owner here, parentDestroyed normally just
  // notes it, and the deletion follows below.
  emit listUpdated();
  refreshing = false;
  if (ownerDestroyed) deleteLater();
}

void SpecListModel::workspaceChanged() {
  if (!formList || formList->objectType() != PENDING_CHANGE) return;
  formList->clearList();
  clear();
}

void SpecListModel::parentDestroyed(QObject*) {
  ownerDestroyed = true;
  disconnectFromList();
  Op::Context* c = stash() ? stash()->context() : nullptr;
  // deleteLater needs an event loop to take effect, so at shutdown the model goes at once; no
  // member may be touched after the delete.
  if (c && c->isShutdown()) {
    delete this;
    return;
  }
  if (!refreshing) deleteLater();
}

int SpecListModel::adjustedRowCount() const {
  const int n = rowCount();
  // One row with an empty list counts as 0, so a lone row that is no form of the list isn't
  // reported.
  if (n == 1 && formList) return formList->count() > 0 ? 1 : 0;
  return n;
}

void SpecListModel::setPathFilter(const Op::QXPath& path) {
  // Proxy models need the announcement before the change.
  emit layoutAboutToBeChanged();
  if (FormListFilter* f = filter()) f->setPath(path);
  emit layoutChanged();
}

}  // namespace Obj
