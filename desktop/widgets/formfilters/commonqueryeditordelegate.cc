/*
 * Turns a Query into the keys and values of an editor row and back again, and builds the one-line
 * summary on top of that. Keys and values run in step: index 0 is the property, 1 the comparison,
 * 2 the value, and displayableValue is asked again with each longer key list. Subclasses steer the
 * result through the virtual displayableValue, allowedSentenceKeys and propertyNameFilter. Editor
 * widgets travel as raw QWidget pointers inside QVariants, so whoever receives the values must
 * dispose of them; the summary code deletes its own.
 */
#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"

#include <QCoreApplication>
#include <QWidget>

#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditorrow.h"

namespace {

QString Tr(const char* text, const char* comment = nullptr) {
  return QCoreApplication::translate("QXQueryEditorDelegate", text, comment);
}

const QString& IsEmptyKey() {
  static const QString key = QStringLiteral("isEmpty");
  return key;
}

// Matches the exact metatype QWidget* and nothing else. A variant made from a subclass pointer
// fails this test, so editors have to be cast to QWidget* before they are wrapped.
bool HoldsWidget(const QVariant& v) { return v.userType() == qMetaTypeId<QWidget*>(); }

// Walks nested lists too, as list fields hold one editor per entry. The variants keep their
// pointers afterwards, so the values must not be read again.
void DeleteWidgets(const QVariant& v) {
  if (HoldsWidget(v)) {
    delete v.value<QWidget*>();
  } else if (v.userType() == QMetaType::QVariantList) {
    for (const QVariant& e : v.toList()) DeleteWidgets(e);
  }
}

// Variables whose value the summary shows in place of the name.
bool IsSessionVariable(const QString& word) {
  static const QStringList names{QStringLiteral("$QXUSER"), QStringLiteral("$QXCLIENT"), QStringLiteral("$QXHOST"),
                                 QStringLiteral("$QXPORT"), QStringLiteral("$QXCHARSET")};
  return names.contains(word);
}

}  // namespace

CommonQueryEditorDelegate::CommonQueryEditorDelegate(Shell::Workspace* workspace) : QXQueryEditorDelegate(workspace) {}

// Keeps the order of the given names. The once-per-level rule looks at the direct children of the
// root row only, skips compound rows among them, and does not apply when there is no editor or no
// root row.
QStringList CommonQueryEditorDelegate::filteredPropertyNames(const QueryEditor* editor, const QStringList& names) const {
  const QSet<QString> filter = propertyNameFilter();
  QStringList out;
  if (filter.isEmpty()) {
    out = names;
  } else {
    for (const QString& n : names)
      if (filter.contains(n)) out.append(n);
  }
  if (allowsOneUniquePropertyNamePerLevel() && editor && editor->rootRow()) {
    for (const QueryEditorRow* row : editor->rootRow()->childRows())
      if (row->type() != Query::TypeCompound) out.removeAll(row->query().propertyName());
  }
  return out;
}

// Negation is left to the callers, which add the prefix themselves. An equality with "" counts as
// the empty form if the expression disallows empty values; the same equality with allowEmpty set
// remains an ordinary comparison with an empty text.
bool CommonQueryEditorDelegate::IsEmptyForm(const Query& query) {
  const QVariant value = query.rightExpression().value();
  return query.comparison() == Query::ComparisonTypeEqualTo &&
         query.propertyName() != QLatin1String(kQueryExpressionPropertyNameAllProperties) &&
         (value.isNull() || value.toString().isEmpty()) && !query.rightExpression().allowEmpty();
}

// The type key is appended before displayableValue is called, because that call chooses the editor
// from all three keys. A variable is stored without its dollar sign and shown with it: the name
// QXUSER goes into the editor as "$QXUSER".
void CommonQueryEditorDelegate::appendValueKey(const QueryEditor* editor, const Query& query, QStringList& path,
                                               QList<QVariant>& values) const {
  const QueryExpression right = query.rightExpression();
  QVariant value = right.value();
  path.append(QString::fromLatin1(QMetaType::typeName(value.userType())));
  if (value.userType() == QMetaType::QString && right.type() == QueryExpression::TypeVariableName)
    value = QStringLiteral("$") + value.toString();
  const QVariant shown = displayableValue(editor, Query::TypeComparison, path);
  QWidget* widget = HoldsWidget(shown) ? shown.value<QWidget*>() : nullptr;
  if (!widget) {
    qWarning("%s:%d - FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery - did not receive "
             "a widget for displayableValue(%p, %d, %s)",
             __FILE__, __LINE__, static_cast<const void*>(editor), int(Query::TypeComparison),
             qPrintable(path.join(QLatin1Char('.'))));
    // The type key is already in the path, so a null value goes in to keep both lists the same
    // length.
    values.append(QVariant());
    return;
  }
  if (!WidgetUtil::SetUserProperty(widget, value))
    qWarning("%s:%d - FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery - user property is "
             "not available for editor of class %s. keyPath = '%s'",
             __FILE__, __LINE__, widget->metaObject()->className(), qPrintable(path.join(QLatin1Char('.'))));
  values.append(shown);
}

