/*
 * Provides branches as forms, along with two lists that fetch them through an OP_BRANCHES
 * operation. BranchFormList only applies the manager's limit, while BranchFilterFormList adds its
 * user and name filters. Both look up a branch through the same helper.
 */
#include "desktop/obj/branch.h"

#include <QStringList>

#include "desktop/obj/stash.h"

namespace Obj {

namespace {

const char* const kBranchKey = "Branch";

// Null when the list yields no form or one that is not a Branch, as qobject_cast gives null for
// both. The local f holds the form until the returned Ptr has taken it.
Ptr<Branch> BranchOf(const FormList* list, const QString& name) {
  const Ptr<Form> f = list->formForID(name);
  return Ptr<Branch>(qobject_cast<Branch*>(f.get()));
}

}  // namespace

Branch::Branch(Stash* stash, const QString& name) : Form(BRANCH, stash) { setName(name); }

QString Branch::view() const { return value(QStringLiteral("View")).toStringList().join(QLatin1Char('\n')); }

bool Branch::isLocked() const {
  // Looks for "unlocked" because "locked" is part of both words. A branch without options
  // therefore counts as locked.
  return !value(QStringLiteral("Options")).toString().contains(QLatin1String("unlocked"));
}

BranchFormList::BranchFormList(Stash* stash)
    : FormList(BRANCH, new FormListMgr(nullptr, QLatin1String(kBranchKey)), stash) {}

Op::Operation* BranchFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_BRANCHES);
  manager()->addLimit(op);
  return op;
}

Ptr<Form> BranchFormList::buildForm(const QString& name) const { return Ptr<Form>(new Branch(stash(), name)); }

Ptr<Branch> BranchFormList::branchForID(const QString& name) const { return BranchOf(this, name); }

BranchFilterFormList::BranchFilterFormList(Stash* stash)
    : FormListSelfDirtying(BRANCH, new FormListMgr(nullptr, QLatin1String(kBranchKey)), stash) {}

Op::Operation* BranchFilterFormList::buildOperation() const {
  Op::Operation* op = Op::Operation::Create(Op::OP_BRANCHES);
  FormListMgr* m = manager();
  m->addLimit(op);
  m->addUserFilter(op);
  m->addNameFilter(op);
  return op;
}

Ptr<Branch> BranchFilterFormList::branchForID(const QString& name) const { return BranchOf(this, name); }

}  // namespace Obj
