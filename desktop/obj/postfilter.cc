/*
 * Tests forms against the parts of a filter's query that are decided on this side.
 * MakeQueryPostFilters picks the filters for a type, filterListBegin stores the query with
 * variables filled in, and matchForm reads that stored query, so filterListBegin must run first.
 */
#include "desktop/obj/postfilter.h"

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/rootpicker.h"

namespace Obj {

namespace {

bool Holds(const Query& query, const Form* form) {
  // A null part means the query sets no such condition, so the form passes.
  return query.isNull() || query.evaluateWithPropertyReader(form);
}

const QString kHost = QStringLiteral("Host");
const QString kFirmer = QStringLiteral("firmerThanParent");
const QString kFlowsToParent = QStringLiteral("changeFlowsToParent");

}  // namespace

bool FormListQueryPostFilter::filterListBegin(Stash* stash, const FormListFilter* filter) {
  query = filter ? filter->query() : Query();
  Op::Context* c = stash ? stash->context() : nullptr;
  if (c) query = query.queryBySubstitutingVariables(c->querySubstitutionVariables());
  return !query.isNull();
}

bool FormListQueryPostFilter::matchForm(const Ptr<Form>& form) const {
  return form && query.evaluateWithPropertyReader(form.get());
}

bool ClientListQueryPostFilter::matchForm(const Ptr<Form>& form) const {
  if (!form) return false;
  // Only the "Host" part is tested. A form naming a host is decided by that test; one with an
  // empty host gets to the root check only if the query accepts an empty "Host".
  const Query host = query.subQueryForPropertyName(kHost);
  if (host.isNull()) return true;
  if (!host.evaluateWithPropertyReader(form.get())) return false;
  if (!form->value(kHost).toString().isEmpty()) return true;
  const Op::RootPicker picker(form->value("Root").toString(), form->value("AltRoots").toStringList());
  // A root that could exist is no root of this machine yet.
  return !picker.root().isEmpty() && picker.rootExists();
}

bool StreamListQueryPostFilter::matchForm(const Ptr<Form>& form) const {
  if (!form) return false;
  // Both parts must hold, and a part the query lacks counts as held.
  return Holds(query.subQueryForPropertyName(kFirmer), form.get()) &&
         Holds(query.subQueryForPropertyName(kFlowsToParent), form.get());
}

// Gives one filter at most, and none for types other than workspaces and streams.
QList<Ptr<FormListPostFilter>> MakeQueryPostFilters(ObjectType type, const Query& query) {
  QList<Ptr<FormListPostFilter>> out;
  if (type == CLIENT && !query.subQueryForPropertyName(kHost).isNull())
    out << Ptr<FormListPostFilter>(new ClientListQueryPostFilter);
  if (type == STREAM &&
      (!query.subQueryForPropertyName(kFirmer).isNull() || !query.subQueryForPropertyName(kFlowsToParent).isNull()))
    out << Ptr<FormListPostFilter>(new StreamListQueryPostFilter);
  return out;
}

}  // namespace Obj
