#include "desktop/obj/checkedoutbymodel.h"

#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/user.h"

namespace Obj {

CheckedOutByModel::CheckedOutByModel(Stash* stash, QObject* parent) : BaseObjectModel(stash, parent) {
  appendColumn(tr("User"));
  appendColumn(tr("Locked"));
  appendColumn(tr("Action"));
  appendColumn(tr("Workspace"));
  appendColumn(tr("Pending Changelist"));
}

CheckedOutByModel::~CheckedOutByModel() = default;

void CheckedOutByModel::setFile(Ptr<File> file) {
  if (mFile) disconnect(mFile.get(), qOverload<>(&Object::updated), this, &CheckedOutByModel::handleFileUpdate);
  mFile = file;
  handleFileUpdate();
}

void CheckedOutByModel::handleFileUpdate() {
  if (mFile) disconnect(mFile.get(), qOverload<>(&Object::updated), this, &CheckedOutByModel::handleFileUpdate);
  requestPendingChangeList();
}

void CheckedOutByModel::requestPendingChangeList() {
  Stash* s = stash();
  const Ptr<FormList> list = s ? s->formListForType(PENDING_CHANGE) : Ptr<FormList>();
  mPendingChanges = Ptr<ChangeFormList>(qobject_cast<ChangeFormList*>(list.get()));
  if (mPendingChanges) mPendingChanges->invokeWhenValid(this, "updateCheckedOut", s, false);
}

void CheckedOutByModel::updateCheckedOut() {
  clear();
  if (!mFile) return;
  const QVector<File::OpenRecord> records = mFile->openRecordList();
  Stash* s = stash();
  if (!records.isEmpty()) {
    const Ptr<FormList> list = s ? s->formListForType(USER) : Ptr<FormList>();
    auto* users = qobject_cast<UserFormList*>(list.get());
    QVector<Ptr<User>> rows;
    for (const File::OpenRecord& r : records) {
      Ptr<User> user = users ? users->userForID(r.user) : Ptr<User>();
      // Rows match records by number; a record without a user ends them.
      if (!user) break;
      rows << user;
    }
    if (!rows.isEmpty()) {
      beginInsertRows(QModelIndex(), 0, rows.size() - 1);
      for (const Ptr<User>& user : qAsConst(rows)) {
        if (!user->isValid()) user->dirty(s);
        insertObjectMulti(Ptr<Object>(user.get()));
      }
      endInsertRows();
    }
  }
  connect(mFile.get(), qOverload<>(&Object::updated), this, &CheckedOutByModel::handleFileUpdate,
          Qt::UniqueConnection);
}

int CheckedOutByModel::columnCount(const QModelIndex& parent) const {
  return !parent.isValid() || parent.column() == 0 ? kColumns : 0;
}

QVariant CheckedOutByModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !mFile) return QVariant();
  const QVector<File::OpenRecord> records = mFile->openRecordList();
  if (index.row() < 0 || index.row() >= records.size()) return QVariant();
  const File::OpenRecord& record = records.at(index.row());
  if (index.column() == LockedColumn && role == Qt::DecorationRole) {
    if (record.locked || mFile->isLockedByAttribute()) return mLockIcon;
    return BaseObjectModel::data(index, role);
  }
  if (role != Qt::DisplayRole && role != SortValueRole) return BaseObjectModel::data(index, role);
  switch (index.column()) {
    case UserColumn: return record.user;
    case ActionColumn: return record.action;
    case WorkspaceColumn: return record.client;
    case ChangeColumn: {
      if (record.change == PendingChange::DefaultName()) return record.change;
      const Ptr<PendingChange> change =
          mPendingChanges ? mPendingChanges->pendingChangeForID(record.change) : Ptr<PendingChange>();
      const QString description = change ? change->shortDescription().simplified() : QString();
      if (description.isEmpty()) return record.change;
      return record.change + QStringLiteral(" - ") + description;
    }
    default: return QVariant();
  }
}

}  // namespace Obj
