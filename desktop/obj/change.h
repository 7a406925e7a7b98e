// A submitted change with its revisions, jobs and the deepest folder of its
// files; and the per-server change lists: submitted changes page by page,
// pending changes whole, with the store's "default" change always a member
// of the pending list. GUI thread only.

#ifndef QX_DESKTOP_OBJ_CHANGE_H
#define QX_DESKTOP_OBJ_CHANGE_H

#include <QHash>
#include <QString>

#include "desktop/obj/changelist.h"

namespace Obj {

class Directory;
class FileRevision;
class PendingChange;

class Change : public Changelist {
  Q_OBJECT
 public:
  Change(Stash* stash, const QString& number);

  // Revisions and jobs; empty, with a refresh started, while any revision
  // is not known to the store.
  ObjectHash objectList(Stash* stash) override;
  QHash<QString, Ptr<FileRevision>> revisionList(Stash* stash);
  Ptr<Directory> commonDirectory();
};

class ChangeFormListMgr : public FormListMgr {
  Q_OBJECT
 public:
  using FormListMgr::FormListMgr;
  bool inListCache(const QString& name) const override;
};

class ChangeFormList : public FormList {
  Q_OBJECT
 public:
  // CHANGE for submitted changes, PENDING_CHANGE for pending ones.
  ChangeFormList(ObjectType type, Stash* stash);

  void setShelvedChangesOnly();
  bool shelvedChangesOnly() const { return shelvedOnly; }
  Ptr<Form> formForID(const QString& name) const override;
  Ptr<Change> changeForID(const QString& name) const;
  Ptr<PendingChange> pendingChangeForID(const QString& name) const;
  Ptr<Form> buildForm(const QString& name) const override;
  Op::Operation* buildOperation() const override;

 private:
  bool shelvedOnly = false;
};

}  // namespace Obj

#endif
