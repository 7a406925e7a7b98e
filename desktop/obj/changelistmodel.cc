#include "desktop/obj/changelistmodel.h"

#include <QColor>
#include <algorithm>

#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/stash.h"
#include "desktop/op/map.h"

namespace Obj {

bool CompareAsInts(const QString& a, const QString& b) { return a.toInt(nullptr, 10) < b.toInt(nullptr, 10); }

ChangeListModel::ChangeListModel(Stash* stash, QObject* owner) : SpecListModel(stash, CHANGE, owner) {}

void ChangeListModel::setPathFilter(const Op::QXPath& path) {
  pathFilterDepotPaths.clear();
  const QString text = path.unescapedPath();
  if (Core::Path::IsDepotPath(text))
    pathFilterDepotPaths << text;
  else if (!text.isEmpty())
    pathFilterDepotPaths = Op::Map::MapFileLocalToDepot(text, context());
  SpecListModel::setPathFilter(path);
}

bool ChangeListModel::isInFilter(const QString& depotPath) const {
  if (pathFilterDepotPaths.isEmpty()) return true;
  for (const QString& entry : pathFilterDepotPaths)
    if (Core::Wildcard::PathMatch(depotPath, entry, Qt::CaseSensitive)) return true;
  return false;
}

void ChangeListModel::computeJobs() {
  if (!formList || formList->count() == 0) return;
  if (!jobFixes) {
    jobFixes = new ChangeJobFixes(stash(), this);
    connect(jobFixes, &ChangeJobFixes::jobsFetched, this, &ChangeListModel::fixesDone);
  }
  // A request during a fetch is kept by the fixes object and runs when the
  // fetch ends, so rows that arrived meanwhile get their jobs too.
  QStringList changes = formList->identifiers();
  if (changes.isEmpty()) return;
  Op::QXPath path = formList->filter()->path();
  Op::FileSpecLimit limit;
  if (changes.size() == 1) {
    limit.addRange(Op::ChangeLimit, changes.first(), Op::OperatorNone);
  } else {
    const auto range = std::minmax_element(changes.cbegin(), changes.cend(), &CompareAsInts);
    limit.addRange(Op::ChangeLimit, *range.first, Op::OperatorGreaterThanEqual);
    limit.addRange(Op::ChangeLimit, *range.second, Op::OperatorLessThanEqual);
  }
  path.setSpecLimit(limit);
  jobFixes->computeJobs(path, false);
}

void ChangeListModel::fixesDone(const ChangeJobFixes& fixes) {
  const int column = jobIndex();
  if (column < 0) return;
  const int n = rowCount();
  for (int r = 0; r < n; ++r) {
    const QModelIndex at = index(r, column);
    auto* change = qobject_cast<Changelist*>(object(r).get());
    if (change && !fixes.jobs(change->name()).isEmpty()) emit dataChanged(at, at);
  }
}

QVariant ChangeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const int jobs = jobIndex();
  if (jobs >= 0 && index.column() == jobs && (role == Qt::DisplayRole || role == SortValueRole)) {
    const Ptr<Object> o = object(index, nullptr);
    if (!jobFixes || !o || o->objectType() != CHANGE) return QVariant();
    const QStringList list = jobFixes->jobs(o->name());
    return list.isEmpty() ? QVariant() : QVariant(list.join(QStringLiteral(", ")));
  }
  if (role == Qt::ForegroundRole && index.column() != jobs && !pathFilterDepotPaths.isEmpty()) {
    const Ptr<Object> o = object(index, nullptr);
    auto* revision = o && o->objectType() == FILE_REVISION ? qobject_cast<FileRevision*>(o.get()) : nullptr;
    if (revision && !isInFilter(revision->depotPath())) return QColor(Qt::gray);
  }
  return SpecListModel::data(index, role);
}

}  // namespace Obj
