#include "desktop/windows/file/findfilequeryeditordelegate.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QWidget>

#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/uiclearabledateedit.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("FindFileQueryEditorDelegate", text); }

const QString kName = QStringLiteral("Name");
const QString kDate = QStringLiteral("Date");
const QString kChange = QStringLiteral("Change");
const QString kStatus = QStringLiteral("Status");
const QString kRange = QStringLiteral("<=>");
const QString kIsEmpty = QStringLiteral("isEmpty");
const QString kCheckedOut = QStringLiteral("checkedOut");
const QString kCheckedOutBy = QStringLiteral("checkedOutBy");

bool IsEmptyKeyOrNegation(const QString& key) {
  return key == kIsEmpty || key == QueryEditorDelegate::NotSentenceKeyPrefix() + kIsEmpty;
}

}  // namespace

FindFileQueryEditorDelegate::FindFileQueryEditorDelegate(Shell::Workspace* workspace)
    : CommonQueryEditorDelegate(workspace) {
  setAllowsOneUniquePropertyNamePerLevel(true);
  setAllowsAnyField(false);
}

QStringList FindFileQueryEditorDelegate::allowedSentenceKeys(const QueryEditor*, Query::Type rowType,
                                                             const QStringList& path) const {
  const bool comparison = rowType == Query::TypeComparison;
  switch (path.size()) {
    case 0:
      if (rowType == Query::TypeCompound) return {OrSentenceKey()};
      if (comparison) return {kName};
      return {};
    case 1:
      if (rowType == Query::TypeCompound) return {QStringLiteral("matches")};
      if (!comparison) return {};
      if (path[0] == kName)
        return {QStringLiteral("contains"), QStringLiteral("="), QStringLiteral("beginsWith"),
                QStringLiteral("endsWith")};
      if (path[0] == kDate || path[0] == kChange)
        return {QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                QStringLiteral(">="), kRange};
      return {};
    case 2:
      if (IsEmptyKeyOrNegation(path[1]) || !comparison) return {};
      if (path[1] == kRange) return {QStringLiteral("BetweenDatesEdit")};
      if (path[0] == kDate) return {QStringLiteral("QDate")};
      if (path[0] == kStatus && path[1] != kCheckedOutBy) return {};
      return {QStringLiteral("QString")};
    default:
      return {};
  }
}

