// Branch mappings: one branch spec with its two-sided view, the list of all
// of a server ("branches" with the row limit) and the filtered list by
// owner and name pattern, whose forms are the main list's. GUI thread only.

#ifndef QX_DESKTOP_OBJ_BRANCH_H
#define QX_DESKTOP_OBJ_BRANCH_H

#include <QString>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

class Branch : public Form {
  Q_OBJECT
 public:
  Branch(Stash* stash, const QString& name);

  // The view lines joined by line feeds, none after the last.
  QString view() const;
  // Locked unless "Options" says "unlocked"; the test minds case.
  bool isLocked() const;
};

class BranchFormList : public FormList {
  Q_OBJECT
 public:
  explicit BranchFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  Ptr<Branch> branchForID(const QString& name) const;
};

class BranchFilterFormList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  explicit BranchFilterFormList(Stash* stash);

  // Branch lists take no paths.
  Op::Operation* buildOperation() const override;
  Ptr<Branch> branchForID(const QString& name) const;
};

}  // namespace Obj

#endif
