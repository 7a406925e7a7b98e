// The item delegate of the object views: one row size per object type,
// measured on the first row of that type in each column and kept until
// cleared; a paint request the model sees before a row is painted; tool
// tips with numbers and dates in the view's locale. Owned by its view
// (the QObject parent). GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_DEFAULTITEMDELEGATE_H
#define QX_DESKTOP_GUI_VIEWS_DEFAULTITEMDELEGATE_H

#include <QHash>
#include <QItemDelegate>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QVariant>

namespace Gui {

class DefaultItemDelegate : public QItemDelegate {
  Q_OBJECT
 public:
  explicit DefaultItemDelegate(QObject* parent = nullptr);

  // Does not empty the cache.
  void setUsesSizeHintCache(bool on) { usesSizeHintCache = on; }
  void clearData();

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The tool tip's text as the locale writes the value.
  static QString ToolTipText(const QVariant& value, const QLocale& locale);

 public slots:
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  bool usesSizeHintCache = true;
  mutable QHash<int, QSize> sizeHintCache;
  mutable QHash<int, bool> measuredColumns;
};

}  // namespace Gui

#endif
