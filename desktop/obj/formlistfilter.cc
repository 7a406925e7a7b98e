#include "desktop/obj/formlistfilter.h"

#include "desktop/core/util/debuglog.h"

namespace Obj {

namespace {

DebugLog::Category* const filterLog = DebugLog::GetCategory("Obj.FormListFilter");

// The change signal names its argument "QStringSet"; spies and queued
// connections look the type up by that name.
[[maybe_unused]] const int kMetaTypes[] = {qRegisterMetaType<QStringSet>("QStringSet"),
                                           qRegisterMetaType<QStringSet>("Obj::QStringSet")};

const QString& FilesKey() {
  static const QString key = QStringLiteral("Files");
  return key;
}

const QString& TypeKey() {
  static const QString key = QStringLiteral("Type");
  return key;
}

// The top-level comparisons by property name, the first of each name.
QHash<QString, Query> Comparisons(const Query& query) {
  QHash<QString, Query> out;
  for (const Query& q : query.subQueries())
    if (q.type() == Query::TypeComparison && !out.contains(q.propertyName())) out.insert(q.propertyName(), q);
  return out;
}

QueryExpression Variable(const char* name) {
  return QueryExpression(QueryExpression::TypeVariableName, QLatin1String(name), true);
}

}  // namespace

FormListFilter::FormListFilter(QObject* parent)
    : QObject(parent), mQuery(Query::CompoundQuery(Query::CompoundTypeAnd, {})) {}

QVariant FormListFilter::queryValue(const QString& key) const {
  const Query q = mQuery.subQueryForPropertyName(key);
  if (q.isNull() || q.comparison() != Query::ComparisonTypeEqualTo || q.negatesResult()) return QVariant();
  const QueryExpression right = q.rightExpression();
  if (right.type() != QueryExpression::TypeConstantValue) return QVariant();
  return right.value();
}

void FormListFilter::setQueryValue(const QString& key, const QVariant& value) {
  mQuery.setSubQueryForPropertyName(key, Query::ComparisonTypeEqualTo, value);
}

void FormListFilter::setValue(const QString& key, const QVariant& value) {
  if (queryValue(key) == value) return;
  setQueryValue(key, value);
  emit dataChanged(QStringSet{key});
}

QString FormListFilter::user() const {
  QVariant v = value(QStringLiteral("User"));
  if (v.isNull()) v = value(QStringLiteral("Owner"));
  return v.toString();
}

QStringList FormListFilter::types() const { return value(TypeKey()).toStringList(); }

void FormListFilter::setTypes(const QStringList& types) { setValue(TypeKey(), types); }

void FormListFilter::setPaths(const Op::QXPathList& paths) {
  QList<QVariant> values;
  for (const QString& p : paths.qxEscaped()) values << p;
  mQuery.setSubQueryForPropertyName(FilesKey(), Query::ComparisonTypeMatchesFileSyntax,
                                    QueryExpression::AggregateWithValues(values, QueryExpression::TypeConstantValue));
  emit dataChanged(QStringSet{FilesKey()});
}

void FormListFilter::setPath(const Op::QXPath& path) {
  Op::QXPathList list;
  list << path;
  setPaths(list);
}

Op::QXPathList FormListFilter::paths() const {
  const Query q = mQuery.subQueryForPropertyName(FilesKey());
  if (q.isNull() || q.isEmpty()) return Op::QXPathList();
  QStringList texts;
  for (const QVariant& v : QueryExpression::ValuesFromAggregate(q.rightExpression()))
    if (v.canConvert<QString>()) texts << v.toString();
  return Op::QXPathList::FromQXEscaped(texts);
}

Op::QXPath FormListFilter::path() const {
  const Op::QXPathList list = paths();
  return list.isEmpty() ? Op::QXPath() : list.first();
}

void FormListFilter::setQuery(const Query& query) {
  Query next = query;
  if (next.type() != Query::TypeCompound) next = Query::CompoundQuery(Query::CompoundTypeAnd, {query});
  if (next == mQuery) return;
  const QHash<QString, Query> before = Comparisons(mQuery);
  const QHash<QString, Query> after = Comparisons(next);
  QStringSet changed;
  for (auto it = before.begin(); it != before.end(); ++it)
    if (!after.contains(it.key()) || after.value(it.key()) != it.value()) changed.insert(it.key());
  for (auto it = after.begin(); it != after.end(); ++it)
    if (!before.contains(it.key())) changed.insert(it.key());
  mQuery = next;
  if (!changed.isEmpty()) emit dataChanged(changed);
  if (filterLog->passes(1)) {
    QStringList keys = changed.values();
    keys.sort();
    DebugLog::Write(1, "Obj.FormListFilter",
                    QStringLiteral("FormListFilter::setQuery - Updated keys: ") + keys.join(QLatin1Char('/')) +
                        QStringLiteral("  Now filtering by: ") + mQuery.description());
  }
}

Query FormListFilter::CurrentUserQuery() {
  return Query::ComparisonQuery(QStringLiteral("Owner"), Query::ComparisonTypeEqualTo, Variable("QXUSER"));
}

Query FormListFilter::UserQuery(const QString& user) {
  return Query::ComparisonQuery(QStringLiteral("User"), Query::ComparisonTypeEqualTo, QVariant(user));
}

Query FormListFilter::CurrentHostQuery() {
  Query q = Query::ComparisonQuery(QStringLiteral("Host"), Query::ComparisonTypeEqualTo, Variable("QXHOST"));
  q.setCaseSensitivity(Qt::CaseInsensitive);
  return q;
}

Query FormListFilter::ValidHostQuery() {
  QueryExpressionList items;
  items << Variable("QXHOST") << QueryExpression(QueryExpression::TypeConstantValue, QString(""), false);
  QueryExpression list(QueryExpression::TypeAggregate, QVariant::fromValue(items), true);
  Query q = Query::ComparisonQuery(QStringLiteral("Host"), Query::ComparisonTypeEqualTo, list);
  q.setCaseSensitivity(Qt::CaseInsensitive);
  return q;
}

Query FormListFilter::CurrentUserAndValidHostQuery() {
  return Query::CompoundQuery(Query::CompoundTypeAnd, {CurrentUserQuery(), ValidHostQuery()});
}

}  // namespace Obj