// Both output lists are replaced as a whole at the end; whatever they held on entry is ignored. A
// compound query yields a single key and no values. A comparison such as User equal to "ann"
// yields the keys User, the equality key and QString, with the editor as the third value.
void CommonQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                              const Query& query, QStringList& path,
                                                                              QList<QVariant>& values) const {
  QStringList keys;
  QList<QVariant> shown;
  if (query.type() == Query::TypeCompound) {
    keys.append(SentenceKeyForCompoundType(query.compoundType()));
  } else if (query.type() == Query::TypeComparison) {
    keys.append(query.propertyName());
    shown.append(displayableValue(editor, Query::TypeComparison, keys));
    const QString negation = query.negatesResult() ? NotSentenceKeyPrefix() : QString();
    const bool empty = IsEmptyForm(query);
    // "isEmpty" is used only where the delegate offers it for this property; otherwise the
    // comparison's own key stands. In both cases an empty form gets no third key.
    if (empty && allowedSentenceKeys(editor, Query::TypeComparison, keys).contains(IsEmptyKey()))
      keys.append(negation + IsEmptyKey());
    else
      keys.append(negation + SentenceKeyForComparison(query.comparison()));
    shown.append(displayableValue(editor, Query::TypeComparison, keys));
    if (!empty) appendValueKey(editor, query, keys, shown);
  }
  path = keys;
  values = shown;
}

// Reverses the translation above. A sentence that breaks off early still gives a query holding
// whatever was read up to that point, so callers can receive one without a comparison or a
// right-hand side.
Query CommonQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor*, Query::Type rowType,
                                                                      const QStringList& path,
                                                                      const QList<QVariant>& values) const {
  if (path.isEmpty()) return Query();
  Query query;
  query.setType(rowType);
  if (rowType == Query::TypeCompound) {
    query.setCompoundType(Query::CompoundType(CompoundTypeForSentenceKey(path.first())));
    return query;
  }
  if (rowType != Query::TypeComparison) return query;
  query.setPropertyName(path.first());
  if (path.size() < 2) {
    qWarning("%s:%d - received short sentence: %s", __FILE__, __LINE__, qPrintable(path.join(QLatin1Char('.'))));
    return query;
  }
  QString key = path[1];
  // The prefix comes off first, so one lookup serves both the plain and the negated form of
  // "isEmpty" and of the comparisons.
  if (key.startsWith(NotSentenceKeyPrefix())) {
    query.setNegatesResult(true);
    key.remove(0, NotSentenceKeyPrefix().size());
  }
  if (key == IsEmptyKey()) {
    query.setComparison(Query::ComparisonTypeEqualTo);
    // The false here, against the true that ExpressionForDisplayableValue passes, keeps "is empty"
    // distinct from an equality whose text field happens to be blank.
    query.setRightExpression(QueryExpression(QueryExpression::TypeConstantValue, QString(QLatin1String("")), false));
    return query;
  }
  const int comparison = ComparisonForKey(key);
  if (comparison < 0) return query;
  query.setComparison(Query::ComparisonType(comparison));
  if (path.size() < 3) {
    qWarning("%s:%d - received short sentence: %s", __FILE__, __LINE__, qPrintable(path.join(QLatin1Char('.'))));
    return query;
  }
  if (values.size() < 3) {
    qWarning("%s:%d - received short list of displayableValues: (count = %d)", __FILE__, __LINE__,
             int(values.size()));
    return query;
  }
  // Index 2 is the value that belongs to the type key; the texts at 0 and 1 are for display and
  // are not read back.
  query.setRightExpression(ExpressionForDisplayableValue(values[2]));
  return query;
}

// Lists become aggregates, entry by entry. Any text beginning with a dollar sign is taken as a
// variable, whether typed or loaded: "$QXUSER" becomes the variable QXUSER, while "ann" stays a
// constant.
QueryExpression CommonQueryEditorDelegate::ExpressionForDisplayableValue(const QVariant& value) {
  if (value.userType() == QMetaType::QVariantList) {
    QueryExpressionList list;
    for (const QVariant& e : value.toList()) list.append(ExpressionForDisplayableValue(e));
    return QueryExpression(QueryExpression::TypeAggregate, QVariant::fromValue(list), true);
  }
  const QVariant v = HoldsWidget(value) ? WidgetUtil::UserProperty(value.value<QWidget*>()) : value;
  if (v.userType() == QMetaType::QString && v.toString().startsWith(QLatin1Char('$')))
    return QueryExpression(QueryExpression::TypeVariableName, v.toString().mid(1), true);
  return QueryExpression(QueryExpression::TypeConstantValue, v, true);
}

