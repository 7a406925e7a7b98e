/*
 * Defines the label form and its two lists, the full one and the filtered one. The label's state
 * is read from its form fields on each call rather than cached. The lists build the "labels"
 * operation and look forms up by name.
 */
#include "desktop/obj/label.h"

#include "desktop/obj/stash.h"

namespace Obj {

namespace {

const char* const kLabelKey = "Label";

bool OptionsSayLocked(const Form& form) {
  // Searching for "locked" would not do, since "unlocked" contains it. A form with no "Options"
  // value yet therefore counts as locked.
  return !form.value(QStringLiteral("Options")).toString().contains(QLatin1String("unlocked"));
}

}  // namespace

Label::Label(Stash* stash, const QString& name) : Form(LABEL, stash) { setName(name); }

QString Label::access() const { return value(QStringLiteral("Access")).toString(); }

bool Label::isLocked() const { return OptionsSayLocked(*this); }

bool Label::isUnloaded() const {
  return value(QStringLiteral("Options")).toString().contains(QLatin1String("IsUnloaded"));
}

LabelFormList::LabelFormList(Stash* stash)
    : FormList(LABEL, new FormListMgr(nullptr, QLatin1String(kLabelKey)), stash) {}

Op::Operation* LabelFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_LABELS);
  manager()->addLimit(op);
  return op;
}

Ptr<Form> LabelFormList::buildForm(const QString& name) const { return Ptr<Form>(new Label(stash(), name)); }

Ptr<Label> LabelFormList::labelForID(const QString& name) const {
  const Ptr<Form> f = formForID(name);
  // The cast gives null for an unknown name or a form that is not a Label.
  return Ptr<Label>(qobject_cast<Label*>(f.get()));
}

LabelFilterFormList::LabelFilterFormList(Stash* stash)
    : FormListSelfDirtying(LABEL, new FormListMgr(nullptr, QLatin1String(kLabelKey)), stash) {}

Op::Operation* LabelFilterFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_LABELS);
  FormListMgr* m = manager();
  m->addLimit(op);
  m->addUserFilter(op);
  m->addNameFilter(op);
  // The paths follow the limit, owner and name options because they are positional arguments.
  m->addFilesFilter(op);
  return op;
}

Ptr<Label> LabelFilterFormList::labelForID(QString name) const {
  const Ptr<Form> f = formForID(name);
  return Ptr<Label>(qobject_cast<Label*>(f.get()));
}

}  // namespace Obj
