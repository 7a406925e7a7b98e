/*
 * Draws, measures and explains the cells of an object view on top of QItemDelegate. Row sizes go
 * through a cache filed by object type, which the const sizeHint fills as views ask; clearData
 * empties it together with the record of measured columns. Tool tips bypass the base whenever the
 * tip has a string form, so that the option's locale shapes the text.
 */
#include "desktop/gui/views/defaultitemdelegate.h"

#include <QAbstractItemView>
#include <QDate>
#include <QDateTime>
#include <QHelpEvent>
#include <QTime>
#include <QToolTip>
#include <QTreeView>

#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/obj/objecttreeitem.h"

namespace Gui {

DefaultItemDelegate::DefaultItemDelegate(QObject* parent) : QItemDelegate(parent) {}

// Both tables go together: sizes without the column record, or the reverse, would keep columns
// from being measured again.
void DefaultItemDelegate::clearData() {
  sizeHintCache.clear();
  measuredColumns.clear();
}

void DefaultItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Lets the model complete a placeholder row before it shows.
  index.data(Obj::FetchObjectRole);
  QItemDelegate::paint(painter, option, index);
}

// The first row of a type sets width and height; a column measured later can only raise the
// height. A cached 120 by 18 meeting a height of 22 becomes 120 by 22.
QSize DefaultItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  Obj::ObjectTreeItem* item = TreeItemOf(index);
  if (!item || !usesSizeHintCache) return QItemDelegate::sizeHint(option, index);
  const int key = item->objectType();
  auto cached = sizeHintCache.find(key);
  if (cached == sizeHintCache.end()) {
    const QSize measured = QItemDelegate::sizeHint(option, index);
    sizeHintCache.insert(key, measured);
    measuredColumns.insert(index.column(), true);
    return measured;
  }
  if (!measuredColumns.value(index.column())) {
    // The view's own class has hidden columns; any tree view answers alike.
    const auto* tree = qobject_cast<const QTreeView*>(parent());
    // A hidden column counts as height 0 and so never makes the rows taller.
    const int height =
        tree && tree->isColumnHidden(index.column()) ? 0 : QItemDelegate::sizeHint(option, index).height();
    if (height > cached->height()) cached->setHeight(height);
    measuredColumns.insert(index.column(), true);
  }
  return *cached;
}

QString DefaultItemDelegate::ToolTipText(const QVariant& value, const QLocale& locale) {
  switch (static_cast<int>(value.type())) {
    case QVariant::Int:
    case QVariant::LongLong: return locale.toString(value.toLongLong());
    case QVariant::UInt:
    case QVariant::ULongLong: return locale.toString(value.toULongLong());
    // Ten significant digits hide binary rounding: 0.30000000000000004 shows as 0.3.
    case QVariant::Double: return locale.toString(value.toDouble(), 'g', 10);
    case QVariant::Date: return locale.toString(value.toDate(), QLocale::ShortFormat);
    case QVariant::Time: return locale.toString(value.toTime(), QLocale::ShortFormat);
    case QVariant::DateTime: {
      const QDateTime t = value.toDateTime();
      return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
             locale.toString(t.time(), QLocale::ShortFormat);
    }
    default: return value.toString();
  }
}

bool DefaultItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (!event || !view) return false;
  if (event->type() == QEvent::ToolTip) {
    const QVariant tip = index.data(Qt::ToolTipRole);
    if (tip.canConvert<QString>()) {
      QToolTip::showText(event->globalPos(), ToolTipText(tip, option.locale), view);
      return true;
    }
  }
  return QItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace Gui
