/*
 * Builds the rows for the integration records of one file revision and answers for their range and
 * method columns. showRevisions() either builds the tree at once or asks the revision for its
 * details and is run again by fetchedRevDetails() when they arrive. The items hold the revisions,
 * while the texts of the other two columns sit in string lists per group, looked up by row number.
 * Rows and lists must therefore grow and be cleared together.
 */
#include "desktop/obj/integrationsmodel.h"

#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"

namespace Obj {

IntegrationsModel::IntegrationsModel(Stash* stash, QObject* parent) : TreeObjectModel(stash, parent) {
  // The order is fixed by data(): column 1 shows the range and column 2 shows how content moved.
  appendColumn(Object::ObjectTypeString(FILE));
  appendColumn(Object::ObjectTypeString(FILE_REVISION));
  appendColumn(Object::DisplayName(FILE_REVISION, QStringLiteral("action")));
}

IntegrationsModel::~IntegrationsModel() = default;

bool IntegrationsModel::hasFetchedRevDetails() const {
  // A revision read from a change or an fstat row carries no integration
  // records, so only records in hand or a refresh this model saw count.
  return mRevision && (mFetched == mRevision || !mRevision->branchRecords().isEmpty());
}

// Disconnecting makes this a one-time answer, so later updates of the revision do not rebuild the
// tree. mFetched is set before showRevisions() runs; otherwise a revision with no records would
// look unfetched and be requested again.
void IntegrationsModel::fetchedRevDetails() {
  if (mRevision) {
    disconnect(mRevision.get(), qOverload<>(&Object::updated), this, &IntegrationsModel::fetchedRevDetails);
    mFetched = mRevision;
  }
  showRevisions();
}

// The group pointers and the lists describe the rows being dropped, so they are reset along with
// them.
void IntegrationsModel::clear() {
  TreeObjectModel::clear();
  mSourceGroup = mTargetGroup = nullptr;
  mSourceRanges.clear();
  mTargetRanges.clear();
  mSourceHow.clear();
  mTargetHow.clear();
}

ObjectTreeItem* IntegrationsModel::createSourceParent() {
  Ptr<Text> text(new Text(stash()));
  text->setText(mSourcesText);
  mSourceGroup = createItem(Ptr<Object>(text.get()), rootItem(), ReuseExisting);
  return mSourceGroup;
}

ObjectTreeItem* IntegrationsModel::createTargetParent() {
  Ptr<Text> text(new Text(stash()));
  text->setText(mTargetsText);
  mTargetGroup = createItem(Ptr<Object>(text.get()), rootItem(), ReuseExisting);
  return mTargetGroup;
}

void IntegrationsModel::showRevisions() {
  if (!mRevision) return;
  Stash* s = stash();
  if (!hasFetchedRevDetails()) {
    // Connected before the request, so an update that finishes at once is not missed. The unique
    // connection keeps repeated calls during the wait from building the tree several times.
    connect(mRevision.get(), qOverload<>(&Object::updated), this, &IntegrationsModel::fetchedRevDetails,
            Qt::UniqueConnection);
    // An age of 0 with force asks again even if the revision was updated a moment ago, since that
    // update may have come without records.
    mRevision->validate(s, 0, true);
    return;
  }
  clear();
  const QList<Ptr<BranchRecord>> records = mRevision->branchRecords();
  if (records.isEmpty()) {
    addEmptyMessageItem();
    emit dataReady(0);
    return;
  }
  int groups = 0;
  // Rows appear in a reset: the tree is built whole, without per-row
  // notifications, and a layout change may not add rows.
  beginResetModel();
  for (const Ptr<BranchRecord>& record : records) {
    // The stored start lies just before the first revision of the range: a record with 2 and 5
    // gives "#3-#5", one with 4 and 5 gives "#5".
    const long start = static_cast<long>(record->startRevision) + 1;
    const long end = static_cast<long>(record->endRevision);
    if (end <= 0 || start <= 0) continue;
    const int direction = record->direction();
    if (direction != 0 && direction != 1) continue;
    // A reference to the member itself, so the pointer stored by createSourceParent() or
    // createTargetParent() is visible in the test that follows.
    ObjectTreeItem*& group = direction == 0 ? mSourceGroup : mTargetGroup;
    if (!group) {
      if (direction == 0)
        createSourceParent();
      else
        createTargetParent();
      if (!group) continue;
      ++groups;
    }
    const QString range = start == end ? QStringLiteral("#%1").arg(start) : QStringLiteral("#%1-#%2").arg(start).arg(end);
    const Ptr<FileRevision> rev = s ? s->createFileRevision(record->file, QString::number(end)) : Ptr<FileRevision>();
    if (!rev) continue;
    // A node of its own per record keeps rows and the lists in step, also
    // when two records name one revision.
    if (!createItem(Ptr<Object>(rev.get()), group, AlwaysCreate)) continue;
    (direction == 0 ? mSourceRanges : mTargetRanges) << range;
    (direction == 0 ? mSourceHow : mTargetHow) << record->how;
    if (!rev->isValid()) rev->dirty(s);
  }
  endResetModel();
  emit dataReady(groups);
}

bool IntegrationsModel::emptyModel() const { return mRevision && mRevision->branchRecords().isEmpty(); }

const QStringList* IntegrationsModel::rangesOf(const ObjectTreeItem* group) const {
  // After clear() both group members are null, so a null argument would otherwise match the source
  // group.
  if (!group) return nullptr;
  if (group == mSourceGroup) return &mSourceRanges;
  if (group == mTargetGroup) return &mTargetRanges;
  return nullptr;
}

QPair<int, int> IntegrationsModel::revRange(const QModelIndex& index) const {
  if (!index.isValid() || !index.internalPointer()) return qMakePair(0, 0);
  const ObjectTreeItem* node = itemForIndex(index);
  // Group rows and the empty message are not children of a group, so they find no list here and
  // give (0, 0).
  const QStringList* ranges = node ? rangesOf(node->parent()) : nullptr;
  if (!ranges || index.row() >= ranges->size()) return qMakePair(0, 0);
  // "#3-#7" splits into 3 and 7; "#5" has one part, which is both first and last, giving (5, 5).
  QStringList parts = ranges->at(index.row()).split(QLatin1Char('-'));
  for (QString& p : parts) p.remove(QLatin1Char('#'));
  return qMakePair(parts.first().toInt(), parts.last().toInt());
}

QVariant IntegrationsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  // The base class serves the first column and the other roles, such as icons, from the item's
  // object.
  if (index.column() == 0 || role != Qt::DisplayRole) return TreeObjectModel::data(index, role);
  const ObjectTreeItem* node = index.internalPointer() ? itemForIndex(index) : nullptr;
  if (!index.parent().isValid() || !node) return TreeObjectModel::data(index, role);
  const bool source = node->parent() == mSourceGroup;
  const int r = index.row();
  const QStringList& list = index.column() == 1 ? (source ? mSourceRanges : mTargetRanges)
                                                : (source ? mSourceHow : mTargetHow);
  if (index.column() > 2 || r >= list.size()) return QVariant();
  return list.at(r);
}

}  // namespace Obj
