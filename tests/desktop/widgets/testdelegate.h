// The delegate the query editor tests drive rows with: comparison rows on
// the properties p1, p2 and p3 with the keys "=" and "contains" and a
// QString value; compound rows of "and" or "or". Knobs change the value
// editor (a line edit, a multi-value list of line edits, a combo box), put
// an empty list before it, and change the keys it allows. Every value
// editor it hands out is counted, so a test can see that none is left
// behind.

#ifndef QX_TESTS_DESKTOP_WIDGETS_TESTDELEGATE_H
#define QX_TESTS_DESKTOP_WIDGETS_TESTDELEGATE_H

#include <QComboBox>
#include <QPointer>

#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/queryeditordelegate.h"

class TestDelegate : public QueryEditorDelegate {
 public:
  enum ValueKind { LineValue, ListValue, ComboValue };

  QStringList allowedSentenceKeys(const QueryEditor*, Query::Type rowType, const QStringList& path) const override {
    if (rowType == Query::TypeCompound) return path.isEmpty() ? QStringList{AndSentenceKey(), OrSentenceKey()} : QStringList();
    switch (path.size()) {
      case 0: return properties;
      case 1: return comparisons;
      case 2: return {gap ? QStringLiteral("gap") : QStringLiteral("QString")};
      case 3: return gap ? QStringList{QStringLiteral("QString")} : QStringList();
      default: return {};
    }
  }

  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override {
    if (rowType == Query::TypeCompound || path.size() == 2)
      return StandardDisplayableValue(path.last(), QMetaType::QString);
    if (path.size() == 1) return QStringLiteral("Property %1").arg(path.last());
    if (path.last() == QLatin1String("gap")) return QVariantList();
    QWidget* widget;
    if (kind == ComboValue) {
      QComboBox* combo = new QComboBox;
      combo->setEditable(true);
      combo->setMaxCount(comboMaxCount);
      combo->addItems(comboItems);
      widget = combo;
    } else {
      widget = QueryEditorDelegate::displayableValue(editor, rowType, path).value<QWidget*>();
    }
    widget->setMinimumWidth(editorMinimumWidth);
    widget->setObjectName(editorName);
    editors.append(widget);
    if (kind == ListValue) return QVariantList{QVariant::fromValue(widget)};
    return QVariant::fromValue(widget);
  }

  Query queryForSentenceKeysAndDisplayValues(const QueryEditor*, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override {
    if (rowType == Query::TypeCompound) {
      if (path.isEmpty() || nullCompound) return Query();
      return Query::CompoundQuery(Query::CompoundType(CompoundTypeForSentenceKey(path.first())), {});
    }
    if (path.size() < 3 || values.isEmpty()) return Query();
    const QVariant last = values.last();
    QVariant value;
    if (last.type() == QVariant::List) {
      QVariantList list;
      for (const QVariant& editor : last.toList()) list.append(WidgetUtil::UserProperty(editor.value<QWidget*>()));
      value = list;
    } else {
      value = WidgetUtil::UserProperty(last.value<QWidget*>());
    }
    return Query::ComparisonQuery(path[0], Query::ComparisonType(ComparisonForKey(path[1])), value);
  }

  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query, QStringList& path,
                                                      QList<QVariant>& values) const override {
    if (query.type() == Query::TypeCompound) {
      path = QStringList{SentenceKeyForCompoundType(query.compoundType())};
      return;
    }
    path = QStringList{query.propertyName(), SentenceKeyForComparison(query.comparison())};
    values = {QVariant(), QVariant()};
    if (gap) {
      path.append(QStringLiteral("gap"));
      values.append(QVariant());
    }
    path.append(QStringLiteral("QString"));
    const QVariant shown = displayableValue(editor, Query::TypeComparison, path);
    const QVariant value = query.rightExpression().value();
    if (shown.type() == QVariant::List) {
      WidgetUtil::SetUserProperty(shown.toList().first().value<QWidget*>(), value.toList().value(0));
    } else {
      WidgetUtil::SetUserProperty(shown.value<QWidget*>(), value);
    }
    values.append(shown);
  }

  ValueKind kind = LineValue;
  // An empty list of editors stands before the value.
  bool gap = false;
  // Compound rows make no query.
  bool nullCompound = false;
  QStringList properties{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
  QStringList comparisons{QStringLiteral("="), QStringLiteral("contains")};
  QStringList comboItems;
  int comboMaxCount = 10;
  int editorMinimumWidth = 0;
  QString editorName;

  // Every editor handed out; null once deleted.
  mutable QList<QPointer<QWidget>> editors;
};

#endif
