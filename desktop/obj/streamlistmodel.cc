/*
 * Answers the display, decoration, tooltip and sort roles for rows that hold a stream, and leaves
 * other roles, rows and columns to SpecListModel.
 */
#include "desktop/obj/streamlistmodel.h"

#include <QCoreApplication>
#include <QIcon>

#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"

namespace Obj {

StreamListModel::StreamListModel(Stash* stash, QObject* owner) : SpecListModel(stash, STREAM, owner) {}

QVariant StreamListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole && role != SortValueRole)
    return SpecListModel::data(index, role);
  // An invalid index gives a null object and so a null stream, which sends the request to the base
  // below.
  const Ptr<Object> o = index.isValid() ? object(index, nullptr) : Ptr<Object>();
  auto* stream = o && o->objectType() == STREAM ? qobject_cast<Stream*>(o.get()) : nullptr;
  if (!stream) return SpecListModel::data(index, role);
  const int column = index.column();
  if (column == streamNameIndex()) {
    if (role == Qt::DecorationRole) return QIcon(QStringLiteral(":/stream.png"));
    // Display, tooltip and sort share the nickname, so rows sort by what they show.
    return stream->nickname();
  }
  if (column == streamParentIndex()) return stream->parentNickname();
  if (column == streamOptionIndex())
    return stream->canAllSubmit() ? QCoreApplication::translate("Obj::StreamListModel", "All")
                                  : QCoreApplication::translate("Obj::StreamListModel", "Owner");
  if (findPropertyName(column) == QLatin1String("Type")) return StreamTypeTR(stream->streamType());
  // The empty icon is an answer in itself: the base is not asked to decorate column 1.
  if (column == 1 && role == Qt::DecorationRole) return QIcon();
  return SpecListModel::data(index, role);
}

}  // namespace Obj
