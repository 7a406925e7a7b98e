// Who has one file open: a flat row per open record of the file, whose
// object is the record's user, with the user, lock, action, workspace and
// pending change (with its description) as columns. Rebuilt on each update
// of the file once the store's pending-change list is valid. Rows are read
// against the file's current records; a row past them answers nothing.
// GUI thread only.

#ifndef QX_DESKTOP_OBJ_CHECKEDOUTBYMODEL_H
#define QX_DESKTOP_OBJ_CHECKEDOUTBYMODEL_H

#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/change.h"
#include "desktop/obj/filespec.h"

namespace Obj {

class CheckedOutByModel : public BaseObjectModel {
  Q_OBJECT
 public:
  enum Column { UserColumn = 0, LockedColumn = 1, ActionColumn = 2, WorkspaceColumn = 3, ChangeColumn = 4 };
  static const int kColumns = 5;

  CheckedOutByModel(Stash* stash, QObject* parent = nullptr);
  ~CheckedOutByModel() override;

  // Requires: a file.
  void setFile(Ptr<File> file);
  Ptr<File> file() const { return mFile; }
  void setLockIcon(const QVariant& icon) { mLockIcon = icon; }
  void requestPendingChangeList();

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private slots:
  void updateCheckedOut();
  void handleFileUpdate();

 private:
  Ptr<File> mFile;
  Ptr<ChangeFormList> mPendingChanges;
  QVariant mLockIcon;
};

}  // namespace Obj

#endif
