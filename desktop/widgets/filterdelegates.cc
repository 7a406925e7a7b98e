#include "desktop/widgets/filterdelegates.h"

#include <QLineEdit>

#include "desktop/core/util/queryexpression.h"
#include "desktop/widgets/queryeditor.h"

namespace {

// The value editor keeps the expression it was loaded with under this
// property, and the text it showed for it under the other.
const char* const kExpressionProperty = "qxQueryExpression";
const char* const kShownProperty = "qxShownText";

QString ExpressionText(const QueryExpression& e, const QHash<QString, QVariant>& variables) {
  switch (e.type()) {
    case QueryExpression::TypeVariableName: {
      const QString name = e.value().toString();
      if (variables.contains(name)) return variables.value(name).toString();
      return QStringLiteral("$(%1)").arg(name);
    }
    case QueryExpression::TypeAggregate: {
      QStringList parts;
      for (const QVariant& v : QueryExpression::ValuesFromAggregate(e)) parts.append(v.toString());
      return parts.join(QStringLiteral(", "));
    }
    case QueryExpression::TypeNull: return QString();
    default: return e.value().toString();
  }
}

}  // namespace

QStringList QXQueryEditorDelegate::getSummaryTextForQuery(const Query& query, QSet<int>* valueWords, QSet<int>*,
                                                          const QHash<QString, QVariant>& variables) const {
  if (query.type() != Query::TypeComparison) return {};
  const QString value = ExpressionText(query.rightExpression(), variables);
  QStringList words{query.propertyName()};
  if (query.negatesResult()) words.append(tr("is not"));
  else if (query.comparison() == Query::ComparisonTypeEqualTo) words.append(tr("is"));
  else words.append(StandardDisplayableValue(SentenceKeyForComparison(query.comparison()), QMetaType::QString).toString());
  words.append(value);
  if (valueWords) valueWords->insert(words.size() - 1);
  return words;
}

FormDescQueryEditorDelegate::FormDescQueryEditorDelegate(Obj::ObjectType type, Gui::Workspace* workspace)
    : formType(type), space(workspace) {}

QString FormDescQueryEditorDelegate::ValueSentenceKey() { return QStringLiteral("value"); }

QStringList FormDescQueryEditorDelegate::fieldNames() const {
  using namespace FilterField;
  switch (formType) {
    case Obj::CHANGE:
    case Obj::PENDING_CHANGE: return {User(), Client(), Files(), QStringLiteral("Description")};
    case Obj::CLIENT: return {Owner(), Client(), Host(), QStringLiteral("Stream")};
    case Obj::LABEL: return {Owner(), QStringLiteral("Label")};
    case Obj::BRANCH: return {Owner(), QStringLiteral("Branch")};
    case Obj::STREAM: return {Owner(), QStringLiteral("Stream"), QStringLiteral("Parent"), QStringLiteral("Type")};
    case Obj::JOB: return {JobView(), Files()};
    default: return {};
  }
}

QStringList FormDescQueryEditorDelegate::allowedSentenceKeys(const QueryEditor*, Query::Type rowType,
                                                            const QStringList& path) const {
  if (rowType == Query::TypeCompound)
    return path.isEmpty() ? QStringList{AndSentenceKey(), OrSentenceKey()} : QStringList();
  switch (path.size()) {
    case 0: return fieldNames();
    case 1: return ComparisonKeys();
    case 2: return {ValueSentenceKey()};
    default: return {};
  }
}

QVariant FormDescQueryEditorDelegate::displayableValue(const QueryEditor*, Query::Type rowType,
                                                       const QStringList& path) const {
  if (path.isEmpty()) return QVariant();
  if (rowType == Query::TypeCompound || path.size() == 2)
    return StandardDisplayableValue(path.last(), QMetaType::QString);
  if (path.size() == 1) return path.last();
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("filterValue"));
  return QVariant::fromValue(static_cast<QWidget*>(edit));
}

Query FormDescQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor*, Query::Type rowType,
                                                                      const QStringList& path,
                                                                      const QList<QVariant>& values) const {
  if (rowType == Query::TypeCompound) {
    if (path.isEmpty()) return Query();
    return Query::CompoundQuery(Query::CompoundType(CompoundTypeForSentenceKey(path.first())), {});
  }
  if (path.size() < 3 || values.size() < 3) return Query();
  const int comparison = ComparisonForKey(path[1]);
  if (comparison < 0) return Query();
  auto* edit = qobject_cast<QLineEdit*>(values.last().value<QWidget*>());
  if (!edit) return Query();
  Query q = Query::ComparisonQuery(path[0], Query::ComparisonType(comparison), QVariant(edit->text()));
  const QVariant kept = edit->property(kExpressionProperty);
  if (kept.isValid() && edit->text() == edit->property(kShownProperty).toString())
    q.setRightExpression(kept.value<QueryExpression>());
  return q;
}

void FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                                const Query& query,
                                                                                QStringList& path,
                                                                                QList<QVariant>& values) const {
  if (query.type() == Query::TypeCompound) {
    path = QStringList{SentenceKeyForCompoundType(query.compoundType())};
    values = {QVariant()};
    return;
  }
  path = QStringList{query.propertyName(), SentenceKeyForComparison(query.comparison()), ValueSentenceKey()};
  values = {query.propertyName(), StandardDisplayableValue(path[1], QMetaType::QString)};
  const QVariant shown = displayableValue(editor, Query::TypeComparison, path);
  auto* edit = qobject_cast<QLineEdit*>(shown.value<QWidget*>());
  const QString text = ExpressionText(query.rightExpression(), {});
  edit->setText(text);
  edit->setProperty(kShownProperty, text);
  edit->setProperty(kExpressionProperty, QVariant::fromValue(query.rightExpression()));
  values.append(shown);
}

QMetaType::Type FormDescQueryEditorDelegate::valueTypeForSentenceKeyPath(Query::Type rowType,
                                                                        const QStringList& path) const {
  if (rowType == Query::TypeComparison && path.size() == 3) return QMetaType::QString;
  return QMetaType::UnknownType;
}

QString FormDescQueryEditorDelegate::identifierName() const {
  switch (formType) {
    case Obj::CLIENT: return FilterField::Client();
    case Obj::LABEL: return QStringLiteral("Label");
    case Obj::BRANCH: return QStringLiteral("Branch");
    case Obj::STREAM: return QStringLiteral("Stream");
    default: return QString();
  }
}

bool FormDescQueryEditorDelegate::caseSensitiveSupport(Obj::Stash*) const { return !identifierName().isEmpty(); }

QStringList SimpleFilesListQueryEditorDelegate::fieldNames() const { return {FilterField::Files()}; }
