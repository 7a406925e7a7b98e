// The delegate the query editor tests drive rows with: comparison rows on
// the properties p1, p2 and p3 with the keys "=" and "contains" and a
// QString value; compound rows of "and" or "or". Every value editor it hands
// out is counted, so a test can see that none is left behind.

#ifndef QX_TESTS_DESKTOP_WIDGETS_TESTDELEGATE_H
#define QX_TESTS_DESKTOP_WIDGETS_TESTDELEGATE_H

#include <QPointer>

#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/queryeditordelegate.h"

class TestDelegate : public QueryEditorDelegate {
 public:
  QStringList allowedSentenceKeys(const QueryEditor*, Query::Type rowType, const QStringList& path) const override {
    if (rowType == Query::TypeCompound) return path.isEmpty() ? QStringList{AndSentenceKey(), OrSentenceKey()} : QStringList();
    switch (path.size()) {
      case 0: return {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
      case 1: return {QStringLiteral("="), QStringLiteral("contains")};
      case 2: return {QStringLiteral("QString")};
      default: return {};
    }
  }

  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override {
    if (rowType == Query::TypeCompound || path.size() == 2)
      return StandardDisplayableValue(path.last(), QMetaType::QString);
    if (path.size() == 1) return QStringLiteral("Property %1").arg(path.last().mid(1));
    const QVariant editorValue = QueryEditorDelegate::displayableValue(editor, rowType, path);
    editors.append(editorValue.value<QWidget*>());
    return editorValue;
  }

  Query queryForSentenceKeysAndDisplayValues(const QueryEditor*, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override {
    if (rowType == Query::TypeCompound) {
      if (path.isEmpty()) return Query();
      return Query::CompoundQuery(Query::CompoundType(CompoundTypeForSentenceKey(path.first())), {});
    }
    if (path.size() < 3) return Query();
    return Query::ComparisonQuery(path[0], Query::ComparisonType(ComparisonForKey(path[1])),
                                  WidgetUtil::UserProperty(values[2].value<QWidget*>()));
  }

  // Every editor handed out; null once deleted.
  mutable QList<QPointer<QWidget>> editors;
};

#endif
