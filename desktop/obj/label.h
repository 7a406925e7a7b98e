// Labels: one label spec, the list of all labels of a server ("labels"
// with the row limit) and the filtered list by owner, name pattern and
// depot paths, whose forms are the main list's. GUI thread only.

#ifndef QX_DESKTOP_OBJ_LABEL_H
#define QX_DESKTOP_OBJ_LABEL_H

#include <QString>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

class Label : public Form {
  Q_OBJECT
 public:
  Label(Stash* stash, const QString& name);

  // The date of last access.
  virtual QString access() const;
  // Locked unless "Options" says "unlocked"; the test minds case.
  bool isLocked() const;
  bool isUnloaded() const;
};

class LabelFormList : public FormList {
  Q_OBJECT
 public:
  explicit LabelFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  Ptr<Label> labelForID(const QString& name) const;
};

class LabelFilterFormList : public FormListSelfDirtying {
  Q_OBJECT
 public:
  explicit LabelFilterFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Label> labelForID(QString name) const;
};

}  // namespace Obj

#endif