// The counterpart of ExpressionForDisplayableValue: an aggregate gives a list with one editor per
// entry, anything else a single editor. The variant does not own the widget, so the caller has to.
// A type without an editor gives a null variant, which also takes a place in a list.
QVariant CommonQueryEditorDelegate::EditorForExpression(const QueryExpression& expression) {
  if (expression.type() == QueryExpression::TypeAggregate) {
    QVariantList list;
    for (const QueryExpression& e : expression.value<QueryExpressionList>()) list.append(EditorForExpression(e));
    return list;
  }
  QVariant value = expression.value();
  QWidget* editor = CreateDefaultEditorForValueType(value.userType(), nullptr, nullptr);
  if (!editor) {
    qWarning("%s:%d - no editor for values of type %s.", __FILE__, __LINE__,
             value.typeName() ? value.typeName() : "(none)");
    return QVariant();
  }
  if (value.userType() == QMetaType::QString && expression.type() == QueryExpression::TypeVariableName)
    value = QStringLiteral("$") + value.toString();
  if (!WidgetUtil::SetUserProperty(editor, value))
    qWarning("%s:%d - user property is not available for editor of class %s.", __FILE__, __LINE__,
             editor->metaObject()->className());
  return QVariant::fromValue(editor);
}

// List entries are joined with commas and empty ones are left out, so "//a", "" and "//b" read
// "//a, //b". A value that cannot become text is shown as its type name in angle brackets.
QString CommonQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                 const QHash<QString, QVariant>& variables) const {
  if (value.userType() == QMetaType::QVariantList) {
    QStringList words;
    for (const QVariant& e : value.toList()) {
      const QString w = summaryWordForDisplayableValue(e, query, variables);
      if (!w.isEmpty()) words.append(w);
    }
    return words.join(QStringLiteral(", "));
  }
  const QVariant v = HoldsWidget(value) ? WidgetUtil::UserProperty(value.value<QWidget*>()) : value;
  QString word = v.canConvert<QString>() ? v.toString() : QStringLiteral("<%1>").arg(QLatin1String(v.typeName()));
  // If the substituted value has no text form, the variable's name stays as the word.
  if (IsSessionVariable(word)) {
    const QVariant resolved = query.queryBySubstitutingVariables(variables).rightExpression().value();
    if (resolved.canConvert<QString>()) word = resolved.toString();
  }
  return word;
}

QStringList CommonQueryEditorDelegate::getSummaryTextForQuery(const Query& query, QSet<int>* propertyWords,
                                                              QSet<int>* valueWords,
                                                              const QHash<QString, QVariant>& variables) const {
  QStringList path;
  QList<QVariant> values;
  // There is no editor behind a summary, hence the null. The call still creates real widgets just
  // to read their words, and they belong to this method until it deletes them.
  getSentenceKeyPathAndDisplayableValuesForQuery(nullptr, query, path, values);
  QStringList words;
  for (int i = 0; i < path.size(); ++i) {
    const bool shown = i < values.size() && !values[i].isNull();
    const QString word = shown ? summaryWordForDisplayableValue(values[i], query, variables) : path[i];
    if (i == 1 && path[1] == IsEmptyKey()) {
      // Split so that the words line up with the fixed indices set below: "is empty" fills
      // positions 1 and 2, which makes "empty" the value word.
      words.append(word.split(QLatin1Char(' '), Qt::KeepEmptyParts));
      continue;
    }
    // An unusable word discards the entire summary, not just itself. Leaving by break rather than
    // return matters, because the widgets are deleted after the loop.
    if (word.isEmpty() || word == QLatin1String("$QXPATH") || (path.size() == 2 && path[1] != IsEmptyKey())) {
      words.clear();
      break;
    }
    words.append(word);
    // The case note follows the last word, and only for the property that identifies the object.
    if (i == path.size() - 1 && path[0] == identifierName() && query.caseSensitivity() == Qt::CaseSensitive) {
      words.append(Tr("and"));
      const QString name = values.isEmpty() ? QString() : summaryWordForDisplayableValue(values[0], query, variables);
      words.append(Tr("Match case for %1 name", "%1 is object display name").arg(name));
    }
  }
  // Has to come after the loop, since summary words are read out of these widgets.
  for (const QVariant& v : values) DeleteWidgets(v);
  // The index sets are filled in even when the word list ended up empty.
  if (propertyWords) *propertyWords = QSet<int>{0};
  if (valueWords) *valueWords = QSet<int>{2};
  return words;
}