QVariant FindFileQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                       const QStringList& path) const {
  const bool comparison = rowType == Query::TypeComparison;
  const int n = path.size();
  if (n == 0) return QVariant();
  if (n == 1) {
    if (rowType == Query::TypeCompound) return StandardDisplayableValue(path[0], QMetaType::QString);
    if (comparison) return path[0] == kDate ? Tr("Submitted") : path[0];
  }
  if (n == 2) {
    if (rowType == Query::TypeCompound) return QObject::tr("of the following conditions:");
    if (comparison) {
      if (path[1] == kRange) return QObject::tr("is between");
      if (path[0] == kDate) return StandardDisplayableValue(path[1], QMetaType::QDate);
      if (path[1].startsWith(NotSentenceKeyPrefix()) && path[1].contains(kIsEmpty))
        return QObject::tr("is not empty");
      if (path[1] == kIsEmpty) return QObject::tr("is empty");
      return StandardDisplayableValue(path[1], QMetaType::QString);
    }
  }
  if (n == 3 && comparison) {
    if (path[0] == kStatus && path[1] == kCheckedOutBy)
      return QVariant::fromValue(createEditorForObjectType(Obj::USER, nullptr, editor));
    if (path[2] == QLatin1String("QDate")) return QVariant::fromValue<QWidget*>(new UIClearableDateEdit(nullptr));
  }
  return QueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query FindFileQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor* editor,
                                                                        Query::Type rowType,
                                                                        const QStringList& path,
                                                                        const QList<QVariant>& values) const {
  if (path.isEmpty()) {
    qWarning("%s:%d - sentenceKeyPath is empty. Returning NULL Query.", __FILE__, __LINE__);
    return Query();
  }
  if (path[0] != kStatus)
    return CommonQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);

  Query q;
  q.setType(rowType);
  if (rowType == Query::TypeCompound) {
    q.setCompoundType(Query::CompoundType(CompoundTypeForSentenceKey(path[0])));
    return q;
  }
  if (rowType != Query::TypeComparison) return q;
  const QByteArray joined = path.join(QLatin1Char('.')).toUtf8();
  q.setPropertyName(kStatus);
  if (path.size() < 2) {
    qWarning("%s:%d - received short sentence: %s", __FILE__, __LINE__, joined.constData());
    return q;
  }
  QString key = path[1];
  if (key.startsWith(NotSentenceKeyPrefix())) {
    q.setNegatesResult(true);
    key.remove(0, NotSentenceKeyPrefix().size());
  }
  if (key == kCheckedOut) {
    q.setComparison(Query::ComparisonTypeEqualTo);
    q.setRightExpression(
        QueryExpression(QueryExpression::TypeConstantValue, QStringLiteral("CheckedOut"), true));
    return q;
  }
  if (key == kIsEmpty) {
    q.setComparison(Query::ComparisonTypeEqualTo);
    q.setRightExpression(QueryExpression(QueryExpression::TypeConstantValue, QString(QLatin1String("")), false));
    return q;
  }
  if (key == kCheckedOutBy) {
    q.setComparison(Query::ComparisonTypeEqualTo);
  } else {
    const int c = ComparisonForKey(key);
    if (c == -1) return q;
    q.setComparison(Query::ComparisonType(c));
  }
  if (path.size() < 3) {
    qWarning("%s:%d - received short sentence: %s", __FILE__, __LINE__, joined.constData());
    return q;
  }
  if (values.size() >= 3) {
    q.setRightExpression(ExpressionForDisplayableValue(values[2]));
    return q;
  }
  qWarning("%s:%d - received short list of displayableValues: (count = %d)", __FILE__, __LINE__,
           int(values.size()));
  return q;
}

QStringList FindFileQueryEditorDelegate::getSummaryTextForQuery(const Query& query, QSet<int>* propertyWords,
                                                                QSet<int>* valueWords,
                                                                const QHash<QString, QVariant>& variables) const {
  if (query.propertyName() == QLatin1String("PATH")) {
    const QVariant v = query.rightExpression().value();
    return v.canConvert<QString>() ? QStringList{v.toString()} : QStringList();
  }
  QStringList words = CommonQueryEditorDelegate::getSummaryTextForQuery(query, propertyWords, valueWords, variables);
  if (words.size() >= 3) {
    if (words[0] == kDate) {
      words[0] = Tr("Submitted");
    } else if (words[0] == kChange) {
      words[0] = Tr("Changelist");
      const Query::ComparisonType c = query.comparison();
      if (c != Query::ComparisonTypeEqualTo && c != Query::ComparisonTypeBetween)
        words[1] = SentenceKeyForComparison(c).toHtmlEscaped();
    }
  }
  return words;
}

QString FindFileQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                   const QHash<QString, QVariant>& variables) const {
  QVariant v = value;
  if (v.userType() == qMetaTypeId<QWidget*>()) v = WidgetUtil::UserProperty(v.value<QWidget*>());
  if (v.userType() == QMetaType::QDateTime) v = v.toDateTime().date();
  QString word;
  if (v.userType() == QMetaType::QDate)
    word = v.toDate().toString(QStringLiteral("yyyy/M/d"));
  else if (v.canConvert<QString>())
    word = v.toString();
  else
    word = CommonQueryEditorDelegate::summaryWordForDisplayableValue(value, query, variables);
  // Only the leading "is " of a phrase such as "is empty" goes: a value that
  // holds the two letters elsewhere is the user's own text.
  const QString is = QObject::tr("is ");
  if (word.startsWith(is))
    word.remove(0, is.size());
  else if (word.contains(QLatin1Char(',')))
    word.replace(QLatin1Char(','), QObject::tr(" and "));
  return word;
}
